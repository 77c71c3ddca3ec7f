// "ommix --analyze": the block analysis run over a recording instead of live capture, one
// output line per 4096-frame block with the label texts the window would show.
#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace ommix {

inline constexpr const char kAnalyzeUsage[] =
    "ommix --analyze FILE --mode rxlow|rxhigh|cxlow|cxhigh|lx --freq HZ [--ref KOHM]"
    " [--rin KOHM] [--gain X] [--capzero UF] [--coil-ohms OHM] [--series FILE] [--short]"
    " [--precise [--calibration FILE]]";

// args are the arguments after the program name, "--analyze" included. Returns the exit
// status: 0, 1 for a file or data error (a recording shorter than one block included) or
// output that cannot be written, 2 for bad usage; messages go to `err`.
int RunAnalyzeCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// The tab-separated fields of one output line, shared with the live console mode.
struct MeterDisplay;
std::string DisplayLine(const MeterDisplay& display);

// The precise reading's fields appended to a line after a tab: the value with its uncertainty
// and unit, the series resistance, D of a capacitance or Q otherwise, and the phase; each "-"
// when the block gives no reading.
struct PreciseReading;
std::string PreciseFields(const PreciseReading& reading);

// The names of DisplayLine's fields, followed with `precise` by those of PreciseFields.
std::vector<std::string> ColumnNames(bool precise);

}  // namespace ommix
