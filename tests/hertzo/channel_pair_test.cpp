// The two channels together: their ratio, and for one frequency on both the phase and the time
// between their rising crossings, read back for known offsets (0, a quarter period, near and at
// half a period either way, with a calibration coefficient and the divider) and within their
// uncertainty as often as it says over many noise seeds, by either method; "—" where the
// frequencies differ or a channel has none; and the card's clock error measured against a
// reference on either channel of a source whose clock runs fast.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/audio/sim_devices.h"
#include "hertzo/core/precise.h"
#include "hertzo/core/precise_text.h"

namespace hertzo {
namespace {

constexpr int kFrames = 12000;
constexpr double kPi = std::numbers::pi;

FreqMeterState StateAt(int rate) {
  FreqMeterState state;
  state.SampleRate = rate;
  state.FramesPerBuffer = kFrames;
  state.Correction = 1;
  state.Threshold = 3217;
  return state;
}

struct Tones {
  double left = 1000;
  double right = 1000;
  double phase = 0;  // degrees, the right ahead of the left
  double noise = 3;  // rms, each channel its own
  double right_amplitude = 10000;
  unsigned seed = 7;  // of the noise
  double start = 0;   // the tones' cycles at the first frame
};

// Back-to-back blocks of the tones until a gate ends; its reading.
PreciseReading GateOf(const Tones& tones, const FreqMeterState& state, GateTime gate) {
  PreciseMeter meter;
  meter.SetGate(gate);
  std::mt19937 random(tones.seed);
  std::normal_distribution<double> gauss(0, tones.noise);
  std::vector<meters::StereoFrame> block(kFrames);
  const auto sample = [](double v) {
    return static_cast<std::int16_t>(std::clamp(std::round(v), -32768.0, 32767.0));
  };
  for (long b = 0; b < 100; ++b) {
    for (long i = 0; i < kFrames; ++i) {
      const auto n = static_cast<double>(b * kFrames + i);
      const double left = tones.left * n / state.SampleRate + tones.start;
      const double right = tones.right * n / state.SampleRate + tones.start;
      block[i].left = sample(10000 * std::sin(2 * kPi * (left - std::floor(left))) + gauss(random));
      block[i].right =
          sample(tones.right_amplitude *
                     std::sin(2 * kPi * (right - std::floor(right)) + tones.phase * kPi / 180) +
                 gauss(random));
    }
    if (meter.MeasureBlock(state, block)) return meter.Reading(state);
  }
  ADD_FAILURE() << "no gate ended";
  return {};
}

// a - b, brought into (-span/2, span/2].
double Wrapped(double a, double b, double span) {
  const double d = a - b;
  return d - span * std::round(d / span);
}

struct PhaseCase {
  double f;
  int rate;
  double phase;  // degrees
  double noise;
  GateTime gate;
};

void PrintTo(const PhaseCase& c, std::ostream* os) {
  *os << c.phase << " degrees at " << c.f << " Hz, " << c.rate << " Hz, noise " << c.noise;
}

// The phase and the time are read back within their uncertainty, at every frequency and offset;
// within a hundredth of a degree at this noise, and the two agree as -phase / 360 periods. At
// ±179.999 degrees the blocks of a gate fall on both sides of ±180, and their mean stays there.
TEST(ChannelPair, KnownPhaseOffsetsAreReadBack) {
  const PhaseCase cases[] = {
      {1000, 48000, 0, 3, GateTime::kBlock},
      {1000, 48000, 30, 3, GateTime::kOneSecond},
      {1234.5, 96000, -90, 3, GateTime::kBlock},
      {50, 192000, 120, 10, GateTime::kBlock},
      {15000, 48000, -45, 3, GateTime::kBlock},
      {440, 48000, 179.5, 3, GateTime::kOneSecond},
      {440, 48000, -179.5, 3, GateTime::kOneSecond},
      {1000, 48000, 180, 3, GateTime::kBlock},
      {1000, 48000, 179.999, 30, GateTime::kOneSecond},
      {1000, 48000, -179.999, 30, GateTime::kOneSecond},
  };
  for (const PhaseCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c));
    const PreciseReading r = GateOf({.left = c.f, .right = c.f, .phase = c.phase, .noise = c.noise},
                                    StateAt(c.rate), c.gate);
    const ChannelPair& pair = r.pair;
    ASSERT_TRUE(pair.has_ratio && pair.same_frequency && pair.has_phase);
    EXPECT_NEAR(pair.ratio, 1, 4 * pair.ratio_uncertainty_ppm * 1e-6);
    EXPECT_GT(pair.phase_degrees, -180);
    EXPECT_LE(pair.phase_degrees, 180);
    EXPECT_LT(std::abs(Wrapped(pair.phase_degrees, c.phase, 360)), 4 * pair.phase_sd)
        << pair.phase_degrees << " ± " << pair.phase_sd;
    EXPECT_LT(pair.phase_sd, c.f > 10000 ? 0.05 : 0.01);
    EXPECT_NEAR(pair.delay, -pair.phase_degrees / 360 / c.f, 1e-5 * std::abs(pair.delay) + 1e-12);
    EXPECT_NEAR(pair.delay_sd, pair.phase_sd / 360 / c.f, 0.05 * pair.delay_sd);
  }
}

struct CoverageCase {
  double f;
  double noise;
  GateTime gate;
  PreciseMethod method;  // that reads both channels
};

void PrintTo(const CoverageCase& c, std::ostream* os) {
  *os << c.f << " Hz in noise " << c.noise << (c.gate == GateTime::kBlock ? ", a block" : ", 1 s");
}

// Over gates of 200 noise seeds and starting phases, the phase and the delay fall within their
// stated uncertainty as often as a standard uncertainty should: about two in three within one,
// nineteen in twenty or more within three. Both by the sine fit and by the crossings, to which
// noise above a twentieth of the amplitude sends the estimate, in a block and in a gate of
// blocks joined up: a crossings estimate's level, halfway between the extremes, moves with the
// noise on them, and all the block's crossing times with it.
TEST(ChannelPair, ThePhasesUncertaintyCoversItsErrorAtAnyNoise) {
  const CoverageCase cases[] = {
      {1000, 100, GateTime::kBlock, PreciseMethod::kSineFit},
      {1000, 1500, GateTime::kBlock, PreciseMethod::kCrossings},
      {50, 1500, GateTime::kBlock, PreciseMethod::kCrossings},
      {1000, 1500, GateTime::kOneSecond, PreciseMethod::kCrossings},
  };
  constexpr double kPhase = -90;
  constexpr int kGates = 200;
  for (const CoverageCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c));
    std::mt19937 starts(11);
    std::uniform_real_distribution<double> start(0, 1);
    int within1 = 0, within3 = 0, delay_within1 = 0, delay_within3 = 0;
    for (int g = 0; g < kGates; ++g) {
      const PreciseReading r = GateOf({.left = c.f,
                                       .right = c.f,
                                       .phase = kPhase,
                                       .noise = c.noise,
                                       .seed = static_cast<unsigned>(100 + g),
                                       .start = start(starts)},
                                      StateAt(48000), c.gate);
      ASSERT_EQ(r.channels[0].method, c.method) << g;
      ASSERT_EQ(r.channels[1].method, c.method) << g;
      ASSERT_TRUE(r.pair.same_frequency && r.pair.has_phase) << g;
      const double z = Wrapped(r.pair.phase_degrees, kPhase, 360) / r.pair.phase_sd;
      const double delay_z = (r.pair.delay - (-kPhase / 360 / c.f)) / r.pair.delay_sd;
      within1 += std::abs(z) <= 1;
      within3 += std::abs(z) <= 3;
      delay_within1 += std::abs(delay_z) <= 1;
      delay_within3 += std::abs(delay_z) <= 3;
    }
    const std::string counts = "phase " + std::to_string(within1) + ", " + std::to_string(within3) +
                               "; delay " + std::to_string(delay_within1) + ", " +
                               std::to_string(delay_within3) + " of " + std::to_string(kGates);
    SCOPED_TRACE(counts);
    for (const int count : {within1, delay_within1}) {
      EXPECT_GE(count, 0.55 * kGates);
      EXPECT_LE(count, 0.8 * kGates);
    }
    EXPECT_GE(within3, 0.95 * kGates);
    EXPECT_GE(delay_within3, 0.95 * kGates);
  }
}

// The signal source's ph2 puts the right channel that far ahead of the left, as the pair reads it.
TEST(ChannelPair, TheSignalSourcesPhaseKeyIsTheRightsLead) {
  for (const double phase : {30.0, -120.0}) {
    SCOPED_TRACE(phase);
    meters::SimSignal signal("f1=1000,f2=1000,noise=3,ph2=" + std::to_string(phase));
    signal.Start(48000);
    PreciseMeter meter;
    std::vector<meters::StereoFrame> block(kFrames);
    signal.Fill(block.data(), block.size());
    ASSERT_TRUE(meter.MeasureBlock(StateAt(48000), block));
    const ChannelPair pair = meter.Reading(StateAt(48000)).pair;
    ASSERT_TRUE(pair.has_phase);
    EXPECT_NEAR(pair.phase_degrees, phase, 0.01);
  }
}

// The ratio and the phase are of the inputs, whatever the coefficient and the divider; the time
// is in the coefficient's seconds. And the texts.
TEST(ChannelPair, TheCoefficientScalesTheTimeAlone) {
  const Tones tones{.left = 1000, .right = 1000, .phase = 30};
  const PreciseReading plain = GateOf(tones, StateAt(48000), GateTime::kBlock);
  FreqMeterState state = StateAt(48000);
  state.Correction = 0.5;
  state.DividerOn = true;
  state.DividerValue = 256;
  const PreciseReading scaled = GateOf(tones, state, GateTime::kBlock);
  EXPECT_DOUBLE_EQ(scaled.pair.ratio, plain.pair.ratio);
  EXPECT_DOUBLE_EQ(scaled.pair.phase_degrees, plain.pair.phase_degrees);
  EXPECT_DOUBLE_EQ(scaled.pair.delay, plain.pair.delay * 0.5);
  EXPECT_DOUBLE_EQ(scaled.pair.delay_sd, plain.pair.delay_sd * 0.5);

  EXPECT_EQ(PhaseText(plain.pair).substr(0, 6), "+30.00");
  EXPECT_EQ(PhaseText(plain.pair).substr(PhaseText(plain.pair).size() - 2), "°");
  const std::string delay = DelayText(plain.pair);
  EXPECT_EQ(delay.substr(0, 8), "\u221283.33") << delay;  // -1/12 ms, the true minus
  EXPECT_EQ(delay.substr(delay.size() - 7), " мкс") << delay;
  // About 0 the prefix follows the uncertainty, so that the time keeps its digits.
  ChannelPair zero = plain.pair;
  zero.delay = 2e-12;
  zero.delay_sd = 3e-9;
  EXPECT_EQ(DelayText(zero), "+0.0 ± 3.0 нс");
  zero.ratio = 1500 / 440.0;
  zero.ratio_uncertainty_ppm = 0.12;
  EXPECT_EQ(RatioText(zero), "3.40909091 ± 0.00000041");
  EXPECT_EQ(MeasuredClockText({-20.04, 0.31, true}), "\u221220.04 ± 0.31 ppm");
}

// Frequencies apart, even by 10 ppm, have a ratio but no phase; a channel without a period or
// below the sensitivity has no ratio either.
TEST(ChannelPair, OtherFrequenciesHaveNoPhase) {
  struct Case {
    Tones tones;
    GateTime gate;
    bool ratio;
  };
  const Case cases[] = {
      {{.left = 1500, .right = 440}, GateTime::kBlock, true},
      {{.left = 1000, .right = 1000.5}, GateTime::kBlock, true},
      {{.left = 1000, .right = 1000.01}, GateTime::kOneSecond, true},
      {{.left = 1000, .right = 1000, .right_amplitude = 0}, GateTime::kBlock, false},
      {{.left = 1000, .right = 1000, .right_amplitude = 1000}, GateTime::kBlock, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tones.right) + " Hz of " +
                 std::to_string(c.tones.right_amplitude));
    const PreciseReading r = GateOf(c.tones, StateAt(48000), c.gate);
    EXPECT_EQ(r.pair.has_ratio, c.ratio);
    EXPECT_FALSE(r.pair.same_frequency);
    EXPECT_EQ(PhaseText(r.pair), "—");
    EXPECT_EQ(DelayText(r.pair), "—");
    if (c.ratio) {
      EXPECT_NEAR(r.pair.ratio, c.tones.left / c.tones.right,
                  4 * r.pair.ratio_uncertainty_ppm * 1e-6 * r.pair.ratio);
    } else {
      EXPECT_EQ(RatioText(r.pair), "—");
    }
  }
}

// The source's clock runs 20 ppm fast; the last calibration says 37. Against the tone it plays
// on either channel, also through the divider, the clock error reads 20 ppm, whatever the
// coefficient. A reference far from what the channel reads is not a clock error; no reference
// or no period is no reading.
TEST(ChannelPair, TheClockErrorIsMeasuredAgainstAReference) {
  struct Case {
    ClockReference reference;
    bool divider;
  };
  const Case cases[] = {{{1000, 0}, false}, {{440, 1}, false}, {{256000, 0}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference.frequency);
    meters::SimSignal signal("f1=1000,f2=440,ppm=20,noise=10");
    signal.Start(48000);
    FreqMeterState state = StateAt(48000);
    state.Correction = 1 / (1 + 37e-6);
    state.DividerOn = c.divider;
    state.DividerValue = 256;
    PreciseMeter meter;
    meter.SetGate(GateTime::kOneSecond);
    std::vector<meters::StereoFrame> block(kFrames);
    for (int b = 0; b < 4; ++b) {
      signal.Fill(block.data(), block.size());
      meter.MeasureBlock(state, block);
    }
    PreciseReading r = meter.Reading(state);
    ASSERT_EQ(r.count, 1);
    EXPECT_NEAR(r.clock_error_ppm, 37, 1e-6);  // the calibration's, as before
    const std::optional<MeasuredClock> clock = MeasureClockError(r, state, c.reference);
    ASSERT_TRUE(clock);
    EXPECT_TRUE(clock->matches);
    EXPECT_NEAR(clock->ppm, 20, std::max(3 * clock->uncertainty_ppm, 1e-4));
    EXPECT_LT(clock->uncertainty_ppm, 0.05);
    EXPECT_GT(clock->uncertainty_ppm, 0);
    EXPECT_EQ(MeasuredClockText(*clock).substr(0, 1), "+") << MeasuredClockText(*clock);

    ClockReference far = c.reference;
    far.frequency *= 1.1;
    EXPECT_FALSE(MeasureClockError(r, state, far)->matches);
    EXPECT_FALSE(MeasureClockError(r, state, {0, c.reference.channel}));
    state.Threshold = 30000;  // the channel below the sensitivity
    EXPECT_FALSE(MeasureClockError(r, state, c.reference));
    state.Threshold = 0;
    r.channels[c.reference.channel].valid = false;
    EXPECT_FALSE(MeasureClockError(r, state, c.reference));
  }
}

}  // namespace
}  // namespace hertzo
