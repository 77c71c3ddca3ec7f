// The texts of the R,C,L meter's lines on the console: the label texts of one block, the
// precise reading's fields after them, and the columns' names, alike for --analyze over a
// recording and --console live.
#pragma once

#include <string>
#include <vector>

namespace ommix {

// The tab-separated fields of one output line.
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
