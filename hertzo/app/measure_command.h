// "hertzo --measure": the period measurement run over a recording instead of live capture,
// one output line per 12000-frame block with the four label texts the window would show.
#pragma once

#include <iosfwd>
#include <span>
#include <string>

#include "common/cli_args.h"
#include "hertzo/core/measure.h"
#include "hertzo/core/precise.h"

namespace hertzo {

inline constexpr const char kMeasureUsage[] =
    "hertzo --measure FILE [--sensitivity 0..100] [--correction X] [--divider 4..16] "
    "[--precise [--gate 1|10|block]]";

// args are the arguments after the program name, "--measure" included. Returns the exit
// status: 0, 1 for a file error (a recording shorter than one block included) or output that
// cannot be written, 2 for bad usage; messages go to `err`.
int RunMeasureCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// The gate of "--precise [--gate 1|10|block]", nullopt without --precise; --gate alone or an
// unknown gate is bad usage.
std::optional<GateTime> PreciseOption(const meters::CliArgs& cli);

}  // namespace hertzo
