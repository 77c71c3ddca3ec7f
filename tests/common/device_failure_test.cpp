// Devices that fail, end or never deliver: the threaded devices stop their work and say so
// once, the capture hands the end to its owner once, and the console session ends with the
// right status instead of waiting forever.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "common/audio/scripted_input.h"
#include "common/audio/threaded_devices.h"
#include "common/capture_device.h"
#include "common/console.h"
#include "tests/support/cpu_time.h"

namespace meters {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Delivers `good_reads` chunks of frames at about real time, then ends: with `error`, or as a
// recording does at its end. Counts the reads, to show that nobody reads on after the end.
class EndingSource : public FrameSource {
 public:
  EndingSource(int good_reads, std::optional<AppError> error)
      : good_reads_(good_reads), error_(std::move(error)) {}
  bool Open(std::int32_t) override { return true; }
  // With good_reads 3, reads 1 to 3 fill the chunk, and read 4 sets ended_ and returns 0. The
  // count goes up before the ended_ check, so a read that comes after the end still shows.
  std::size_t Read(StereoFrame* out, std::size_t frames) override {
    ++reads;
    if (ended_) return 0;
    std::this_thread::sleep_for(1ms);
    if (reads > good_reads_) {
      ended_ = true;
      return 0;
    }
    std::fill(out, out + frames, StereoFrame{7, 7});
    return frames;
  }
  void Close() override {}
  bool Ended() const override { return ended_; }
  // There is no error before the end. After it, an empty value means that a recording simply ran
  // out.
  std::optional<AppError> Error() const override { return ended_ ? error_ : std::nullopt; }
  // Atomic because the test looks at it while the device's thread may be reading.
  std::atomic<int> reads{0};

 private:
  int good_reads_;
  std::optional<AppError> error_;
  bool ended_ = false;
};

// Collects what a device reports, under a mutex because the test thread looks at the lists too.
// The callbacks hold a pointer to this object, so the device has to be closed before it goes away.
struct Ends {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<WaveHeader*> done;
  std::vector<std::optional<AppError>> ends;

  InputDevice::DoneCallback Done() {
    return [this](WaveHeader* h) {
      std::lock_guard lock(mutex);
      done.push_back(h);
    };
  }
  InputDevice::EndCallback End() {
    return [this](const std::optional<AppError>& e) {
      std::lock_guard lock(mutex);
      ends.push_back(e);
      cv.notify_all();
    };
  }
  // The predicate also catches an end that was reported before the wait began. False after 5 s
  // means that no end came.
  bool WaitForEnd() {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, 5s, [&] { return !ends.empty(); });
  }
};

TEST(ThreadedInputDevice, AFailingSourceEndsRecordingOnceAndIsReadNoMore) {
  struct Case {
    std::optional<AppError> error;
  };
  for (const Case& c :
       {Case{AppError("recording device 'card' stopped working: gone")}, Case{std::nullopt}}) {
    SCOPED_TRACE(c.error ? "failure" : "end of a recording");
    auto source = std::make_unique<EndingSource>(3, c.error);
    // The device takes over the source; this pointer is good for as long as the device lives.
    EndingSource* raw = source.get();
    ThreadedInputDevice device(std::move(source), "card");
    Ends ends;
    ASSERT_TRUE(device.Open(48000, ends.Done(), ends.End()));
    // Chunks of 4000 frames: two whole buffers of 5000, the third only part filled.
    std::vector<StereoFrame> data(3 * 5000);
    // Three good reads give 12000 frames: h[0] is full at 5000, h[1] at 10000, and h[2] is left
    // with 2000 of its 5000.
    WaveHeader h[3] = {
        {data.data(), 5000}, {data.data() + 5000, 5000}, {data.data() + 10000, 5000}};
    for (auto& header : h) ASSERT_TRUE(device.AddBuffer(&header));
    device.Start();
    ASSERT_TRUE(ends.WaitForEnd());

    // Taken after the end was reported. A thread that kept asking the source would raise the
    // count, and one that spun without reading would use close to 300 ms of CPU in the pause
    // below.
    const int reads = raw->reads;
    const auto cpu = testing::ProcessCpuTime();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(raw->reads, reads);  // the thread rests
    EXPECT_LT(testing::ProcessCpuTime() - cpu, 100ms);
    {
      std::lock_guard lock(ends.mutex);
      ASSERT_EQ(ends.ends.size(), 1u);
      EXPECT_EQ(ends.ends[0].has_value(), c.error.has_value());
      if (c.error) {
        EXPECT_STREQ(ends.ends[0]->what(), c.error->what());
      }
      ASSERT_EQ(ends.done.size(), 2u);  // the part-filled buffer is not handed on
      EXPECT_EQ(ends.done[1], &h[1]);
    }
    // No read will come any more to wake the device's thread, so stopping must not wait for one.
    const auto start = Clock::now();
    device.Reset();
    device.Close();
    EXPECT_LT(Clock::now() - start, 1s);
  }
}

TEST(ThreadedInputDevice, ADeviceThatDoesNotOpenSaysWhy) {
  // EndingSource opens at any rate and has no error before its end, so the refusal of 0 Hz and its
  // text do not come from the source.
  ThreadedInputDevice device(std::make_unique<EndingSource>(1, std::nullopt), "card");
  Ends ends;
  EXPECT_FALSE(device.Open(0, ends.Done(), ends.End()));
  ASSERT_TRUE(device.Error());
  EXPECT_STREQ(device.Error()->what(), "recording device 'card' does not open at 0 Hz");
  // The kind tells a refused rate from other errors without looking at the text.
  EXPECT_EQ(device.Error()->kind(), AppError::Kind::kRateRefused);

  // A source's own reason is passed on as it is.
  class Refusing : public EndingSource {
   public:
    Refusing() : EndingSource(0, std::nullopt) {}
    bool Open(std::int32_t) override { return false; }
    std::optional<AppError> Error() const override {
      return AppError("recorded at 44100 Hz", "take.wav");
    }
  };
  ThreadedInputDevice refused(std::make_unique<Refusing>(), "file:take.wav");
  EXPECT_FALSE(refused.Open(48000, ends.Done(), ends.End()));
  ASSERT_TRUE(refused.Error());
  // The console text is built from the error's file, its message and a full stop. The device's own
  // name, "file:take.wav", is not put in.
  EXPECT_EQ(ConsoleErrorText(*refused.Error()), "take.wav: recorded at 44100 Hz.");
}

// Plays each buffer at once; it can fail for good from the `fail_at`th buffer on, and can
// keep what it took for `pending` after Play returns, as a sink with a buffer of its own does.
class TestSink : public FrameSink {
 public:
  bool Exists() override { return true; }
  bool Open(std::int32_t) override { return true; }
  void Play(const StereoFrame*, std::size_t, const std::function<bool()>&) override {
    // With fail_at 2 the first buffer plays and the second sets failed_, which is never cleared.
    if (++played >= fail_at) failed_ = true;
  }
  void Close() override {}
  std::optional<AppError> Error() const override {
    if (failed_) return AppError("playback device 'card' stopped working: gone");
    return std::nullopt;
  }
  std::chrono::microseconds Pending() override { return pending; }

  std::atomic<int> played{0};
  // Far above any count reached here, so a sink does not fail unless a test lowers it. This field
  // and `pending` are plain values, so tests set them before the device takes the sink.
  int fail_at = 1 << 30;
  std::chrono::microseconds pending{0};

 private:
  std::atomic<bool> failed_{false};
};

TEST(ThreadedOutputDevice, AFailedDeviceAnswersEveryWaitAtOnce) {
  auto sink = std::make_unique<TestSink>();
  sink->fail_at = 2;
  TestSink* raw = sink.get();
  ThreadedOutputDevice device(std::move(sink));
  ASSERT_TRUE(device.Open(48000));
  using Result = OutputDevice::WaitResult;
  // Opening leaves one finished answer to collect. If it were left there, the first Wait after a
  // Write would return for the open and not for the buffer.
  EXPECT_EQ(device.Wait(0ms), Result::kDone);  // the open
  std::vector<StereoFrame> a(16), b(16), c(16);
  device.Write(a.data(), 16);
  EXPECT_EQ(device.Wait(1s), Result::kDone);
  device.Write(b.data(), 16);  // fails
  device.Write(c.data(), 16);
  // Only b and c are outstanding, yet three waits are answered: the failure is a lasting state and
  // not one answer per buffer. Each has to return well before its 1 s timeout.
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    EXPECT_EQ(device.Wait(1s), Result::kFailed);
    EXPECT_LT(Clock::now() - start, 500ms);
  }
  ASSERT_TRUE(device.Error());
  EXPECT_STREQ(device.Error()->what(), "playback device 'card' stopped working: gone");
  device.Write(a.data(), 16);
  // Gives the device's thread time to play the late buffer, should it wrongly do so. The count
  // stays at 2, for a and b, so c never reached the sink either.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(raw->played, 2);  // nothing is played after the failure
  device.Close();
}

TEST(ThreadedOutputDevice, ABufferIsFinishedWhenItHasBeenHeard) {
  auto sink = std::make_unique<TestSink>();
  sink->pending = 200ms;  // Play returns at once; the sink plays on for 200 ms
  ThreadedOutputDevice device(std::move(sink));
  ASSERT_TRUE(device.Open(48000));
  using Result = OutputDevice::WaitResult;
  ASSERT_EQ(device.Wait(0ms), Result::kDone);
  std::vector<StereoFrame> a(16), b(16);
  const auto start = Clock::now();
  device.Write(a.data(), 16);
  device.Write(b.data(), 16);  // taken at once too, and heard 200 ms after that
  EXPECT_EQ(device.Wait(1s), Result::kDone);
  const auto first = Clock::now() - start;
  // Play returns at once, so a Wait that followed Play alone would end after next to nothing. The
  // 10 ms below 200 allow for timer tolerance.
  EXPECT_GE(first, 190ms);
  EXPECT_LT(first, 900ms);
  EXPECT_EQ(device.Wait(1s), Result::kDone);  // the second buffer: one wait each
  // Two writes give two answers, so a third wait has nothing to collect and runs into its timeout.
  EXPECT_EQ(device.Wait(250ms), Result::kTimedOut);
  device.Write(a.data(), 16);
  // Lets the device take the buffer, which then has about 180 ms left to be heard. The Wait of 0
  // ms below can therefore only succeed through the reset.
  std::this_thread::sleep_for(20ms);
  device.Reset();  // a reset returns what is still being heard at once
  EXPECT_EQ(device.Wait(0ms), Result::kDone);
  device.Close();
}

// The device and the loop are declared before the capture because it is built on them, and so they
// also outlive it. Only blocks marked as recorded are counted.
class CaptureEndTest : public ::testing::Test {
 protected:
  CaptureEndTest()
      : capture(
            device, loop, [this](const CaptureBlock& b) { blocks += b.recorded ? 1 : 0; },
            [this](const std::optional<AppError>& e) { ends.push_back(e); }) {}
  ScriptedInputDevice device;
  EventLoop loop;
  CaptureDevice capture;
  int blocks = 0;
  std::vector<std::optional<AppError>> ends;
};

TEST_F(CaptureEndTest, TheEndOfTheCurrentOpenReachesTheOwnerOnceAfterItsBlocks) {
  capture.OpenCapture(48000, 16);
  EXPECT_TRUE(capture.recording());
  ASSERT_TRUE(device.Record({}));
  ASSERT_TRUE(device.End(AppError("recording device 'scripted' stopped working: gone")));
  ASSERT_TRUE(device.End(AppError("again")));  // a second report is no news
  // Nothing reaches the owner before the loop runs. The block was queued ahead of the end and is
  // still delivered.
  loop.RunPending();
  EXPECT_EQ(blocks, 1);
  ASSERT_EQ(ends.size(), 1u);
  ASSERT_TRUE(ends[0]);
  EXPECT_STREQ(ends[0]->what(), "recording device 'scripted' stopped working: gone");
  EXPECT_FALSE(capture.recording());
  ASSERT_TRUE(capture.error());

  // The end of an open that a reopen has replaced is dropped; the reopen records again.
  ASSERT_TRUE(device.End(std::nullopt));
  // The end reported just above is still waiting in the loop when this open replaces the one it
  // belongs to. When the loop then runs, `ends` stays at 1, and the earlier error is gone.
  capture.OpenCapture(48000, 16);
  loop.RunPending();
  EXPECT_EQ(ends.size(), 1u);
  EXPECT_TRUE(capture.recording());
  EXPECT_FALSE(capture.error());
  ASSERT_TRUE(device.Record({}));
  loop.RunPending();
  EXPECT_EQ(blocks, 2);
}

TEST_F(CaptureEndTest, ARecordingThatGoesQuietIsGivenUpOnceAsALoss) {
  capture.OpenCapture(48000, 16);
  EXPECT_FALSE(capture.CheckSilence(200ms));  // just opened
  // The pauses put the block about 120 ms after the open. The second check comes about 240 ms
  // after the open but 120 ms after the block, so it is still false; the third comes some 220 ms
  // after the block and passes the limit of 200 ms.
  std::this_thread::sleep_for(120ms);
  ASSERT_TRUE(device.Record({}));
  loop.RunPending();
  std::this_thread::sleep_for(120ms);
  EXPECT_FALSE(capture.CheckSilence(200ms));  // the block counts, not the open
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(capture.CheckSilence(200ms));
  EXPECT_FALSE(capture.CheckSilence(200ms));  // told once
  // The loop has not run since the silence was found, so CheckSilence itself calls the owner.
  ASSERT_EQ(ends.size(), 1u);
  ASSERT_TRUE(ends[0]);
  // The text gives whole seconds and at least 1: the 200 ms here and the 1500 ms in the last
  // session test both read "1 s".
  EXPECT_STREQ(ends[0]->what(), "nothing came from recording device 'scripted' at 48000 Hz in 1 s");
  EXPECT_FALSE(capture.recording());
  // A reopen watches afresh.
  capture.OpenCapture(48000, 16);
  EXPECT_TRUE(capture.recording());
  EXPECT_FALSE(capture.CheckSilence(200ms));
}

TEST_F(CaptureEndTest, NoFramesPerBufferOpensNothing) {
  for (int frames : {0, -5}) {
    capture.OpenCapture(48000, frames);
    EXPECT_FALSE(device.is_open()) << frames;
    EXPECT_FALSE(capture.recording());
    ASSERT_TRUE(capture.error());
    EXPECT_STREQ(capture.error()->what(), "capture is not opened: no frames per buffer");
    // Stopping a capture that did not open has to work too; the next value is then tried on the
    // same object.
    capture.StopCapture();
  }
}

// The order of the members matters: the session writes to `err`, and the capture takes the
// session's loop and the device in its constructor. This capture has no callback for an end, so a
// test that needs one reports the loss itself or builds its own capture.
class SessionTest : public ::testing::Test {
 protected:
  SessionTest() : capture(device, session.loop(), [this](const CaptureBlock&) { Block(); }) {}
  void Block() { session.BlockDone(); }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(err.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::ostringstream err;
  ConsoleSession session{"meter", err};
  ScriptedInputDevice device;
  CaptureDevice capture;
};

TEST_F(SessionTest, ACaptureThatDidNotOpenEndsTheSessionAtOnce) {
  device.open_ok = false;
  device.open_error = AppError("recording device 'x' not found");
  capture.OpenCapture(48000, 16);
  const auto start = Clock::now();
  // With 0 there is no number of blocks to end on, so the capture's error alone has to end the
  // run.
  EXPECT_EQ(session.Run(0, capture), 1);
  EXPECT_LT(Clock::now() - start, 100ms);
  EXPECT_EQ(Lines(), std::vector<std::string>{"meter: recording device 'x' not found."});
}

TEST_F(SessionTest, ALostDeviceEndsTheSessionWithOneLine) {
  capture.OpenCapture(48000, 16);
  // Posted work runs once Run drives the loop, so the loss comes in the middle of a session. Both
  // devices fail one after the other, and only the first is told.
  session.loop().Post([&] {
    device.Record({});
    // The escape byte is expected as the four characters \x1b in the line, so it does not act on
    // the terminal.
    session.DeviceFailed(AppError("recording device 'x' stopped working: gone\x1b[2J"));
    session.DeviceFailed(AppError("playback device 'x' stopped working: gone"));
  });
  const auto start = Clock::now();
  EXPECT_EQ(session.Run(100, capture), 1);
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_EQ(Lines(),
            std::vector<std::string>{"meter: recording device 'x' stopped working: gone\\x1b[2J."});
}

TEST_F(SessionTest, TheEndOfARecordingEndsTheSession) {
  struct Case {
    int blocks;
    int status;
    std::size_t lines;
  };
  // A recording that ends after two blocks is a normal finish, with status 0 and nothing to say.
  // One that ends before any block has measured nothing: status 1 and one line.
  for (const Case& c : {Case{2, 0, 0}, Case{0, 1, 1}}) {
    std::ostringstream out;
    // Each case needs a session of its own, with a capture that passes the end on to
    // RecordingEnded.
    ConsoleSession fresh("meter", out);
    ScriptedInputDevice scripted;
    CaptureDevice recording(
        scripted, fresh.loop(), [&](const CaptureBlock&) { fresh.BlockDone(); },
        [&](const std::optional<AppError>&) { fresh.RecordingEnded(); });
    recording.OpenCapture(48000, 16);
    fresh.loop().Post([&] {
      for (int i = 0; i < c.blocks; ++i) scripted.Record({});  // two are queued
      scripted.End(std::nullopt);
    });
    EXPECT_EQ(fresh.Run(0, recording), c.status) << c.blocks;
    const std::string text = out.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(c.lines)) << text;
    if (c.lines > 0) {
      EXPECT_NE(text.find("before its first whole block"), std::string::npos);
    }
  }
}

TEST_F(SessionTest, ADeviceThatDeliversNothingEndsTheSessionAfterTheNotice) {
  capture.OpenCapture(96000, 16);
  // The first limit brings the notice, the second gives the device up; hence two lines and at
  // least 1500 ms.
  session.set_silence_limits(1000ms, 1500ms);
  const auto start = Clock::now();
  // No block ever arrives, so the limit of 5 cannot end the run.
  EXPECT_EQ(session.Run(5, capture), 1);  // also with a block limit
  const auto took = Clock::now() - start;
  EXPECT_GE(took, 1500ms);
  EXPECT_LT(took, 4s);
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{
                "meter: no sound arrives from the recording device",
                "meter: nothing came from recording device 'scripted' at 96000 Hz in 1 s."}));
}

}  // namespace
}  // namespace meters
