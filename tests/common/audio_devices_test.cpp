// The threaded recording and playback devices on fake back ends, and the simulated jig.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/audio/pacer.h"
#include "common/audio/sim_devices.h"
#include "common/audio/threaded_devices.h"
#include "common/error.h"

namespace meters {
namespace {

using namespace std::chrono_literals;

// Delivers consecutive frame numbers, a little slower than asked so the test thread keeps up.
class CountingSource : public FrameSource {
 public:
  bool Open(std::int32_t) override { return true; }
  // `out` is filled completely and the full count returned on each call, so this source shows
  // neither a short read nor an end of data.
  std::size_t Read(StereoFrame* out, std::size_t frames) override {
    std::this_thread::sleep_for(100us);
    for (std::size_t i = 0; i < frames; ++i, ++next_) {
      // The mask keeps the numbers within 0 to 32767, so the cast gives no negative sample. After
      // 32767 the count goes back to 0, far beyond the first 2000 frames that the order test
      // compares.
      out[i] = {static_cast<std::int16_t>(next_ & 0x7FFF), 0};
    }
    return frames;
  }
  void Close() override {}

 private:
  // Kept from one Read to the next, so the numbering runs on across chunk and buffer borders and a
  // lost or repeated frame shows as a jump.
  std::uint32_t next_ = 0;
};

// Gathers finished headers in the order of their callbacks. A callback may come from the device's
// thread while the test thread waits, so the mutex guards the list and the condition variable
// wakes the waiter.
class Notifications {
 public:
  void Add(WaveHeader* h) {
    std::lock_guard lock(mutex_);
    done_.push_back(h);
    cv_.notify_all();
  }
  // Gives up after 5 s and returns whatever has come, so a device that stalls fails the test
  // instead of hanging it. The caller must check the size before indexing. The result is a copy
  // made under the lock, which later callbacks cannot change.
  std::vector<WaveHeader*> WaitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, 5s, [&] { return done_.size() >= count; });
    return done_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<WaveHeader*> done_;
};

TEST(ThreadedInputDevice, FillsQueuedBuffersInOrderAndRefusesQueuedOnes) {
  ThreadedInputDevice device(std::make_unique<CountingSource>());
  Notifications notes;
  ASSERT_TRUE(device.Open(48000, [&](WaveHeader* h) { notes.Add(h); }, {}));
  std::vector<StereoFrame> a(1000), b(1000);
  // A header points at its vector's frames and the device keeps the header's address, so both must
  // stay in place until the device has handed the buffer back.
  WaveHeader ha{a.data(), 1000}, hb{b.data(), 1000};
  EXPECT_TRUE(device.AddBuffer(&ha));
  EXPECT_TRUE(device.AddBuffer(&hb));
  EXPECT_FALSE(device.AddBuffer(&ha));  // still queued
  device.Start();
  const auto done = notes.WaitFor(2);
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0], &ha);
  EXPECT_EQ(done[1], &hb);
  // One continuous recording across the two buffers.
  EXPECT_EQ(b[0].left, static_cast<std::int16_t>(a[999].left + 1));
  // The source delivers without end, so a buffer that comes back without a reset is full.
  EXPECT_EQ(ha.recorded, 1000u);
  EXPECT_TRUE(ha.done);
  device.Close();
}

TEST(ThreadedInputDevice, ResetReturnsEveryQueuedBufferInQueueOrder) {
  ThreadedInputDevice device(std::make_unique<CountingSource>());
  Notifications notes;
  ASSERT_TRUE(device.Open(48000, [&](WaveHeader* h) { notes.Add(h); }, {}));
  // Each buffer holds 1,048,576 frames. The source sleeps at least 100 us per read, so the 10 ms
  // before the reset leave room for about a hundred reads, too few to fill the first buffer with
  // chunks of moderate size.
  std::vector<std::vector<StereoFrame>> data(3, std::vector<StereoFrame>(1u << 20));
  WaveHeader h[3] = {
      {data[0].data(), 1u << 20}, {data[1].data(), 1u << 20}, {data[2].data(), 1u << 20}};
  for (auto& header : h) ASSERT_TRUE(device.AddBuffer(&header));
  device.Start();
  std::this_thread::sleep_for(10ms);
  device.Reset();
  const auto done = notes.WaitFor(3);
  ASSERT_EQ(done.size(), 3u);
  // The reset hands back the part-filled buffer and the two behind it alike: each is marked done
  // and has its queued flag cleared, which is what lets AddBuffer take a header again.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(done[i], &h[i]);
    EXPECT_TRUE(h[i].done);
    EXPECT_FALSE(h[i].queued);
  }
  EXPECT_LT(h[0].recorded, 1u << 20);    // returned part filled
  EXPECT_TRUE(device.AddBuffer(&h[0]));  // no longer queued
  device.Close();
}

// Plays each buffer for a millisecond, or until aborted.
class TimedSink : public FrameSink {
 public:
  explicit TimedSink(std::chrono::milliseconds each) : each_(each) {}
  bool Exists() override { return true; }
  bool Open(std::int32_t) override { return true; }
  // Asks `abort` about once a millisecond, so a reset is noticed long before a long buffer would
  // end. An aborted buffer is counted in `played` as well.
  void Play(const StereoFrame*, std::size_t, const std::function<bool()>& abort) override {
    const auto end = std::chrono::steady_clock::now() + each_;
    while (std::chrono::steady_clock::now() < end && !abort()) std::this_thread::sleep_for(1ms);
    ++played;
  }
  void Close() override {}
  // Atomic because the test thread reads it while the device's playback may be adding to it.
  std::atomic<int> played{0};

 private:
  std::chrono::milliseconds each_;
};

TEST(ThreadedOutputDevice, WaitCompletesOnceAfterOpenAndOncePerFinishedBuffer) {
  auto sink = std::make_unique<TimedSink>(20ms);
  // The device takes ownership of the sink. This pointer is kept to read the count, and is used
  // only before the device is closed.
  TimedSink* raw = sink.get();
  ThreadedOutputDevice device(std::move(sink));
  ASSERT_TRUE(device.Open(48000));
  using Result = OutputDevice::WaitResult;
  EXPECT_EQ(device.Wait(0ms), Result::kDone);      // the open
  EXPECT_EQ(device.Wait(5ms), Result::kTimedOut);  // nothing more yet
  std::vector<StereoFrame> a(16), b(16);
  device.Write(a.data(), 16);
  device.Write(b.data(), 16);
  // Each Wait takes one completion. The first buffer ends after about 20 ms and the second about
  // 20 ms later, so the count reads 1 and then 2. A further Wait must time out, which shows that
  // no completion was signalled twice.
  EXPECT_EQ(device.Wait(1s), Result::kDone);
  EXPECT_EQ(raw->played, 1);
  EXPECT_EQ(device.Wait(1s), Result::kDone);
  EXPECT_EQ(raw->played, 2);
  EXPECT_EQ(device.Wait(30ms), Result::kTimedOut);
  device.Close();
}

TEST(ThreadedOutputDevice, ResetCutsTheTonePromptly) {
  // Uncut, the two buffers would take 20 s, so returning within 2 s shows that the reset neither
  // plays the first to its end nor starts the second in full.
  ThreadedOutputDevice device(std::make_unique<TimedSink>(10s));
  ASSERT_TRUE(device.Open(48000));
  std::vector<StereoFrame> a(16), b(16);
  device.Write(a.data(), 16);
  device.Write(b.data(), 16);
  // Gives the playback time to get into the first buffer, so that the reset has a running tone to
  // cut.
  std::this_thread::sleep_for(20ms);
  const auto start = std::chrono::steady_clock::now();
  device.Reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  device.Close();
}

// Closing returns at once while the recording thread waits for a chunk that takes a minute to
// come in real time, as the simulated cards pace it.
TEST(ThreadedInputDevice, ClosingEndsAReadThatWouldTakeAMinute) {
  class MinuteSource : public FrameSource {
   public:
    bool Open(std::int32_t rate) override {
      pacer_.Start(rate);
      return true;
    }
    std::size_t Read(StereoFrame* out, std::size_t frames) override {
      // Set before the wait begins, so the test can tell that the device has entered the read.
      reading = true;
      // Advance blocks for the time the chunk takes and returns false when interrupted. Read then
      // reports 0 frames and leaves `out` as it was.
      if (!pacer_.Advance(frames)) return 0;
      std::fill(out, out + frames, StereoFrame{0, 0});
      return frames;
    }
    // Called while another thread is blocked in Read; it is what ends that wait.
    void Interrupt() override { pacer_.Interrupt(); }
    void Close() override {}
    std::atomic<bool> reading{false};

   private:
    Pacer pacer_;
  };
  auto source = std::make_unique<MinuteSource>();
  MinuteSource* raw = source.get();
  ThreadedInputDevice device(std::move(source));
  ASSERT_TRUE(device.Open(1, [](WaveHeader*) {}, {}));  // chunks of 64 frames: 64 s each
  device.Start();
  // Allows up to 5 s for the read to begin. Closing earlier could find no read in progress, and
  // the test would pass without proving anything.
  for (int i = 0; i < 500 && !raw->reading; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(raw->reading);
  const auto start = std::chrono::steady_clock::now();
  device.Close();
  // The bound lies well above scheduling delays and well below the 64 s of one chunk.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// The simulated cards open at the rates a card plausibly works at, and refuse others as a
// card refuses a rate it cannot do; their real-time waits end at once when interrupted.
TEST(SimCard, OpensOnlyAtRatesACardWorksAt) {
  struct Case {
    std::int32_t rate;
    bool opens;
  };
  // Both ends of the range are included: 8000 and 384000 open, while 7999 and 384001, one step
  // outside, are refused.
  const Case cases[] = {{1, false},     {7999, false},  {8000, true},
                        {192000, true}, {384000, true}, {384001, false}};
  for (const char* keys : {"f1=1000", "r=1k"}) {  // the signal source, the jig
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(keys) + " at " + std::to_string(c.rate));
      SimCard card = MakeSimCard(keys);
      EXPECT_EQ(card.source->Open(c.rate), c.opens);
      EXPECT_EQ(card.sink->Open(c.rate), c.opens);
      if (c.opens) continue;
      // Source and sink must each keep an error of their own, with the kind for a refused rate and
      // a text that names the rate asked for.
      for (const std::optional<AppError>& error : {card.source->Error(), card.sink->Error()}) {
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), AppError::Kind::kRateRefused);
        EXPECT_NE(std::string(error->what()).find(std::to_string(c.rate) + " Hz"),
                  std::string::npos)
            << error->what();
      }
    }
  }
  // So a recording device on one says why, and the kind of its refusal.
  const AudioDevices devices = MakeAudioDevices("sim:f1=1000");
  EXPECT_FALSE(devices.input->Open(1, [](WaveHeader*) {}, {}));
  ASSERT_TRUE(devices.input->Error());
  EXPECT_EQ(devices.input->Error()->kind(), AppError::Kind::kRateRefused);
}

TEST(SimCard, AnInterruptedReadReturnsAtOnceWithNothing) {
  for (const char* keys : {"f1=1000", "r=1k"}) {
    SimCard card = MakeSimCard(keys);
    ASSERT_TRUE(card.source->Open(8000));
    // 480,000 frames, which is a minute at 8000 Hz.
    std::vector<StereoFrame> minute(8000 * 60);
    // Starts at 1 so that the 0 expected below can only have come from Read.
    std::size_t got = 1;
    std::thread reader([&] { got = card.source->Read(minute.data(), minute.size()); });
    std::this_thread::sleep_for(20ms);
    const auto start = std::chrono::steady_clock::now();
    card.source->Interrupt();
    // The join also makes `got` readable here without a lock, since the reader has finished
    // writing it.
    reader.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << keys;
    EXPECT_EQ(got, 0u) << keys;
  }
}

TEST(SimSettings, SuffixesAndErrors) {
  const auto s = ParseSimSettings("r=4.7k,c=100n,l=10m,rl=50,ref=0,rin=1M,noise=3,f1=1.5k");
  // Suffixes scale the number and depend on case: `10m` is 0.01, while `1M` is 1,000,000.
  EXPECT_DOUBLE_EQ(s.at("r"), 4700);
  EXPECT_DOUBLE_EQ(s.at("c"), 100e-9);
  EXPECT_DOUBLE_EQ(s.at("l"), 0.01);
  EXPECT_DOUBLE_EQ(s.at("rin"), 1e6);
  EXPECT_DOUBLE_EQ(s.at("ref"), 0);
  EXPECT_DOUBLE_EQ(s.at("f1"), 1500);
  // In order: a key without a value, an unknown key, text for a number, a negative resistance, an
  // unknown wave and an unknown suffix.
  for (const char* bad : {"r", "x=1", "r=abc", "r=-5", "wave=sawtooth", "c=1q"}) {
    EXPECT_THROW(ParseSimSettings(bad), AppError) << bad;
  }
}

// Values that make no circuit or leave the arithmetic's range are refused with a text that
// says what is accepted; nothing of them reaches the simulation.
TEST(SimSettings, RefusesValuesOutOfRangeAndNamesTheSuffixes) {
  const std::pair<const char*, const char*> cases[] = {
      {"rin=0", "sim: 'rin=0' is out of range; rin takes 1 to 1000M"},
      {"ref=0,rin=0", "sim: 'rin=0' is out of range; rin takes 1 to 1000M"},
      {"l=1e308M", "sim: 'l=1e308M' is out of range; l takes 0 to 1k"},
      {"f1=1e308M", "sim: 'f1=1e308M' is out of range; f1 takes 0 to 1M"},
      {"a1=1e308M", "sim: 'a1=1e308M' is out of range; a1 takes 0 to 1M"},
      {"c=2", "sim: 'c=2' is out of range; c takes 0 to 1"},
      {"ppm=-20k", "sim: 'ppm=-20k' is out of range; ppm takes -10k to 10k"},
      {"r=-5", "sim: 'r=-5' is out of range; r takes 0 to 1000M"},
      {"swap=2", "sim: 'swap=2' is out of range; swap takes 0 or 1"},
      {"swap=0.5", "sim: 'swap=0.5' is out of range; swap takes 0 or 1"},
      {"r=4.7K", "sim: 'r=4.7K': 'K' is not a suffix; the suffixes are p n u m k M (case matters)"},
      {"r=abc", "sim: 'r=abc' needs a number, optionally with a suffix p n u m k M (case matters)"},
      {"r=4.7ж",
       "sim: 'r=4.7ж' needs a number, optionally with a suffix p n u m k M (case matters)"},
      {"r=1\x1b",
       "sim: 'r=1\\x1b' needs a number, optionally with a suffix p n u m k M (case "
       "matters)"},
  };
  for (const auto& [keys, text] : cases) {
    try {
      MakeSimCard(keys);
      ADD_FAILURE() << keys;
    } catch (const AppError& e) {
      EXPECT_STREQ(e.what(), text);
    }
  }
  EXPECT_NO_THROW(ParseSimSettings("rin=1,r=1000M,c=1,l=1k,f1=1M,a1=1M,noise=100k"));
  EXPECT_NO_THROW(ParseSimSettings("swap=0,swap=1"));
  // Values with the suffix for the decimal point, as everywhere else.
  EXPECT_NO_THROW(ParseSimSettings("r=4k7,c=2u2,l=1m5,rin=1M5,ppm=-1k5"));
  // A long refused item is quoted by its start only.
  try {
    ParseSimSettings("foo" + std::string(20000, 'o') + "=1");
    ADD_FAILURE() << "accepted";
  } catch (const AppError& e) {
    EXPECT_EQ(std::string(e.what()), "sim: unknown key 'foo" + std::string(57, 'o') + "…'");
  }
}

// Plays a sine through the jig's sink and records its source in real time; returns the
// peak-to-peak of both channels over the last `frames` frames recorded.
std::pair<int, int> ThroughJig(const std::string& keys, double f, std::size_t frames) {
  // `frames` must not exceed the 19,200 frames recorded, or the unsigned start index of the final
  // scan would wrap. EXPECT is used because ASSERT needs a function that returns void.
  SimCard card = MakeSimCard(keys);
  const int rate = 48000;
  EXPECT_TRUE(card.sink->Open(rate));
  EXPECT_TRUE(card.source->Open(rate));
  // Half a second, 24,000 frames, played below as two buffers of 8192 and one of 7616.
  std::vector<StereoFrame> tone(rate / 2);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    const auto s = static_cast<std::int16_t>(16000 * std::sin(2 * std::numbers::pi * f * i / rate));
    tone[i] = {s, 0};
  }
  // Played in buffers as the generator plays them.
  std::thread player([&] {
    for (std::size_t at = 0; at < tone.size(); at += 8192) {
      card.sink->Play(tone.data() + at, std::min<std::size_t>(8192, tone.size() - at),
                      [] { return false; });
    }
  });
  std::vector<StereoFrame> recorded(tone.size() - 4800);  // what arrives while it plays
  for (std::size_t done = 0; done < recorded.size(); done += 480) {
    card.source->Read(recorded.data() + done, std::min<std::size_t>(480, recorded.size() - done));
  }
  player.join();
  // Each starts at the opposite end of the 16-bit range, so the first sample replaces both.
  int l_min = 32767, l_max = -32768, r_min = 32767, r_max = -32768;
  // Looks at the tail alone, which keeps the start of the tone out of the result.
  for (std::size_t i = recorded.size() - frames; i < recorded.size(); ++i) {
    l_min = std::min<int>(l_min, recorded[i].left);
    l_max = std::max<int>(l_max, recorded[i].left);
    r_min = std::min<int>(r_min, recorded[i].right);
    r_max = std::max<int>(r_max, recorded[i].right);
  }
  return {l_max - l_min, r_max - r_min};
}

// A calibration walk on the jig rewrites only what is in its clamps: every other key stays where
// it stood, so that the card's identity stays; names that are no jig are refused.
TEST(SimJig, AStandardInTheClampsReplacesOnlyTheComponent) {
  using meters::JigStandard;
  struct Case {
    const char* name;
    JigStandard standard;
    double load;
    const char* held;
  };
  const Case cases[] = {
      {"sim:r=4.7k", JigStandard::kOpen, 0, "sim:c=1e-18"},
      {"sim:r=4.7k", JigStandard::kShort, 0, "sim:r=0"},
      {"sim:r=4.7k", JigStandard::kLoad, 998.7, "sim:r=998.7"},
      {"sim:card=typical,l=10m,rl=5,noise=2,hum2=1.6m,humf=49.97,seed=7", JigStandard::kShort, 0,
       "sim:card=typical,r=0,noise=2,hum2=1.6m,humf=49.97,seed=7"},
      {"sim:ref=0,c=100n,r=2,gain2=1.01,cpar=3p", JigStandard::kLoad, 100e3,
       "sim:ref=0,r=100000,gain2=1.01,cpar=3p"},
      {"sim:net=r6.2+l0.4m+(r40|l20m|c400u),rin2=22k,xtalk=-90", JigStandard::kOpen, 0,
       "sim:c=1e-18,rin2=22k,xtalk=-90"},
      {"sim:card=typical,noise=1", JigStandard::kOpen, 0, "sim:card=typical,noise=1,c=1e-18"},
      {"sim:", JigStandard::kLoad, 1000, "sim:r=1000"},
      {"sim:c=1e-18,swap=1,delay2=10u", JigStandard::kLoad, 0.25, "sim:r=0.25,swap=1,delay2=10u"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string held = meters::JigHolding(c.name, c.standard, c.load);
    EXPECT_EQ(held, c.held);
    EXPECT_EQ(meters::CardIdentity(held), meters::CardIdentity(c.name));
    EXPECT_NO_THROW(meters::MakeSimCard(held.substr(4)));
  }
  // The standard's own value, as the jig reads it back.
  EXPECT_EQ(meters::ParseSimSettings(
                meters::JigHolding("sim:r=1", JigStandard::kLoad, 1234.5678901).substr(4))
                .at("r"),
            1234.5678901);
  EXPECT_TRUE(meters::IsSimJig("sim:card=typical,r=4.7k"));
  for (const char* other : {"default", "USB Audio, r=4.7k", "file:sim:r=1.wav",
                            "sim:f1=1500,f2=440", "sim:wave=square", "sim:r=1,ppm=3"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(meters::IsSimJig(other));
    EXPECT_THROW(meters::JigHolding(other, JigStandard::kShort), meters::AppError);
  }
  EXPECT_THROW(meters::JigHolding("sim:r=4.7k,noise", JigStandard::kShort), meters::AppError);
  for (const double load : {0.0, -5.0, 2e9, std::nan("")}) {
    EXPECT_THROW(meters::JigHolding("sim:r=4.7k", JigStandard::kLoad, load), meters::AppError);
  }
}

TEST(SimJig, RightChannelFollowsTheDividerOfTheComponent) {
  // 1000 and 47000 ohms in parallel, about 979.2 ohms: the lower arm of the divider.
  const double shunt = 1000.0 * 47000 / 48000;
  struct Case {
    const char* keys;
    double f;
    double ratio;  // |U2 / U1|
  };
  const double xc = 1 / (2 * std::numbers::pi * 1000 * 100e-9);
  const double xl = 2 * std::numbers::pi * 2000 * 0.05;
  // The expected ratios are about 0.172 for the resistor, 0.524 for the capacitor (reactance near
  // 1592 ohms) and 0.784 for the coil (near 628 ohms). Reactance stands at right angles to
  // resistance, hence hypot rather than a sum.
  const Case cases[] = {
      {"r=4.7k", 200, shunt / (4700 + shunt)},
      {"c=100n", 1000, shunt / std::hypot(shunt, xc)},
      {"l=50m,rl=100", 2000, shunt / std::hypot(shunt + 100, xl)},
      {"", 200, 1.0},
  };
  for (const Case& c : cases) {
    // 4800 frames are 0.1 s: 20 whole periods at 200 Hz and 200 at 2000 Hz, so both peaks are seen
    // many times.
    const auto [pp_left, pp_right] = ThroughJig(c.keys, c.f, 4800);
    EXPECT_NEAR(pp_left, 32000, 40) << c.keys;
    // Dividing by the measured left swing, not by 32000, cancels a level error common to both
    // channels.
    EXPECT_NEAR(static_cast<double>(pp_right) / pp_left, c.ratio, 0.005) << c.keys;
  }
}

}  // namespace
}  // namespace meters
