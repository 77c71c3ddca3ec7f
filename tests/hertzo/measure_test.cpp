// The frequency meter's measurement: the crossing rule, the period formula, the display bands,
// the threshold, the divider and the independence of the two channels.
#include "hertzo/core/measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

#include "common/format.h"

namespace hertzo {
namespace {

// Feeds synthetic stereo blocks through ScanChannel, ScanBlock and MeasureBlock and compares
// crossing counts, frame indices, periods and display texts with worked values. Sine and Stereo
// build the blocks, and the MeasureTest fixture holds the state and display that MeasureBlock
// reads and fills, so a test must set sensitivity, divider or correction before it measures. The
// reference namespace repeats the same path step by step (Scan, RawPeriod, Show), and the last
// large test runs it beside the real code on random blocks. It shares BandFor with the code under
// test, so BandTest has to pin the bands separately.
constexpr int kFrames = 12000;

// Starts at phase zero, so frame 0 holds 0 and the first rising zero comes one full period later.
// That is why 1500 Hz, 32 frames a period, gives 374 crossings in 12000 frames and not 375.
std::vector<std::int16_t> Sine(double f, double amplitude, int frames = kFrames) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    out[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(
        meters::RoundHalfEven(amplitude * std::sin(2 * std::numbers::pi * f * i / 48000)));
  }
  return out;
}

std::vector<meters::StereoFrame> Stereo(const std::vector<std::int16_t>& left,
                                        const std::vector<std::int16_t>& right) {
  // The block has kFrames frames whatever the inputs' lengths: a shorter or empty channel is
  // filled up with silence, and samples beyond kFrames are dropped.
  std::vector<meters::StereoFrame> block(kFrames, meters::StereoFrame{0, 0});
  for (std::size_t i = 0; i < block.size(); ++i) {
    if (i < left.size()) block[i].left = left[i];
    if (i < right.size()) block[i].right = right[i];
  }
  return block;
}

class MeasureTest : public ::testing::Test {
 protected:
  // Sensitivity 10 sets a threshold of 3217, so a signal must swing at least that far from peak to
  // peak to be shown. A correction of 1 leaves the periods as measured.
  void SetUp() override {
    state.SampleRate = 48000;
    state.FramesPerBuffer = kFrames;
    state.Correction = 1;
    SetSensitivity(state, 10);
  }
  void Measure(const std::vector<meters::StereoFrame>& block) {
    MeasureBlock(state, display, block);
  }
  FreqMeterState state;
  FreqDisplay display;
};

struct SineCase {
  double f;
  double amplitude;
  // The count expected within one block of kFrames, at most 1023, where the scan stops.
  int crossings;
  // Texts are compared byte for byte, with the leading blank that pads the number to six
  // characters.
  const char* period;
  const char* frequency;
};

// GoogleTest finds this overload by the argument's type and names a failing case by its frequency
// instead of dumping its bytes.
void PrintTo(const SineCase& c, std::ostream* os) {
  *os << c.f << " Hz";
}

class SineTest : public MeasureTest, public ::testing::WithParamInterface<SineCase> {};

TEST_P(SineTest, PeriodAndFrequencyTextsOnBothChannels) {
  const SineCase& c = GetParam();
  const auto sine = Sine(c.f, c.amplitude);
  // The right channel is silent here, so the count can come from the left one only. The
  // measurement below then gets the sine on both channels and must give both the same texts.
  EXPECT_EQ(ScanChannel(Stereo(sine, {}), kFrames, Channel::Left).crossings, c.crossings);
  Measure(Stereo(sine, sine));
  EXPECT_EQ(display.Label4, c.period);
  EXPECT_EQ(display.Label2, c.frequency);
  EXPECT_EQ(display.Label9, c.period);
  EXPECT_EQ(display.Label1, c.frequency);
}

// The period runs from the second crossing to the last, in whole frames. At 440 Hz these are
// frames 218 and 11890, so 11672 / 107 = 109.08 frames, which reads 440.03 Hz and not 440.00. 20
// Hz has four crossings, the fewest that are shown; 10 Hz has two and stays blank. The last case
// swings by 2000, below the threshold of 3217, and so shows "<<" although its 109 crossings would
// do.
INSTANTIATE_TEST_SUITE_P(Examples, SineTest,
                         ::testing::Values(SineCase{1500, 10000, 374, " 666.7 мкс", "1.5000 кГц"},
                                           SineCase{440, 10000, 109, " 2.273 мс", "440.03 Гц"},
                                           SineCase{50, 10000, 12, " 20.00 мс", "50.000 Гц"},
                                           SineCase{1000, 10000, 249, " 1.000 мс", "1000.00 Гц"},
                                           SineCase{20, 10000, 4, " 50.00 мс", "20.000 Гц"},
                                           SineCase{10, 10000, 2, "", ""},
                                           SineCase{12345, 8000, 1023, " 81.01 мкс", "12.345 кГц"},
                                           SineCase{440, 1000, 109, "<<", "<<"}));

TEST_F(MeasureTest, CrossingIndicesOfTheFirstExample) {
  const ChannelScan scan = ScanChannel(Stereo(Sine(1500, 10000), {}), kFrames, Channel::Left);
  // Crossings fall on multiples of 32: the first at 32, the second at 64, the last at 374 * 32 =
  // 11968. The period is (11968 - 64) / (374 - 2) = 32 frames.
  EXPECT_EQ(scan.second_crossing, 64);
  EXPECT_EQ(scan.last_crossing, 11968);
  Measure(Stereo(Sine(1500, 10000), {}));
  EXPECT_DOUBLE_EQ(state.RawPeriod, 32.0 / 48000);
}

TEST_F(MeasureTest, TheScanStopsAt1023CrossingsAlsoForTheExtremes) {
  auto sine = Sine(12345, 8000);
  sine[5000] = 32000;  // after the stop: not seen
  const ChannelScan scan = ScanChannel(Stereo(sine, {}), kFrames, Channel::Left);
  EXPECT_EQ(scan.crossings, 1023);
  // A period is about 3.888 frames, and 1023 of them end near frame 3977.7, so the last crossing
  // counted is at 3978.
  EXPECT_EQ(scan.last_crossing, 3978);
  // Had the scan for the extremes run on to frame 5000, the planted 32000 would have raised this
  // to about 40000.
  EXPECT_LE(scan.peak_to_peak, 16000);
}

// A crossing needs a negative previous sample p and a new sample x with 2x > p. It then latches,
// and only a falling sample arms the rule again; otherwise one slow rise through zero would count
// several times.
TEST_F(MeasureTest, CrossingRuleAndReArming) {
  struct Case {
    std::vector<std::int16_t> samples;
    int crossings;
  };
  const Case cases[] = {
      {{-100, -40}, 1},               // p < 0 and 2x > p
      {{-100, -60}, 0},               // the end is not closer to zero than the step is high
      {{0, 5}, 0},                    // p must be negative
      {{-100, 50, 60, -10, 40}, 2},   // the fall to -10 re-arms; -10 to 40 crosses again
      {{-100, -40, -41, -20}, 2},     // a one-unit fall re-arms
      {{-100, -40, -20, -10, 5}, 1},  // rising on: latched
      {{-20000, 20000, -20000, 20000, -20000, 20000}, 3},  // a square wave: once a period
  };
  for (const Case& c : cases) {
    // The frame count is the case's own length. With the silence that Stereo appends included,
    // {-100, -60} would gain a crossing on the step from -60 to 0.
    EXPECT_EQ(ScanChannel(Stereo(c.samples, {}), static_cast<int>(c.samples.size()), Channel::Left)
                  .crossings,
              c.crossings)
        << ::testing::PrintToString(c.samples);
  }
}

TEST_F(MeasureTest, PeriodWithFewerThanThreeCrossings) {
  // With a threshold of 0 a swing of 0 is not below it, so the blank text for too few crossings
  // can be seen. From position 1 on, "<<" takes its place.
  SetSensitivity(state, 0);
  // No crossing: RawPeriod 0, both texts empty (threshold 0) or "<<" (threshold above 0).
  Measure(Stereo({}, {}));
  EXPECT_EQ(state.RawPeriod, 0);
  EXPECT_EQ(display.Label4, "");
  EXPECT_EQ(display.Label2, "");
  SetSensitivity(state, 1);
  Measure(Stereo({}, {}));
  EXPECT_EQ(display.Label4, "<<");
  EXPECT_EQ(display.Label1, "<<");

  // A lone crossing is stored as the last one while the second stays 0, and the divisor is held at
  // 1, so the period is the frame index itself: 1 / 48000.
  std::vector<std::int16_t> one(kFrames, 100);
  one[0] = -100;  // a crossing at frame 1 only
  Measure(Stereo(one, {}));
  EXPECT_DOUBLE_EQ(state.RawPeriod, 1.0 / 48000);

  // At 10 Hz the crossings are at frames 4800 and 9600. The second goes into second_crossing and
  // leaves last_crossing at the first, hence (4800 - 9600) / 48000 = -0.1.
  Measure(Stereo(Sine(10, 10000), {}));  // two crossings: the first index minus the second
  EXPECT_DOUBLE_EQ(state.RawPeriod, -0.1);
}

// The divider is 2^8 = 256: 666.67 / 256 = 2.604 microseconds, and 1.5 kHz * 256 = 384 kHz.
// RawPeriod keeps the undivided value, which the calibration relies on.
TEST_F(MeasureTest, DividerDividesThePeriodButNotRawPeriod) {
  state.DividerOn = true;
  state.DividerExponent = 8;
  state.DividerValue = DividerValueFor(8);
  Measure(Stereo(Sine(1500, 10000), {}));
  EXPECT_EQ(display.Label4, " 2.604 мкс");
  EXPECT_EQ(display.Label2, "384.00 кГц");
  EXPECT_DOUBLE_EQ(state.RawPeriod, 1.0 / 1500);
}

TEST_F(MeasureTest, CorrectionScalesEveryPeriod) {
  // The coefficient a calibration gives when a measured 1 ms is declared to be 1001 Hz. It is
  // about 0.999001, so 1000 microseconds become 999.0.
  state.Correction = (1 / 1001.0) / 0.001;
  Measure(Stereo(Sine(1000, 10000), Sine(1000, 10000)));
  EXPECT_EQ(display.Label4, " 999.0 мкс");
  EXPECT_EQ(display.Label2, "1.0010 кГц");
  EXPECT_EQ(display.Label1, "1.0010 кГц");
}

TEST_F(MeasureTest, NegativePeriodsFallInTheLastBandWithTheFloor) {
  state.Correction = -1;
  Measure(Stereo(Sine(1000, 10000), {}));
  // The period is shown with its sign, -1000 microseconds being -1e9 picoseconds. Only the
  // frequency uses the floor, since it divides by the period.
  EXPECT_EQ(display.Label4, "-1000000000.0 пс");
  EXPECT_EQ(display.Label2.substr(0, 10), "1000000000");  // 1 / 1e-36 MHz
  // The suffix is seven bytes in UTF-8: one for the space and two for each of the three Cyrillic
  // letters.
  EXPECT_EQ(display.Label2.substr(display.Label2.size() - 7), " МГц");
}

TEST_F(MeasureTest, ChannelsDoNotInfluenceEachOther) {
  // The left channel ends on a rising step (latched); the right channel's first rise counts.
  std::vector<std::int16_t> left(kFrames, 0);
  left[kFrames - 2] = -100;
  left[kFrames - 1] = -40;
  std::vector<std::int16_t> right(kFrames, 0);
  right[0] = -100;
  right[1] = -40;
  EXPECT_EQ(ScanChannel(Stereo(left, right), kFrames, Channel::Left).crossings, 1);
  // The right channel rises on from -40 to 0 at frame 2, but is still latched from frame 1, so the
  // count stays 1.
  EXPECT_EQ(ScanChannel(Stereo(left, right), kFrames, Channel::Right).crossings, 1);
  // The right channel never writes RawPeriod.
  Measure(Stereo({}, Sine(1500, 10000)));
  EXPECT_EQ(state.RawPeriod, 0);
  EXPECT_EQ(display.Label9, " 666.7 мкс");
}

struct BandCase {
  double period_us;
  int period_decimals;
  const char* period_unit;
  const char* frequency_unit;
};

void PrintTo(const BandCase& c, std::ostream* os) {
  *os << c.period_us << " us";
}

class BandTest : public ::testing::TestWithParam<BandCase> {};

// The lower limit of a band belongs to it: 1000 microseconds still shows in milliseconds and
// 999.99 in microseconds. The last band has no lower limit and takes zero and negative periods
// too.
TEST_P(BandTest, ABoundaryGoesToTheLongerPeriods) {
  const DisplayBand& band = BandFor(GetParam().period_us);
  EXPECT_EQ(band.period_decimals, GetParam().period_decimals);
  EXPECT_STREQ(band.period_unit, GetParam().period_unit);
  EXPECT_STREQ(band.frequency_unit, GetParam().frequency_unit);
}

INSTANTIATE_TEST_SUITE_P(
    Boundaries, BandTest,
    ::testing::Values(BandCase{1e9, 2, "мс", "Гц"}, BandCase{10000, 2, "мс", "Гц"},
                      BandCase{9999.999, 3, "мс", "Гц"}, BandCase{1000, 3, "мс", "Гц"},
                      BandCase{999.99, 1, "мкс", "кГц"}, BandCase{100, 1, "мкс", "кГц"},
                      BandCase{99.99, 2, "мкс", "кГц"}, BandCase{10, 2, "мкс", "кГц"},
                      BandCase{9.99, 3, "мкс", "кГц"}, BandCase{1, 3, "мкс", "кГц"},
                      BandCase{0.999, 1, "нс", "МГц"}, BandCase{0.1, 1, "нс", "МГц"},
                      BandCase{0.0999, 2, "нс", "МГц"}, BandCase{0.01, 2, "нс", "МГц"},
                      BandCase{0.00999, 3, "нс", "МГц"}, BandCase{0.001, 3, "нс", "МГц"},
                      BandCase{0.000999, 1, "пс", "МГц"}, BandCase{0, 1, "пс", "МГц"},
                      BandCase{-5, 1, "пс", "МГц"}));

// The measurement as it was first written, frame by frame and one channel at a time: the
// reference that the faster scan must match text for text.
namespace reference {

// Counts in a first pass and takes the extremes in a second one over the frames up to the stop, so
// the sample of the 1023rd crossing still counts for the swing. With no frames the start values
// remain and the swing is -32768 - 32767 = -65535, which the faster scan must return as well.
ChannelScan Scan(const meters::StereoFrame* frames, int count, Channel channel) {
  auto sample = [&](int i) { return channel == Channel::Left ? frames[i].left : frames[i].right; };
  ChannelScan scan{0, 0, 0, 0};
  int end = count;
  bool latched = false;
  // Starting from the block's own first sample means frame 0 can't be a crossing: a negative x
  // never satisfies 2x > x.
  int previous = count > 0 ? sample(0) : 0;
  for (int i = 0; i < count; ++i) {
    const int x = sample(i);
    // The samples are widened to int, so 2 * x can't overflow at full scale.
    const bool candidate = previous < 0 && 2 * x > previous;
    if (candidate && !latched) {
      // Only the second crossing goes into second_crossing; the first and all from the third on
      // overwrite last_crossing. Two crossings therefore leave the pair in reverse order and give
      // a negative period.
      if (scan.crossings == 1) {
        scan.second_crossing = i;
      } else {
        scan.last_crossing = i;
      }
      if (++scan.crossings == 1023) {
        end = i + 1;
        break;
      }
    }
    // A candidate is always a rise, so it sets the latch at once. The latch holds through equal or
    // rising samples and drops at the first fall.
    latched = (latched || candidate) && !(x < previous);
    previous = x;
  }
  int minimum = 32767;
  int maximum = -32768;
  for (int i = 0; i < end; ++i) {
    minimum = std::min(minimum, static_cast<int>(sample(i)));
    maximum = std::max(maximum, static_cast<int>(sample(i)));
  }
  scan.peak_to_peak = maximum - minimum;
  return scan;
}

std::string Text(double value, int decimals, const char* unit, const ChannelScan& scan,
                 std::int32_t threshold) {
  std::string text = meters::FixedFormat(value, 6, decimals) + " " + unit;
  // The order matters: the threshold test comes second, so a weak signal shows "<<" even when it
  // has too few crossings. An empty block, with its negative swing, shows "<<" even at a threshold
  // of 0.
  if (scan.crossings < 4) text.clear();
  if (scan.peak_to_peak < threshold) text = "<<";
  return text;
}

double RawPeriod(const ChannelScan& scan, std::int32_t sample_rate) {
  // Holding n at 3 or more keeps the divisor n - 2 at 1 or more, so blocks with few crossings
  // never divide by zero.
  const int n = std::max(scan.crossings, 3);
  return static_cast<double>(scan.last_crossing - scan.second_crossing) / (n - 2) / sample_rate;
}

void Show(const FreqMeterState& state, const ChannelScan& scan, double raw_period,
          std::string& period_label, std::string& frequency_label) {
  // Correction and divider come before the choice of the band, so the units follow the shown value
  // and not the raw one. The bands expect microseconds.
  double p = raw_period * state.Correction;
  if (state.DividerOn) p /= state.DividerValue;
  p *= 1000000;
  const DisplayBand& band = BandFor(p);
  period_label = Text(p * band.period_multiplier, band.period_decimals, band.period_unit, scan,
                      state.Threshold);
  const double pf = p < 1e-36 ? 1e-36 : p;
  frequency_label = Text(1 / pf * band.frequency_multiplier, band.frequency_decimals,
                         band.frequency_unit, scan, state.Threshold);
}

void MeasureBlock(FreqMeterState& state, FreqDisplay& display, meters::SampleBlock block) {
  // The block's length is capped at 32767 before the cast to int, and a negative FramesPerBuffer
  // counts as no frames.
  const int count =
      std::max(0, std::min(state.FramesPerBuffer,
                           static_cast<int>(std::min<std::size_t>(block.size(), 32767))));
  const ChannelScan left = Scan(block.data(), count, Channel::Left);
  const ChannelScan right = Scan(block.data(), count, Channel::Right);
  state.RawPeriod = RawPeriod(left, state.SampleRate);
  Show(state, left, state.RawPeriod, display.Label4, display.Label2);
  Show(state, right, RawPeriod(right, state.SampleRate), display.Label9, display.Label1);
}

}  // namespace reference

// Blocks of every kind the scan treats differently: sines slow and fast, square and pulse
// trains, with and without noise; noise that stops a channel at 1023 crossings anywhere in the
// block; a channel whose 1023rd crossing is its highest sample; full-scale extremes where 2x
// leaves the 16-bit range; a unit or two around zero; short blocks and odd lengths.
std::vector<meters::StereoFrame> RandomBlock(std::mt19937& random, int frames) {
  std::uniform_real_distribution<double> unit(0, 1);
  std::normal_distribution<double> gauss(0, 1);
  std::vector<meters::StereoFrame> block(static_cast<std::size_t>(frames));
  for (int channel = 0; channel < 2; ++channel) {
    // From 10 to about 40000 units, so the loudest signals pass the 16-bit range and are clipped
    // by the clamp below.
    const double amplitude = std::pow(10, 1 + 3.6 * unit(random));
    const double cycles = std::pow(10, -3 + 3 * unit(random));  // per frame
    const double noise = unit(random) < 0.5 ? 0 : amplitude * std::pow(10, -3 + 3 * unit(random));
    const double phase = unit(random);
    const int start = static_cast<int>(unit(random) * frames);
    // Moves the start of the fixed pulse train by up to 63 frames, so its stop does not always
    // fall on the same frame.
    const int shift = static_cast<int>(unit(random) * 64);
    const std::function<double(int)> kinds[] = {
        [&](int i) { return amplitude * std::sin(2 * std::numbers::pi * (phase + cycles * i)); },
        [&](int i) { return std::fmod(phase + cycles * i, 1.0) < 0.5 ? amplitude : -amplitude; },
        [&](int i) {
          return std::fmod(phase + cycles * i, 1.0) < 0.05 ? amplitude : -amplitude / 4;
        },
        [&](int) { return (unit(random) * 2 - 1) * amplitude; },
        [&](int i) { return i < start ? 0 : (unit(random) * 2 - 1) * 32768; },
        [&](int i) { return (i % 2 == 0 ? -32768 : 32767) * (unit(random) < 0.9 ? 1 : 0.3); },
        [&](int) { return std::round(gauss(random) * 2); },
        [&](int i) { return ((i / 2) % 2 == 0 ? -1 : 1) * amplitude; },
        [&](int i) {
          const int j = i - shift;  // a rise every 2 frames; the 1023rd reaches the top
          return j < 0 ? 0 : j % 2 == 0 ? -20000 : j == 2045 ? 32767 : 10000;
        },
    };
    const auto& kind = kinds[static_cast<std::size_t>(unit(random) * std::size(kinds))];
    for (int i = 0; i < frames; ++i) {
      double v = kind(i);
      // A value already at the top gets no noise, which keeps the peak at the 1023rd crossing at
      // 32767.
      if (noise > 0 && v < 32767) v += noise * gauss(random);
      const auto sample = static_cast<std::int16_t>(std::clamp(std::round(v), -32768.0, 32767.0));
      (channel == 0 ? block[static_cast<std::size_t>(i)].left
                    : block[static_cast<std::size_t>(i)].right) = sample;
    }
  }
  return block;
}

TEST(MeasureSpeedUp, EveryTextAsTheFrameByFrameScanGivesIt) {
  std::mt19937 random(2024);
  std::uniform_int_distribution<int> sensitivity(0, 100);
  std::uniform_int_distribution<int> exponent(4, 16);
  const int rates[] = {48000, 96000, 192000};
  const int lengths[] = {0, 1, 2, 3, 8, 9, 10, 17, 100, 4001, 12000, 12000, 12000, 32767};
  for (int n = 0; n < 1500; ++n) {
    // The cycle of 14 lengths includes empty and very short blocks, odd lengths and 32767, the
    // most frames that are scanned.
    const int frames = lengths[static_cast<std::size_t>(n) % std::size(lengths)];
    const auto block = RandomBlock(random, frames);
    FreqMeterState state;
    state.SampleRate = rates[n % 3];
    // A FramesPerBuffer below, at or above the block's length.
    state.FramesPerBuffer = frames + (n % 5 == 0 ? -3 : n % 5 == 1 ? 5 : 0);
    state.Correction = n % 7 == 0 ? -1 : 1 + (n % 4) * 1e-4;
    state.DividerOn = n % 3 == 0;
    state.DividerValue = DividerValueFor(exponent(random));
    // Every other block uses a threshold of 0. Otherwise "<<" would often hide a difference in the
    // numbers.
    SetSensitivity(state, n % 2 == 0 ? 0 : sensitivity(random));
    FreqMeterState expected_state = state;
    FreqDisplay expected;
    reference::MeasureBlock(expected_state, expected, block);
    FreqDisplay display;
    MeasureBlock(state, display, block);
    const int count = std::max(0, std::min(state.FramesPerBuffer, frames));
    // The scans are compared first, so a failure names the channel and the field that differ
    // before the texts are looked at.
    for (Channel channel : {Channel::Left, Channel::Right}) {
      const ChannelScan want = reference::Scan(block.data(), count, channel);
      const ChannelScan got =
          ScanBlock(block, state.FramesPerBuffer)[channel == Channel::Left ? 0 : 1];
      ASSERT_EQ(
          std::tie(got.crossings, got.second_crossing, got.last_crossing, got.peak_to_peak),
          std::tie(want.crossings, want.second_crossing, want.last_crossing, want.peak_to_peak))
          << "block " << n << ", " << frames << " frames, channel " << static_cast<int>(channel);
    }
    // Compared exactly: the real code has to divide by the crossings and the rate so that it ends
    // on the same double.
    ASSERT_EQ(state.RawPeriod, expected_state.RawPeriod) << "block " << n;
    ASSERT_EQ(std::tie(display.Label4, display.Label2, display.Label9, display.Label1),
              std::tie(expected.Label4, expected.Label2, expected.Label9, expected.Label1))
        << "block " << n;
  }
}

TEST(Controls, SensitivityAndDividerValues) {
  FreqMeterState state;
  // The values fit 321.68 units a step, rounded: position 10 gives 3216.8, hence 3217.
  const std::pair<int, int> thresholds[] = {
      {0, 0}, {1, 322}, {10, 3217}, {50, 16084}, {100, 32168}};
  for (auto [position, threshold] : thresholds) {
    SetSensitivity(state, position);
    EXPECT_EQ(state.Sensitivity, position);
    EXPECT_EQ(state.Threshold, threshold) << position;
  }
  for (int n = 4; n <= 16; ++n) EXPECT_EQ(DividerValueFor(n), 1 << n);
}

}  // namespace
}  // namespace hertzo
