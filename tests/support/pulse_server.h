// A private PulseAudio sound server for tests that go through PortAudio: its own runtime
// folder, one null sink whose monitor is the default source, started and stopped (or killed,
// as a crashing server goes, or frozen, as a hung one stays) by the test. The environment points
// the process's sound clients at it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace meters::testing {

// Runs a program with its standard output discarded (and its standard error appended to
// `log`, when one is given); with `pid_out` it is left running and its process id returned
// there, else its exit status is returned (-1 when it did not run).
inline int Spawn(const std::vector<std::string>& args, pid_t* pid_out = nullptr,
                 const std::string& log = "") {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (!log.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
  }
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

// What a program prints on standard output, its last line end dropped; empty when it fails.
inline std::string Output(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    if (pclose(pipe) != 0) text.clear();
  }
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Polls `done` every 100 ms for up to `limit`; whether it came true. The waits are generous: a
// sound server starts slowly on a loaded machine.
template <typename Done>
bool WaitUntil(Done done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// Makes `source` the server's default source and waits until the server says it is (a
// session manager applies it a moment later); an empty text, or what failed.
inline std::string TakeDefaultSource(const std::string& source) {
  const bool taken = WaitUntil(
      [&] {
        return Spawn({"pactl", "set-default-source", source}) == 0 &&
               Output("pactl get-default-source") == source;
      },
      std::chrono::seconds(30));
  return taken ? "" : "the sound server did not take " + source + " as its default source";
}

// Sets the right volume of the server's divider source (see PulseServer::Divider) and makes
// the divider the default source; an empty text, or what failed.
inline std::string TakeDivider(int right_volume) {
  if (Spawn({"pactl", "set-source-volume", "divider", "65536", std::to_string(right_volume)}) !=
      0) {
    return "the divider's volume was not set";
  }
  return TakeDefaultSource("divider");
}

// The right volume of the divider below that halves the amplitude (PulseAudio's volumes are
// cubic: 65536 is 1, and (52016 / 65536)^3 is 0.500001).
inline constexpr int kHalfVolume = 52016;

class PulseServer {
 public:
  PulseServer() = default;
  ~PulseServer() { Stop(); }
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // Starts the server; an empty text, or what went wrong.
  std::string Start() {
    using namespace std::chrono_literals;
    dir_ = std::filesystem::temp_directory_path() /
           ("meters_pulse_" + std::to_string(getpid()) + "_" + std::to_string(++starts_));
    std::filesystem::create_directories(dir_ / "home");
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", (dir_ / "pulse").c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + (dir_ / "pulse" / "native").string()).c_str(), 1);
    setenv("HOME", (dir_ / "home").c_str(), 1);
    if (Spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
               "--disable-shm=yes", "--log-target=file:" + (dir_ / "pulse.log").string(), "-L",
               "module-null-sink sink_name=meters_null rate=48000", "-L",
               "module-native-protocol-unix"},
              &pid_) != 0) {
      return "pulseaudio is not installed";
    }
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
      std::this_thread::sleep_for(100ms);
      up = Spawn({"pactl", "info"}) == 0;
    }
    if (!up) return "the sound server did not start";
    if (Spawn({"pactl", "set-default-source", "meters_null.monitor"}) != 0 ||
        Spawn({"pactl", "set-default-sink", "meters_null"}) != 0) {
      return "the sound server did not take its defaults";
    }
    return "";
  }
  // Makes the default source a divider: the sink's left channel on both inputs, the right one
  // at `right_volume` (65536: the same; kHalfVolume: half, which reads as a component equal
  // to the reference). An empty text, or what failed.
  std::string Divider(int right_volume) {
    if (!divider_ && Spawn({"pactl", "load-module", "module-remap-source", "source_name=divider",
                            "master=meters_null.monitor", "channels=2",
                            "master_channel_map=front-left,front-left",
                            "channel_map=front-left,front-right"}) != 0) {
      return "the divider was not made";
    }
    divider_ = true;
    return TakeDivider(right_volume);
  }
  // The sink's monitor as the default source again.
  std::string Monitor() { return TakeDefaultSource("meters_null.monitor"); }
  // Stops the server where it is, as a hung one stays (SIGSTOP), and lets it go on (SIGCONT).
  void Freeze() {
    if (pid_ > 0) kill(pid_, SIGSTOP);
  }
  void Thaw() {
    if (pid_ > 0) kill(pid_, SIGCONT);
  }
  // Ends the server with `signal` (SIGKILL: as a crash) and waits for it; a frozen one too.
  void Stop(int signal = SIGTERM) {
    if (pid_ > 0) {
      kill(pid_, signal);
      kill(pid_, SIGCONT);
      waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
    dir_.clear();
    divider_ = false;
  }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = 0;
  bool divider_ = false;
  int starts_ = 0;
};

}  // namespace meters::testing
