// Standard-series matching: the mantissas of the file "rang" and the search for the standard
// value nearest to the latest resistance or capacitance, shown in the main value's unit.
#pragma once

#include <string>

#include "ommix/core/display.h"
#include "ommix/core/meter_state.h"

namespace ommix {

// Reads the series file: one mantissa per line, "+" marking the short series. Entries past
// the 64th are ignored. Throws meters::AppError, naming the file, on a file error or a line
// whose number is not an integer; SeriesCount is stored only after the whole file has been
// read.
void LoadSeries(MeterState& state, const std::string& path);

// Writes Label10 from Mode, LastResistance or CapFarads, DisplayScale and DisplayDecimals as
// the block has just set them; may change DisplayDecimals. A value with no candidate within
// reach (no eligible entry, or an infinite value) shows an empty Label10.
void FindStandardValue(MeterState& state, MeterDisplay& display);

}  // namespace ommix
