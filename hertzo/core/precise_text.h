// The precise reading's texts: the main window's four labels, written as the edge count writes
// them, and the frequency, its uncertainty and the clock error that the details window and the
// console show; the two channels together and the measured clock error, as the details window
// shows them (in the windows' form: the true minus sign, "—" where there is no number).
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

// A frequency in Hz to the place of its uncertainty's second significant digit ("50.0124 Гц"
// beside 27 ppm); "<<" below the sensitivity threshold, empty without a period.
std::string PreciseFrequencyText(const PreciseChannel& channel, std::int32_t threshold);
// The uncertainty in ppm to two significant digits ("0.0013 ppm"); empty where the frequency
// text shows no number.
std::string PreciseUncertaintyText(const PreciseChannel& channel, std::int32_t threshold);
// The clock error with its sign and three decimals ("+37.000 ppm").
std::string ClockErrorText(double ppm);

// The left frequency over the right with its uncertainty ("3.4090909 ± 0.0000012"); "—" without
// a ratio.
std::string RatioText(const ChannelPair& pair);
// How the phase and the delay are written: in the windows' form, or as the console writes
// numbers (the ASCII minus, and an empty text where there is no number).
enum class PairTextForm { kWindow, kConsole };
// The right's phase relative to the left's with its sign ("+30.00 ± 0.12°"); "—" unless both
// carry the same frequency.
std::string PhaseText(const ChannelPair& pair, PairTextForm form = PairTextForm::kWindow);
// The time from the left's rising crossing to the right's, with its sign and an SI prefix
// chosen from the larger of the time and its uncertainty ("−83.33 ± 0.21 мкс"); "—" as the
// phase.
std::string DelayText(const ChannelPair& pair, PairTextForm form = PairTextForm::kWindow);
// A measured clock error with its sign and uncertainty ("+20.00 ± 0.30 ppm").
std::string MeasuredClockText(const MeasuredClock& clock);

}  // namespace hertzo
