// "hertzo --measure": the period measurement run over a recording instead of live capture,
// one output line per 12000-frame block with the four label texts the window would show.
#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <vector>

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

// The tab-separated fields of one output line, shared with the live console mode.
std::string DisplayLine(const FreqDisplay& display);

// The gate of "--precise [--gate 1|10|block]", nullopt without --precise; --gate alone or an
// unknown gate is bad usage.
std::optional<GateTime> PreciseOption(const meters::CliArgs& cli);

// The fields that --precise appends to a line, each led by a tab: the left channel's precise
// frequency, its uncertainty and the clock error, then the right channel's frequency and
// uncertainty, then the right's phase and delay against the left with their uncertainties
// while both carry the same frequency. The frequencies and uncertainties are empty until the
// first gate has ended, the phase and the delay whenever there are none.
std::string PreciseFields(const PreciseReading& reading, const FreqMeterState& state);

// The names of DisplayLine's fields, followed with `precise` by those of PreciseFields.
std::vector<std::string> ColumnNames(bool precise);

}  // namespace hertzo
