// The texts of the frequency meter's lines on the console: the four label texts of one block,
// the precise fields after them, and the columns' names, alike for --measure over a recording
// and --console live.
#pragma once

#include <string>
#include <vector>

#include "hertzo/core/measure.h"
#include "hertzo/core/precise.h"

namespace hertzo {

// The tab-separated fields of one output line.
std::string DisplayLine(const FreqDisplay& display);

// The fields that --precise appends to a line, each led by a tab: the left channel's precise
// frequency, its uncertainty and the clock error, then the right channel's frequency and
// uncertainty, then the right's phase and delay against the left with their uncertainties
// while both carry the same frequency. The frequencies and uncertainties are empty until the
// first gate has ended, the phase and the delay whenever there are none.
std::string PreciseFields(const PreciseReading& reading, const FreqMeterState& state);

// The names of DisplayLine's fields, followed with `precise` by those of PreciseFields.
std::vector<std::string> ColumnNames(bool precise);

}  // namespace hertzo
