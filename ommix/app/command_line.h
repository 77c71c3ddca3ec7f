// The R,C,L meter's command line: --help, --version, and the choice between the recording
// analysis and the live console, so that tests drive exactly what the program entry runs.
#pragma once

#include <functional>
#include <iosfwd>
#include <span>
#include <string>

#include "common/window_mode.h"

namespace ommix {

// args are the arguments after the program name; without a command option the windows open
// (through `windows`). Returns the exit status: 0, 1 for a file, data or device error or output
// that cannot be written, 2 for bad usage.
// An error that stops the start before the window opens is shown through `start_error` too.
int RunOmmix(std::span<const std::string> args, std::ostream& out, std::ostream& err,
             const meters::WindowRunner& windows = {},
             const meters::StartErrorBox& start_error = {});

}  // namespace ommix
