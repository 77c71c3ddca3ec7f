// FreqMeterState: the values that the frequency meter's measurement, controls, capture and
// settings share. One instance lives as long as the program; only the window thread uses it.
#pragma once

#include <cstdint>

#include "common/short_text.h"

namespace hertzo {

struct FreqMeterState {
  std::int32_t SampleRate = 0;       // Hz, capture rate; line 1 of "hz.dat"
  std::int32_t FramesPerBuffer = 0;  // frames per capture buffer, at most 32767
  std::int32_t Sensitivity = 0;      // 0..100, the sensitivity track bar; line 2
  std::int32_t Threshold = 0;        // smallest peak-to-peak that is shown, 0..32168
  double RawPeriod = 0;              // s, the left channel's uncorrected period, latest block
  double ActualFrequency = 0;        // Hz, last confirmed at calibration; line 3
  double Correction = 0;             // calibration coefficient on every period; line 4
  std::uint8_t DividerExponent = 0;  // n of the external divider 2^n; line 5
  std::int32_t DividerValue = 0;     // 2^DividerExponent
  bool DividerOn = false;            // never stored: off after every start
  meters::ShortText StartDirectory;
};

// The track bar's position to Sensitivity and Threshold (position / 100 x 32168, rounded).
void SetSensitivity(FreqMeterState& state, std::int32_t position);

// 2^n computed as e^(n ln 2) rounded, exact over the divider's range 4..16.
std::int32_t DividerValueFor(int exponent);

}  // namespace hertzo
