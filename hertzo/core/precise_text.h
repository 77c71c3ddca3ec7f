// The precise reading's texts: the main window's four labels, written as the edge count writes
// them, and the frequency, its uncertainty and the clock error that the details window and the
// console show.
#pragma once

#include <cstdint>
#include <string>

#include "hertzo/core/freq_state.h"
#include "hertzo/core/measure.h"
#include "hertzo/core/precise.h"

namespace hertzo {

// The four labels from a reading, as MeasureBlock writes them from the edge count: the bands
// and units, "<<" below the sensitivity threshold, empty texts without a period.
void PreciseDisplay(const PreciseReading& reading, const FreqMeterState& state,
                    FreqDisplay& display);

// A frequency in Hz with as many decimals as its uncertainty allows ("1000.00000 Гц"); "<<"
// below the sensitivity threshold, empty without a period.
std::string PreciseFrequencyText(const PreciseChannel& channel, std::int32_t threshold);
// The uncertainty in ppm to two significant digits ("0.0013 ppm"); empty where the frequency
// text shows no number.
std::string PreciseUncertaintyText(const PreciseChannel& channel, std::int32_t threshold);
// The clock error with its sign and three decimals ("+37.000 ppm").
std::string ClockErrorText(double ppm);

}  // namespace hertzo
