// A private PipeWire sound server, as Debian 12's desktops run it: the PipeWire daemon, the
// WirePlumber session manager and the PulseAudio service pipewire-pulse, all three with their
// own runtime folder, configuration, home and state folders, and no D-Bus or display, so that
// nothing of a user's session is touched nor touches it. Its configuration adds a null sink
// whose monitor is the default source, and a divider: the sink's left channel taken to a mono
// source and from there to both inputs of a stereo source, whose right volume the test sets.
// The meters reach it as they reach a user's desktop: PortAudio, ALSA's pulse plugin,
// pipewire-pulse.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/pulse_server.h"

namespace meters::testing {

class PipeWireServer {
 public:
  PipeWireServer() = default;
  ~PipeWireServer() { Stop(); }
  PipeWireServer(const PipeWireServer&) = delete;
  PipeWireServer& operator=(const PipeWireServer&) = delete;

  // The programs of the server that are not installed, by name; empty when all are.
  static std::string Missing() {
    std::string missing;
    for (const char* program : {"pipewire", "wireplumber", "pipewire-pulse", "pactl"}) {
      if (Output(std::string("command -v ") + program).empty()) {
        missing += missing.empty() ? program : std::string(", ") + program;
      }
    }
    return missing;
  }

  // Starts the server; an empty text, or what went wrong.
  std::string Start() {
    using namespace std::chrono_literals;
    namespace fs = std::filesystem;
    dir_ = fs::temp_directory_path() /
           ("meters_pipewire_" + std::to_string(getpid()) + "_" + std::to_string(++starts_));
    for (const char* sub :
         {"home", "state", "config/pipewire/pipewire.conf.d", "config/wireplumber/main.lua.d",
          "config/wireplumber/bluetooth.lua.d"}) {
      fs::create_directories(dir_ / sub);
    }
    Set("XDG_RUNTIME_DIR", dir_);
    Set("PIPEWIRE_RUNTIME_DIR", dir_);
    Set("XDG_CONFIG_HOME", dir_ / "config");
    Set("XDG_STATE_HOME", dir_ / "state");
    Set("HOME", dir_ / "home");
    Set("PULSE_RUNTIME_PATH", dir_ / "pulse");
    Set("PULSE_SERVER", "unix:" + (dir_ / "pulse" / "native").string());
    // No session bus, display or remote of the user's: a bus address that leads nowhere.
    Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus").string());
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "PIPEWIRE_REMOTE", "PIPEWIRE_LATENCY"}) {
      Set(name, std::nullopt);
    }
    std::ofstream(dir_ / "config/pipewire/pipewire.conf.d/meters.conf") << kGraph;
    // No devices of the machine (sound cards, cameras, Bluetooth) and no portal on D-Bus.
    std::ofstream(dir_ / "config/wireplumber/main.lua.d/51-meters.lua")
        << "alsa_monitor.enabled = false\n"
           "v4l2_monitor.enabled = false\n"
           "libcamera_monitor.enabled = false\n"
           "default_access.properties[\"enable-flatpak-portal\"] = false\n";
    std::ofstream(dir_ / "config/wireplumber/bluetooth.lua.d/51-meters.lua")
        << "bluez_monitor.enabled = false\n";

    const std::string log = (dir_ / "server.log").string();
    if (Spawn({"pipewire"}, &pids_.emplace_back(), log) != 0) return "pipewire did not start";
    if (!WaitUntil([&] { return fs::exists(dir_ / "pipewire-0"); }, 30s)) {
      return "pipewire did not open its socket" + Log();
    }
    if (Spawn({"wireplumber"}, &pids_.emplace_back(), log) != 0 ||
        Spawn({"pipewire-pulse"}, &pids_.emplace_back(), log) != 0) {
      return "wireplumber or pipewire-pulse did not start";
    }
    if (!WaitUntil([] { return Output("pactl info").find("on PipeWire") != std::string::npos; },
                   30s)) {
      return "pipewire-pulse did not answer" + Log();
    }
    // The session manager links the divider's streams and keeps the defaults.
    if (!WaitUntil([] { return Spawn({"pactl", "set-default-sink", "meters_null"}) == 0; }, 30s)) {
      return "the sound server did not take its default sink" + Log();
    }
    if (std::string error = Monitor(); !error.empty()) return error + Log();
    return "";
  }

  // The divider as the default source, its right input at `right_volume` (as PulseServer's).
  std::string Divider(int right_volume) { return TakeDivider(right_volume); }
  std::string Monitor() { return TakeDefaultSource("meters_null.monitor"); }

  // Ends the three programs, the last started first, and waits for them; the environment is
  // as it was before the start.
  void Stop() {
    for (auto pid = pids_.rbegin(); pid != pids_.rend(); ++pid) {
      if (*pid <= 0) continue;
      kill(*pid, SIGTERM);
      if (!WaitUntil([&] { return waitpid(*pid, nullptr, WNOHANG) != 0; },
                     std::chrono::seconds(5))) {
        kill(*pid, SIGKILL);
        waitpid(*pid, nullptr, 0);
      }
    }
    pids_.clear();
    for (auto saved = saved_.rbegin(); saved != saved_.rend(); ++saved) {
      if (saved->second) {
        setenv(saved->first.c_str(), saved->second->c_str(), 1);
      } else {
        unsetenv(saved->first.c_str());
      }
    }
    saved_.clear();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
    dir_.clear();
  }

 private:
  // The sink, and the divider's two loopbacks: the left channel into a mono source, and that
  // mono source (which the stream's conversion copies to both channels) into a stereo one.
  static constexpr const char* kGraph = R"(
context.objects = [
  { factory = adapter
    args = {
      factory.name = support.null-audio-sink
      node.name = meters_null
      node.description = "meters null sink"
      media.class = Audio/Sink
      audio.position = [ FL FR ]
      audio.rate = 48000
      object.linger = true
    }
  }
]
context.modules = [
  { name = libpipewire-module-loopback
    args = {
      audio.position = [ MONO ]
      capture.props = {
        node.name = meters_left
        audio.position = [ FL ]
        target.object = meters_null
        stream.capture.sink = true
        node.passive = true
      }
      playback.props = {
        node.name = divider_mono
        media.class = Audio/Source
        audio.position = [ MONO ]
      }
    }
  }
  { name = libpipewire-module-loopback
    args = {
      capture.props = {
        node.name = divider_in
        audio.position = [ FL FR ]
        target.object = divider_mono
        node.passive = true
      }
      playback.props = {
        node.name = divider
        media.class = Audio/Source
        audio.position = [ FL FR ]
      }
    }
  }
]
)";

  // Sets (or with nullopt removes) a variable of the environment, its old value kept for Stop.
  void Set(const char* name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

  // The server's log, for a start that failed.
  std::string Log() const {
    std::ifstream in(dir_ / "server.log");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.empty() ? "" : "; its log:\n" + text;
  }

  std::filesystem::path dir_;
  std::vector<pid_t> pids_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  int starts_ = 0;
};

}  // namespace meters::testing
