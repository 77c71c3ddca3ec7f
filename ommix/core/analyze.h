// Block analysis of the R,C,L meter: from one captured block it measures the two input
// levels, finishes a pending right-channel calibration, applies the current mode's formula
// for R, C or L, writes the main window's labels and retunes the capacitance test frequency.
#pragma once

#include <string>

#include "common/sample_block.h"
#include "ommix/core/display.h"
#include "ommix/core/meter_state.h"

namespace ommix {

// Analyses one capture block of state.CaptureFrames frames; only frames 0 through
// CaptureFrames / 2 are examined. Throws meters::AppError only when the pending calibration
// meets a constant right channel; the partial updates made by then stay.
void AnalyzeBlock(MeterState& state, MeterDisplay& display, meters::SampleBlock block);

// Sets TestFrequency where the capacitor's reactance is sqrt(3) times the shunt resistance
// (U1/U2 = 2), clamped to 60..20000 Hz, and clears RetuneFlag.
void TuneCapFrequency(MeterState& state);

// The main value as the window shows a value of `mode`: kOhm in the resistance modes, uF in
// the capacitance modes, mH for the inductance, ranged into the mode's units and decimals.
// Sets DisplayScale and DisplayDecimals of `state` (not for the inductance), which the
// standard-value matching reads.
struct ShownValue {
  std::string text;
  const char* unit;
};
ShownValue RangeMainValue(MeterState& state, MeasureMode mode, double value);

// The shunt: the reference resistor in parallel with the input resistance, kOhm.
double ShuntResistance(const MeterState& state);

}  // namespace ommix
