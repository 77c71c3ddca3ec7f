// The frequency meter's measurement log: one CSV record per measured block, written by the
// window and by the live console alike. It holds the four label texts as they were shown and
// the precise reading of both channels in plain numbers, so that a run can be read back in a
// spreadsheet both as the operator saw it and to full precision.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "hertzo/core/freq_state.h"
#include "hertzo/core/measure.h"
#include "hertzo/core/precise.h"

namespace hertzo {

// The names of the log's columns.
std::vector<std::string> LogHeader();

// One block's record: the time, the sample rate, the label texts of `display`, each channel's
// precise frequency, uncertainty, method, amplitude and validity (numbers empty where the
// channel has no period, all of them before the first gate has ended), the gate, the card's
// clock error, and the right's phase (degrees) and delay (s) against the left with their
// standard uncertainties, empty unless both channels carry the same frequency.
std::vector<std::string> LogRow(std::chrono::system_clock::time_point when,
                                const FreqMeterState& state, const FreqDisplay& display,
                                const PreciseReading& reading);

}  // namespace hertzo
