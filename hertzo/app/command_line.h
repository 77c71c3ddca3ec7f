// The frequency meter's command line: --help, --version, and the choice between the
// recording measurement and the live console, so that tests drive exactly what the program
// entry runs.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>

#include "common/audio/audio_device.h"
#include "common/window_mode.h"

namespace hertzo {

// What the window's own options ask for.
struct WindowOptions {
  // --precise or --no-precise: the precise measurement in the window's labels, remembered for
  // the next start; nullopt keeps the remembered choice.
  std::optional<bool> precise;
};

// Opens the windows on the devices and runs them until the main window closes; returns the
// exit status.
using WindowRunner = std::function<int(meters::AudioDevices devices, const WindowOptions& options)>;

// args are the arguments after the program name. Returns the exit status: 0, 1 for a file,
// data or device error or output that cannot be written, 2 for bad usage. An error that stops
// the start before the window opens is shown through `start_error` too.
int RunHertzo(std::span<const std::string> args, std::ostream& out, std::ostream& err,
              const WindowRunner& windows = {}, const meters::StartErrorBox& start_error = {});

}  // namespace hertzo
