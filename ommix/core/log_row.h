// The R,C,L meter's measurement log: one CSV record per analysed block, written by the window
// and by the live console alike. It holds the main window's texts as they were shown and the
// precise reading's numbers in base units, so that a run can be read back in a spreadsheet
// both as the operator saw it and to full precision.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "ommix/core/bench_sorting.h"
#include "ommix/core/display.h"
#include "ommix/core/meter_state.h"
#include "ommix/core/precise.h"
#include "ommix/core/sweep.h"

namespace ommix {

// The names of the log's columns.
std::vector<std::string> LogHeader();

// One block's record: the time, the mode and the test frequency the block was analysed at,
// the label texts of `display`, the precise numbers (empty where the block gives none) and
// `wiring`, the caller's text about how the component is connected; then the bench's sorting
// (empty where it has no mean): the nominal, the deviation and its sigma in %, the verdict, the
// readings averaged, their mean and its sigma, in the headline's base unit.
std::vector<std::string> LogRow(std::chrono::system_clock::time_point when, const MeterState& state,
                                const MeterDisplay& display, const PreciseReading& reading,
                                const std::string& wiring, const BenchResult& bench = {});

// The impedance sweep's log, written by ommix --sweep --csv and by the sweep window alike: the
// names of its columns, and one point's record in base units (empty numbers for a point not
// measured), the last field what the calibration applied to it may lack (CalibrationNoteText).
std::vector<std::string> SweepLogHeader();
std::vector<std::string> SweepLogRow(const SweepPoint& point);

}  // namespace ommix
