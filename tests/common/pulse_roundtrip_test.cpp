// A real round trip through PortAudio, on each of the two sound servers of Linux desktops: a
// private PulseAudio server, and a private PipeWire with WirePlumber and pipewire-pulse as
// Debian 12's desktops run it. Each has a null sink whose monitor is the default source: the
// generator's tone is played and the capture records the monitor; both consoles measure
// through it, the R,C,L meter a known ratio on a divider source. Each test starts and stops its
// own server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include "common/audio/audio_device.h"
#include "common/capture_device.h"
#include "hertzo/app/console_command.h"
#include "ommix/app/console_command.h"
#include "ommix/app/sweep_command.h"
#include "ommix/core/generator.h"
#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/support/pipewire_server.h"
#include "tests/support/pulse_server.h"

namespace meters {
namespace {

using namespace std::chrono_literals;

template <typename Server>
class SoundServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if constexpr (std::is_same_v<Server, testing::PipeWireServer>) {
      missing_ = testing::PipeWireServer::Missing();
      if (!missing_.empty()) return;
    }
    start_error_ = server_.Start();
  }
  static void TearDownTestSuite() { server_.Stop(); }
  void SetUp() override {
    // tools/setup.sh installs PipeWire, so the test command always runs these.
    if (!missing_.empty()) GTEST_SKIP() << "PipeWire is not installed (" << missing_ << " missing)";
    ASSERT_EQ(start_error_, "");
  }
  // The shipped settings of both meters, copied into `dir`.
  static void CopyData(const testing::WorkDir& dir) {
    for (const char* file : {"ommix.dat", "ommix_r.dat", "rang", "hz.dat"}) {
      std::filesystem::copy_file(std::filesystem::path(METERS_DATA_DIR) / file, dir.path() / file);
    }
  }

  static inline Server server_;
  static inline std::string start_error_;
  static inline std::string missing_;
};

// The names the tests are shown by.
struct ServerName {
  template <typename Server>
  static std::string GetName(int) {
    return std::is_same_v<Server, testing::PipeWireServer> ? "PipeWire" : "PulseAudio";
  }
};
using Servers = ::testing::Types<testing::PulseServer, testing::PipeWireServer>;
TYPED_TEST_SUITE(SoundServer, Servers, ServerName);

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

// Starts the generator on `output`: a tone at `left_hz` on the left and, unless `right_hz` is
// 0, one on the right, each at half of full scale.
void Play(ommix::GeneratorSlot& generator, ommix::MeterState& state, OutputDevice& output,
          int left_hz, int right_hz) {
  state.TestFrequency = left_hz;
  state.RightFrequency = right_hz;
  state.RightOn = right_hz != 0 ? 1 : 0;
  state.LeftAmplitude = 16000;
  state.RightAmplitude = 16000;
  ommix::StartGenerator(generator, state, output,
                        [](const meters::AppError& m) { ADD_FAILURE() << m.what(); });
}

TYPED_TEST(SoundServer, GeneratorToneComesBackOnTheLeftChannelOnly) {
  AudioDevices devices = MakeAudioDevices("");
  ommix::MeterState state;
  ommix::GeneratorSlot generator;
  Play(generator, state, *devices.output, 1000, 0);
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
TYPED_TEST(SoundServer, ARefusedRateIsToldAsSuch) {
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
TYPED_TEST(SoundServer, AFastSweepMeasuresEveryPointThroughTheSoundServer) {
  ASSERT_EQ(this->server_.Divider(65536), "");
  testing::WorkDir dir("ommix_server_sweep");
  this->CopyData(dir);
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
  ASSERT_EQ(this->server_.Monitor(), "");
  std::printf("the fast sweep took %.2f s through the sound server, the device's start included\n",
              seconds);
}

// The R,C,L meter's console on a divider that halves the right input: U1/U2 is 2, which in
// rxlow is a resistor equal to the 1 kOhm reference, seen beside the card's 47 kOhm input
// (979.2 Ohm, the nearest standard value 1000), by the peak-to-peak and the precise reading
// alike.
TYPED_TEST(SoundServer, TheConsoleReadsAHalvingDividerAsTheReference) {
  ASSERT_EQ(this->server_.Divider(testing::kHalfVolume), "");
  testing::WorkDir dir("ommix_server_divider");
  this->CopyData(dir);
  testing::CommandRun command(ommix::RunConsoleCommand);
  ASSERT_EQ(command.Run({"--console", "--blocks", "20", "--precise"}), 0) << command.err();
  ASSERT_EQ(this->server_.Monitor(), "");
  const std::vector<std::string> f = command.Fields(-1);
  ASSERT_EQ(f.size(), 13u) << command.out();
  EXPECT_EQ(f[4], "2.00");
  EXPECT_EQ(f[5], " 979.2");
  EXPECT_EQ(f[6], " Ом");
  EXPECT_EQ(f[7], "1000.0");
  // "979.2 ±9.8 Ом": the shunt's 1 % tolerance in the uncertainty, the value exact.
  const std::vector<std::string> precise = testing::Split(f[9], ' ');
  ASSERT_EQ(precise.size(), 3u) << f[9];
  EXPECT_NEAR(std::stod(precise[0]), 979.2, 0.3) << f[9];
  EXPECT_EQ(precise[2], "Ом") << f[9];
}

// The frequency meter's console on the generator's two tones, 1000 Hz on the left and 440 Hz
// on the right.
TYPED_TEST(SoundServer, TheFrequencyMeterReadsBothTones) {
  AudioDevices devices = MakeAudioDevices("");
  ommix::MeterState state;
  ommix::GeneratorSlot generator;
  Play(generator, state, *devices.output, 1000, 440);
  ASSERT_TRUE(generator);
  testing::WorkDir dir("hertzo_server");
  this->CopyData(dir);
  testing::CommandRun command(hertzo::RunConsoleCommand);
  const int status = command.Run({"--console", "--blocks", "8", "--precise"});
  ommix::StopGenerator(generator);
  ASSERT_EQ(status, 0) << command.err();
  const std::vector<std::string> f = command.Fields(-1);
  ASSERT_GE(f.size(), 8u) << command.out();
  EXPECT_EQ(f[1], "1000.00 Гц") << command.out();
  EXPECT_NEAR(std::stod(f[3]), 440, 0.1) << command.out();
  // The precise frequencies, to the card's own clock (here the server's, exact).
  EXPECT_NEAR(std::stod(f[4]), 1000, 0.01) << f[4];
  EXPECT_NEAR(std::stod(f[7]), 440, 0.01) << f[7];
}

}  // namespace
}  // namespace meters
