// The frequency meter's command line: --help, --version, and the choice between the
// recording measurement and the live console, so that tests drive exactly what the program
// entry runs.
#pragma once

#include <iosfwd>
#include <span>
#include <string>

#include "common/window_mode.h"

namespace hertzo {

// args are the arguments after the program name. Returns the exit status: 0, 1 for a file,
// data or device error or output that cannot be written, 2 for bad usage.
int RunHertzo(std::span<const std::string> args, std::ostream& out, std::ostream& err,
              const meters::WindowRunner& windows = {});

}  // namespace hertzo
