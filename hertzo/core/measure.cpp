#include "hertzo/core/measure.h"

#include <algorithm>
#include <cmath>

#include "common/format.h"

namespace hertzo {
namespace {

constexpr int kMaxCrossings = 1023;

struct BandTest {
  bool below;  // the test is P < limit; otherwise P >= limit
  double limit;
  DisplayBand band;
};

constexpr std::array<BandTest, 9> kBands = {{
    {false, 10000, {2, "мс", 0.001, 3, "Гц", 1000000}},
    {true, 10000, {3, "мс", 0.001, 2, "Гц", 1000000}},
    {true, 1000, {1, "мкс", 1, 4, "кГц", 1000}},
    {true, 100, {2, "мкс", 1, 3, "кГц", 1000}},
    {true, 10, {3, "мкс", 1, 2, "кГц", 1000}},
    {true, 1, {1, "нс", 1000, 3, "МГц", 1}},
    {true, 0.1, {2, "нс", 1000, 2, "МГц", 1}},
    {true, 0.01, {3, "нс", 1000, 1, "МГц", 1}},
    {true, 0.001, {1, "пс", 1000000, 0, "МГц", 1}},
}};

std::string ChannelText(double value, int decimals, const char* unit, const ChannelScan& scan,
                        std::int32_t threshold) {
  std::string text = meters::FixedFormat(value, 6, decimals) + " " + unit;
  if (scan.crossings < 4) text.clear();
  if (scan.peak_to_peak < threshold) text = "<<";
  return text;
}

// Period in seconds before correction: the mean of the N - 2 whole periods between the
// second and the last crossing, N raised to 3 so that too few crossings still give a value.
double RawPeriodOf(const ChannelScan& scan, std::int32_t sample_rate) {
  const int n = std::max(scan.crossings, 3);
  const double samples = static_cast<double>(scan.last_crossing - scan.second_crossing) / (n - 2);
  return samples / sample_rate;
}

void ShowChannel(const FreqMeterState& state, const ChannelScan& scan, double raw_period,
                 std::string& period_label, std::string& frequency_label) {
  double p = raw_period * state.Correction;
  if (state.DividerOn) p /= state.DividerValue;
  p *= 1000000;  // microseconds
  const DisplayBand& band = BandFor(p);
  period_label = ChannelText(p * band.period_multiplier, band.period_decimals, band.period_unit,
                             scan, state.Threshold);
  const double pf = p < 1e-36 ? 1e-36 : p;  // zero and negative periods
  const double megahertz = 1 / pf;
  frequency_label = ChannelText(megahertz * band.frequency_multiplier, band.frequency_decimals,
                                band.frequency_unit, scan, state.Threshold);
}

}  // namespace

void SetSensitivity(FreqMeterState& state, std::int32_t position) {
  state.Sensitivity = position;
  state.Threshold = meters::RoundToInt32(position / 100.0 * 32168);
}

std::int32_t DividerValueFor(int exponent) {
  return meters::RoundToInt32(std::exp(exponent * std::log(2.0)));
}

const DisplayBand& BandFor(double period_us) {
  const DisplayBand* chosen = &kBands[0].band;
  for (const BandTest& test : kBands) {
    const bool holds = test.below ? period_us < test.limit : period_us >= test.limit;
    if (holds) chosen = &test.band;
  }
  return *chosen;
}

namespace {

// One channel's scan: first the crossings, which decide where the scan ends, then the
// extremes over the frames scanned (a separate pass that the compiler vectorises).
template <std::int16_t meters::StereoFrame::*kSample>
ChannelScan ScanSamples(const meters::StereoFrame* frames, int count) {
  ChannelScan scan{0, 0, 0, 0};
  int end = count;  // frames scanned
  bool latched = false;
  int previous = count > 0 ? frames[0].*kSample : 0;
  for (int i = 0; i < count; ++i) {
    const int x = frames[i].*kSample;
    // A rising step whose end lies closer to zero than the step is high, while armed.
    const bool candidate = previous < 0 && 2 * x > previous;
    if (candidate && !latched) [[unlikely]] {
      if (scan.crossings == 1) {
        scan.second_crossing = i;
      } else {
        scan.last_crossing = i;
      }
      if (++scan.crossings == kMaxCrossings) {
        end = i + 1;  // nor are the remaining frames' extremes seen
        break;
      }
    }
    // A counted crossing latches; any falling step, however small, re-arms.
    latched = (latched || candidate) && !(x < previous);
    previous = x;
  }
  int minimum = 32767;
  int maximum = -32768;
  for (int i = 0; i < end; ++i) {
    const int x = frames[i].*kSample;
    minimum = std::min(minimum, x);
    maximum = std::max(maximum, x);
  }
  scan.peak_to_peak = maximum - minimum;
  return scan;
}

}  // namespace

ChannelScan ScanChannel(meters::SampleBlock block, int frames, Channel channel) {
  // Frame indices were 16-bit signed values in the original design; a block never holds more
  // than 32767 frames.
  const int count =
      std::max(0, std::min(frames, static_cast<int>(std::min<std::size_t>(block.size(), 32767))));
  return channel == Channel::Left ? ScanSamples<&meters::StereoFrame::left>(block.data(), count)
                                  : ScanSamples<&meters::StereoFrame::right>(block.data(), count);
}

void MeasureBlock(FreqMeterState& state, FreqDisplay& display, meters::SampleBlock block) {
  const ChannelScan left = ScanChannel(block, state.FramesPerBuffer, Channel::Left);
  const ChannelScan right = ScanChannel(block, state.FramesPerBuffer, Channel::Right);
  state.RawPeriod = RawPeriodOf(left, state.SampleRate);
  ShowChannel(state, left, state.RawPeriod, display.Label4, display.Label2);
  ShowChannel(state, right, RawPeriodOf(right, state.SampleRate), display.Label9, display.Label1);
}

}  // namespace hertzo
