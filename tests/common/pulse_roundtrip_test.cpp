// A real round trip through PortAudio: a private sound server with a null sink (its own
// runtime folder, the default source set to the sink's monitor) plays the generator's tone,
// and the capture records the monitor. The server is started and stopped here.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/audio/audio_device.h"
#include "common/capture_device.h"
#include "ommix/app/sweep_command.h"
#include "ommix/core/generator.h"
#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/support/pulse_server.h"

namespace meters {
namespace {

using namespace std::chrono_literals;

class PulseServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { start_error_ = server_.Start(); }
  static void TearDownTestSuite() { server_.Stop(); }
  void SetUp() override { ASSERT_EQ(start_error_, ""); }

  static inline testing::PulseServer server_;
  static inline std::string start_error_;
};

struct Recorded {
  std::vector<int> order;
  std::vector<double> left_hz;
  int right_pp = 0;
  int left_pp = 0;
};

// Rising zero crossings per second of the left channel.
double Frequency(SampleBlock block, int rate) {
  int first = -1, last = -1, count = 0;
  for (std::size_t i = 1; i < block.size(); ++i) {
    if (block[i - 1].left < 0 && block[i].left >= 0) {
      if (first < 0) first = static_cast<int>(i);
      last = static_cast<int>(i);
      ++count;
    }
  }
  return count < 2 ? 0 : static_cast<double>(count - 1) * rate / (last - first);
}

Recorded Capture(InputDevice& input, int rate, int frames, int blocks) {
  Recorded result;
  EventLoop loop;
  CaptureDevice capture(input, loop, [&](const CaptureBlock& b) {
    result.order.push_back(b.buffer);
    if (result.order.size() <= 2) return;  // the stream settles first
    result.left_hz.push_back(Frequency(b.block, rate));
    int lmin = 32767, lmax = -32768, rmin = 32767, rmax = -32768;
    for (const StereoFrame& f : b.block) {
      lmin = std::min<int>(lmin, f.left);
      lmax = std::max<int>(lmax, f.left);
      rmin = std::min<int>(rmin, f.right);
      rmax = std::max<int>(rmax, f.right);
    }
    result.left_pp = std::max(result.left_pp, lmax - lmin);
    result.right_pp = std::max(result.right_pp, rmax - rmin);
  });
  capture.OpenCapture(rate, frames);
  loop.RunUntil([&] { return static_cast<int>(result.order.size()) >= blocks; },
                std::chrono::steady_clock::now() + 20s);
  capture.StopCapture();
  return result;
}

TEST_F(PulseServer, GeneratorToneComesBackOnTheLeftChannelOnly) {
  AudioDevices devices = MakeAudioDevices("");
  ommix::MeterState state;
  state.TestFrequency = 1000;
  state.RightFrequency = 1000;
  state.LeftAmplitude = 16000;
  ommix::GeneratorSlot generator;
  ommix::StartGenerator(generator, state, *devices.output,
                        [](const meters::AppError& m) { ADD_FAILURE() << m.what(); });
  ASSERT_TRUE(generator);

  struct Run {
    int rate;
    int frames;
  };
  for (const Run run : {Run{48000, 4096}, Run{96000, 12000}, Run{192000, 12000}}) {
    SCOPED_TRACE(run.rate);
    const Recorded r = Capture(*devices.input, run.rate, run.frames, 10);
    ASSERT_GE(r.order.size(), 10u) << "blocks did not arrive";
    for (std::size_t i = 0; i < r.order.size(); ++i) EXPECT_EQ(r.order[i], static_cast<int>(i % 4));
    // The tone's frequency in the typical block (a scheduling hiccup of the machine may cut
    // one block short of sound without anything being wrong with the program).
    std::vector<double> hz = r.left_hz;
    std::sort(hz.begin(), hz.end());
    EXPECT_NEAR(hz[hz.size() / 2], 1000, 10);
    EXPECT_GT(r.left_pp, 20000);
    EXPECT_LT(r.right_pp, 64);
  }
  ommix::StopGenerator(generator);
}

// A rate the sound server refuses does not open, with the same kind of error as the simulated
// cards give, so the windows tell it alike; a plausible one opens.
TEST_F(PulseServer, ARefusedRateIsToldAsSuch) {
  AudioDevices devices = MakeAudioDevices("");
  for (const std::int32_t rate : {1, 500000}) {
    EXPECT_FALSE(devices.input->Open(rate, [](WaveHeader*) {}, {})) << rate;
    ASSERT_TRUE(devices.input->Error()) << rate;
    EXPECT_EQ(devices.input->Error()->kind(), AppError::Kind::kRateRefused)
        << devices.input->Error()->what();
  }
  ASSERT_TRUE(devices.input->Open(48000, [](WaveHeader*) {}, {}));
  devices.input->Close();
}

// The fast sweep through the sound server, its right input a copy of the left (a divider that
// the component does not move): every point is measured from the multitone that came back, none
// is good, and each names the reference that would suit it. The time it took is printed.
TEST_F(PulseServer, AFastSweepMeasuresEveryPointThroughTheSoundServer) {
  ASSERT_EQ(testing::Spawn({"pactl", "load-module", "module-remap-source", "source_name=divider",
                            "master=meters_null.monitor", "channels=2",
                            "master_channel_map=front-left,front-left",
                            "channel_map=front-left,front-right"}),
            0);
  ASSERT_EQ(testing::Spawn({"pactl", "set-default-source", "divider"}), 0);
  testing::WorkDir dir("ommix_pulse_sweep");
  for (const char* name : {"ommix.dat", "ommix_r.dat", "rang"}) {
    std::filesystem::copy_file(std::filesystem::path(METERS_DATA_DIR) / name, dir.path() / name);
  }
  testing::CommandRun command(ommix::RunSweepCommand);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(command.Run({"--sweep", "--fast"}), 0) << command.err();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::vector<std::string> lines = command.Lines();
  int points = 0;
  for (const std::string& line : lines) {
    if (line.empty() || line[0] < '0' || line[0] > '9') continue;
    ++points;
    EXPECT_NE(line.find("no: too little change across the divider; --mode cxhigh suits it"),
              std::string::npos)
        << line;
  }
  EXPECT_EQ(points, 61) << command.out();
  ASSERT_EQ(testing::Spawn({"pactl", "set-default-source", "meters_null.monitor"}), 0);
  std::printf("the fast sweep took %.2f s through the sound server, the device's start included\n",
              seconds);
}

}  // namespace
}  // namespace meters
