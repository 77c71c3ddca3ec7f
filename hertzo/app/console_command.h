// "hertzo --console": the whole frequency meter live without a window. Start-up runs from the
// working directory like the window's, capture runs on the chosen device, a rate given is
// switched through the operator's own operation, and every measured block is printed as a
// line of the four label texts (with --precise, followed by the precise fields). One line on
// standard error names the device and rate used, and one the columns' names (with --header, the
// first line of standard output instead). Shut-down follows the window's order; "hz.dat"
// is not written. With --desktop it runs in the per-user folder, as the window started from the
// menu does. --csv FILE logs every measured block as a CSV record; a log that cannot be created
// stops the start, one that fails later is told once and the measuring goes on without it. A
// log over a file the run reads ("hz.dat", the recording of file:PATH) is bad usage.
#pragma once

#include <iosfwd>
#include <span>
#include <string>

namespace hertzo {

inline constexpr const char kConsoleUsage[] =
    "hertzo --console [--device NAME] [--rate 48000|96000|192000] [--blocks N] [--desktop] "
    "[--precise [--gate 1|10|block]] [--header] [--csv FILE]";

// args are the arguments after the program name, "--console" included. Returns the exit
// status: 0, 1 when start-up (the log's creation included) or the rate switch failed or the
// output or the log cannot be written, 2 for bad usage (a --rate other than 48000, 96000 or
// 192000 included).
int RunConsoleCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace hertzo
