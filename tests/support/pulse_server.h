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
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace meters::testing {

// Runs a program with its standard output discarded; with `pid_out` it is left running and
// its process id returned there, else its exit status is returned (-1 when it did not run).
inline int Spawn(const std::vector<std::string>& args, pid_t* pid_out = nullptr) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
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
  }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = 0;
  int starts_ = 0;
};

}  // namespace meters::testing
