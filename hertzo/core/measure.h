// The frequency meter's measurement: in every captured block each channel's rising
// crossings are counted, the mean period between the second and the last crossing is
// corrected, divided for an external divider, ranged into display units and written as a
// period text and a frequency text.
#pragma once

#include <array>
#include <string>

#include "common/sample_block.h"
#include "hertzo/core/freq_state.h"

namespace hertzo {

// The texts of the four measurement labels of the main window.
struct FreqDisplay {
  std::string Label4;  // left period
  std::string Label2;  // left frequency
  std::string Label9;  // right period
  std::string Label1;  // right frequency
};

// One row of the ranging table: decimals, multiplier (from microseconds, or from megahertz)
// and unit of the period and of the frequency.
struct DisplayBand {
  int period_decimals;
  const char* period_unit;
  double period_multiplier;
  int frequency_decimals;
  const char* frequency_unit;
  double frequency_multiplier;
};

// The band for a period P in microseconds: the last of nine tests that holds decides, so a
// period exactly on a boundary goes to the band of the longer periods.
const DisplayBand& BandFor(double period_us);

// The period in microseconds that a channel shows for an uncorrected period in seconds: the
// calibration coefficient applied, divided by the divider's value while it is on.
double ShownPeriod(const FreqMeterState& state, double raw_period);

// The period and frequency texts of a period in microseconds, in its band's units and
// decimals; zero and negative periods take the frequency of 1e-36 us. The rules that empty or
// hide a text are the caller's.
void RangedTexts(double period_us, std::string& period_text, std::string& frequency_text);

// What the scan of one channel found.
struct ChannelScan {
  int crossings;        // rising crossings counted, at most 1023
  int second_crossing;  // frame index of the second crossing
  int last_crossing;    // frame of the only crossing, or of the latest from the third on
  int peak_to_peak;     // over the frames scanned
};

enum class Channel { Left, Right };
// One channel of the first `frames` frames, frame by frame.
ChannelScan ScanChannel(meters::SampleBlock block, int frames, Channel channel);
// Both channels in one pass, as ScanChannel would find them: {left, right}.
std::array<ChannelScan, 2> ScanBlock(meters::SampleBlock block, int frames);

// Measures both channels of one block of FramesPerBuffer frames: writes RawPeriod from the
// left channel, then the four labels in the order Label4, Label2, Label9, Label1.
void MeasureBlock(FreqMeterState& state, FreqDisplay& display, meters::SampleBlock block);

}  // namespace hertzo
