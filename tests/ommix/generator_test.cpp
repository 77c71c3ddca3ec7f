// The tone generator: synthesis, interleaving, the volume rule, and the thread's run, stop and
// restart on fake playback devices.
#include "ommix/core/generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>
#include <vector>

#include "common/audio/device_errors.h"
#include "common/audio/threaded_devices.h"
#include "common/format.h"
#include "tests/support/fake_output.h"

namespace ommix {
namespace {

using namespace std::chrono_literals;

constexpr std::int32_t kSamples = 16384;  // one buffer's 16-bit samples

// The reference sample at t seconds. The clamp comes before the cast because a full amplitude of
// 32768 at the sine's peak is one more than 16 bits hold.
std::int16_t Expected(double f, double amplitude, double t) {
  return static_cast<std::int16_t>(
      std::clamp(meters::RoundHalfEven(std::sin(2 * std::numbers::pi * f * t) * amplitude),
                 -32768.0, 32767.0));
}

TEST(SynthesizeChannel, ConsecutiveBuffersContinueOneSine) {
  // kSamples counts both channels, so one channel gets 8192 samples plus one extra; the last
  // element is a guard that must keep its 99.
  std::vector<std::int16_t> area(8193 + 1, 99);
  double phase = 0;
  SynthesizeChannel(area.data(), {1, 440, 10000}, phase, kSamples, 48000);
  EXPECT_EQ(area[8193], 99);  // 8193 samples written, no more
  // The phase is a time in seconds, not an angle, and advances by the 8192 played samples only, so
  // the extra sample falls on the next buffer's start.
  EXPECT_DOUBLE_EQ(phase, 8192.0 / 48000);
  const std::int16_t unplayed = area[8192];
  for (int k : {0, 1, 100, 8191}) EXPECT_EQ(area[k], Expected(440, 10000, k / 48000.0)) << k;
  SynthesizeChannel(area.data(), {1, 440, 10000}, phase, kSamples, 48000);
  EXPECT_EQ(area[0], unplayed);  // sample 0 has the time of the last one before
  for (int k : {0, 5, 8191}) {
    EXPECT_NEAR(area[k], Expected(440, 10000, (8192 + k) / 48000.0), 1) << k;
  }
}

TEST(SynthesizeChannel, FullVolumeIsClippedNeverWrapped) {
  std::vector<std::int16_t> area(8193);
  double phase = 0;
  // At 48000 Hz this tone has four samples per cycle: 0, 32768, 0, -32768. Only the positive peak
  // exceeds the range and is cut to 32767.
  SynthesizeChannel(area.data(), {1, 12000, 32768}, phase, kSamples, 48000);  // peaks on samples
  EXPECT_EQ(area[1], 32767);
  EXPECT_EQ(area[3], -32768);
}

TEST(SynthesizeChannel, AnOffChannelIsSilentAndRestartsItsTime) {
  std::vector<std::int16_t> area(8193, 5);
  // A leftover time that the off channel must clear, so that the tone starts from zero when
  // switched on again.
  double phase = 3.5;
  SynthesizeChannel(area.data(), {0, 440, 10000}, phase, kSamples, 48000);
  EXPECT_EQ(phase, 0);
  EXPECT_TRUE(std::all_of(area.begin(), area.begin() + 8192, [](auto s) { return s == 0; }));
}

TEST(InterleaveChannels, LeftFirstInEveryFrame) {
  const std::vector<std::int16_t> left = {1, 2, 3}, right = {-1, -2, -3};
  std::vector<meters::StereoFrame> out(3);
  // The count is in 16-bit samples over both channels, so 6 makes three frames.
  InterleaveChannels(out.data(), left.data(), right.data(), 6);
  EXPECT_EQ(out[2].left, 3);
  EXPECT_EQ(out[2].right, -3);
  EXPECT_EQ(out[0].left, 1);
}

TEST(TrackBar1Change, VolumeFromThePosition) {
  MeterState state;
  // The volume is position * 32768 / 100, rounded: 1 gives 327.68, so 328, and 99 gives 32440.32,
  // so 32440.
  const std::pair<int, int> cases[] = {{0, 0},      {1, 328},    {25, 8192},
                                       {50, 16384}, {99, 32440}, {100, 32768}};
  for (auto [position, volume] : cases) {
    TrackBar1Change(state, position);
    EXPECT_EQ(state.Volume, volume) << position;
    EXPECT_EQ(state.LeftAmplitude, volume);
  }
}

class GeneratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state.TestFrequency = 1000;
    state.RightFrequency = 1000;
    state.LeftAmplitude = 16384;
    message = [this](const meters::AppError& missing) {
      messages.push_back(missing.window_text());
    };
  }
  MeterState state;
  meters::testing::RecordingOutput device;
  GeneratorSlot slot;
  std::vector<std::string> messages;
  DeviceCheck message;
};

TEST_F(GeneratorTest, PlaysTheLeftToneAndSilenceOnTheRight) {
  StartGenerator(slot, state, device, message);
  ASSERT_TRUE(slot);
  const auto buffers = device.WaitForBuffers(3);
  StopGenerator(slot);
  // The thread plays on until stopped, so more than three buffers may arrive; fewer would make the
  // indexing below invalid.
  ASSERT_GE(buffers.size(), 3u);
  for (const auto& buffer : buffers) ASSERT_EQ(buffer.size(), 8192u);
  for (std::size_t b = 0; b < 3; ++b) {
    for (std::size_t i : {0u, 7u, 8191u}) {
      // Time runs on across buffers: frame 0 of buffer 1 is due at 8192 / 48000 s.
      EXPECT_NEAR(buffers[b][i].left, Expected(1000, 16384, (b * 8192 + i) / 48000.0), 1);
      EXPECT_EQ(buffers[b][i].right, 0);
    }
  }
  EXPECT_EQ(device.resets, 1);
  EXPECT_EQ(device.closes, 1);
  EXPECT_TRUE(messages.empty());
}

TEST_F(GeneratorTest, AMissingDeviceIsReportedAndStartsNothing) {
  device.exists = false;
  StartGenerator(slot, state, device, message);
  EXPECT_FALSE(slot);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Ошибка аудиоустройства");
  StopGenerator(slot);  // nothing to stop
}

// A playback card that is not there: the box keeps the design's text as its first line and names
// the card and why below, the English text is the reason alone; a device that knows no reason
// leaves the design's text as it is.
TEST(DeviceCheckError, NamesTheCardAndWhyUnderTheDesignsText) {
  // A sink that is never there, knowing why or not.
  class MissingSink : public meters::FrameSink {
   public:
    explicit MissingSink(std::optional<meters::AppError> why) : why_(std::move(why)) {}
    bool Exists() override { return false; }
    std::optional<meters::AppError> Missing() const override { return why_; }
    bool Open(std::int32_t) override { return false; }
    void Play(const meters::StereoFrame*, std::size_t, const std::function<bool()>&) override {}
    void Close() override {}

   private:
    std::optional<meters::AppError> why_;
  };
  struct Case {
    const char* name;
    std::optional<meters::AppError> why;
    const char* box;
    const char* line;
  };
  const Case cases[] = {
      {"USB Audio", std::nullopt,
       "Ошибка аудиоустройства\nНе найдена звуковая карта «USB Audio», которая может "
       "воспроизводить звук.",
       "playback device 'USB Audio' not found"},
      {"default", meters::DeviceDoesNotOpen("default", false, std::nullopt, "Connection refused"),
       "Ошибка аудиоустройства\nЗвуковая карта по умолчанию не открывается для воспроизведения: "
       "Connection refused.",
       "playback device 'default' does not open: Connection refused"},
      {"USB Audio", meters::DeviceDoesNotAnswer("USB Audio", false),
       "Ошибка аудиоустройства\nЗвуковая карта «USB Audio» не отвечает.",
       "playback device 'USB Audio' does not answer"},
  };
  for (const Case& c : cases) {
    meters::ThreadedOutputDevice device(std::make_unique<MissingSink>(c.why), c.name);
    MeterState state;
    GeneratorSlot slot;
    std::vector<meters::AppError> told;
    StartGenerator(slot, state, device, [&](const meters::AppError& e) { told.push_back(e); });
    EXPECT_FALSE(slot);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].window_text(), c.box);
    EXPECT_STREQ(told[0].what(), c.line);
  }
  meters::testing::RecordingOutput unknown;
  unknown.exists = false;
  EXPECT_EQ(DeviceCheckError(unknown).window_text(), "Ошибка аудиоустройства");
}

TEST_F(GeneratorTest, ADeviceThatDoesNotOpenEndsTheThreadQuietly) {
  device.opens = false;
  StartGenerator(slot, state, device, message);
  StopGenerator(slot);
  EXPECT_TRUE(messages.empty());
  // A device that never opened must not be closed.
  EXPECT_EQ(device.closes, 0);
}

TEST_F(GeneratorTest, AStalledDeviceCannotHangTheStop) {
  device.stall_after = 1;  // the first buffer never finishes
  StartGenerator(slot, state, device, message);
  // The second buffer arrives although the first is unfinished, so the stop meets a generator with
  // playback still pending.
  device.WaitForBuffers(2);
  const auto start = std::chrono::steady_clock::now();
  StopGenerator(slot);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(device.closes, 1);
}

TEST_F(GeneratorTest, RestartPlays20000HzOnTheOldTimeBase) {
  StartGenerator(slot, state, device, message);
  device.WaitForBuffers(2);
  StopGenerator(slot);
  // Taken before the restart, since the new run moves the phase on.
  const double phase = state.LeftPhase;  // the generator has ended: readable here
  // Waiting for zero buffers just counts those so far; the device keeps them over the restart, so
  // this is the index of the new run's first buffer.
  const std::size_t before = device.WaitForBuffers(0).size();
  sb3Click(slot, state, device, message, 0ms);
  const auto buffers = device.WaitForBuffers(before + 1);
  StopGenerator(slot);
  EXPECT_EQ(state.TestFrequency, 20000);
  // With a phase of zero, the check below could not tell a kept time base from a fresh one.
  EXPECT_GT(phase, 0);
  EXPECT_NEAR(buffers[before][1].left, Expected(20000, 16384, phase + 1 / 48000.0), 1);
}

}  // namespace
}  // namespace ommix
