// A real round trip through PortAudio: a private sound server with a null sink (its own
// runtime folder, the default source set to the sink's monitor) plays the generator's tone,
// and the capture records the monitor. The server is started and stopped here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/audio/audio_device.h"
#include "common/capture_device.h"
#include "ommix/core/generator.h"

extern char** environ;

namespace meters {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int Spawn(const std::vector<std::string>& args, pid_t* pid_out = nullptr) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The tools' own output stays out of the test log.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return -1;
  if (pid_out != nullptr) {
    *pid_out = pid;
    return 0;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PulseServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("meters_pulse_" + std::to_string(getpid()));
    fs::create_directories(dir_ / "home");
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", (dir_ / "pulse").c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + (dir_ / "pulse" / "native").string()).c_str(), 1);
    setenv("HOME", (dir_ / "home").c_str(), 1);
    ASSERT_EQ(
        Spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
               "--disable-shm=yes", "--log-target=file:" + (dir_ / "pulse.log").string(), "-L",
               "module-null-sink sink_name=meters_null rate=48000", "-L",
               "module-native-protocol-unix"},
              &server_),
        0)
        << "pulseaudio is not installed";
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
      std::this_thread::sleep_for(100ms);
      up = Spawn({"pactl", "info"}) == 0;
    }
    ASSERT_TRUE(up) << "the sound server did not start";
    ASSERT_EQ(Spawn({"pactl", "set-default-source", "meters_null.monitor"}), 0);
    ASSERT_EQ(Spawn({"pactl", "set-default-sink", "meters_null"}), 0);
  }
  static void TearDownTestSuite() {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
      server_ = 0;
    }
    fs::remove_all(dir_);
  }

  static inline fs::path dir_;
  static inline pid_t server_ = 0;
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
                        [](const std::string& m) { ADD_FAILURE() << m; });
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

}  // namespace
}  // namespace meters
