// "ommix --analyze": the block analysis run over a recording instead of live capture, one
// output line per 4096-frame block with the label texts the window would show.
#pragma once

#include <iosfwd>
#include <span>
#include <string>

namespace ommix {

inline constexpr const char kAnalyzeUsage[] =
    "ommix --analyze FILE --mode rxlow|rxhigh|cxlow|cxhigh|lx --freq HZ [--ref KOHM]"
    " [--rin KOHM] [--gain X] [--capzero UF] [--coil-ohms OHM] [--series FILE] [--short]"
    " [--precise [--calibration FILE]]";

// args are the arguments after the program name, "--analyze" included. Returns the exit
// status: 0, 1 for a file or data error (a recording shorter than one block included) or
// output that cannot be written, 2 for bad usage; messages go to `err`.
int RunAnalyzeCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace ommix
