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

// args are the arguments after the program name. Returns the exit status: 0, 1 for a file,
// data or device error or output that cannot be written, 2 for bad usage. An error that stops
// the start before the window opens is shown through `start_error` too.
int RunHertzo(std::span<const std::string> args, std::ostream& out, std::ostream& err,
              const meters::WindowRunner& windows = {},
              const meters::StartErrorBox& start_error = {});

}  // namespace hertzo
