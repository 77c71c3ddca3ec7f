// The precise measurement's accuracy on the simulated jig with seeded noise, 40 dB below the
// smaller channel: the median of five settled readings against the component in the clamps,
// on a perfect card and on one whose right input has its own gain and delay and whose
// terminals have a stray capacitance, there after a short and an open calibration. Each
// failure shows the peak-to-peak reading of the same blocks beside the precise one.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/format.h"
#include "ommix/core/analyze.h"
#include "ommix/core/calibration.h"
#include "ommix/core/calibration_run.h"
#include "ommix/core/equivalents.h"
#include "tests/ommix/jig_helpers.h"

namespace ommix {
namespace {

using testing::BlockOf;
using testing::Component;
using testing::Divider;
using testing::kAmplitude;
using testing::Keys;
using testing::kRate;
using testing::Tone;

constexpr int kSettleBlocks = 2;  // the jig's delay and the circuit's own transient
constexpr int kReadings = 5;

double RefOhm(MeasureMode mode) {
  switch (mode) {
    case MeasureMode::RxHigh:
      return 0;
    case MeasureMode::CxHigh:
      return 10;
    default:
      return 1000;
  }
}

// The state of the meter in `mode` as the operator's switch leaves it.
void SetMode(MeterState& state, MeasureMode mode, double f) {
  state.Mode = mode;
  state.RefResistance = RefOhm(mode) / 1000;
  state.InputResistance = testing::kRin / 1000;
  state.TestFrequency = static_cast<std::int32_t>(f);
}

// The card: the jig's keys of its inputs' imperfections, its stray capacitance across the
// terminals, and its calibrations.
struct Card {
  std::string keys;
  double cpar = 0;
  Calibration calibration;
  FrequencyCalibration frequency;
  double u2_gain = 1;  // the peak-to-peak meter's own calibration
};

struct Outcome {
  std::vector<double> values, esr, d;
  std::vector<double> uncertainty, sigma;  // of each value, and of each ESR
  std::vector<double> calibration;         // the part of each value's uncertainty that the
                                           // calibration leaves
  std::string peak;                        // the peak-to-peak texts of the last block
  unsigned notes = 0;                      // the CalibrationNote bits of the last reading
  PreciseReading last;
};

// Five settled blocks of the component at f Hz through the jig.
Outcome MeasureAt(const Component& x, MeasureMode mode, double f, const Card& card,
                  double coil_ohms = 0, double fixed_noise = -1) {
  const double ref = RefOhm(mode);
  const double smaller = kAmplitude * std::min(1.0, std::abs(Divider(x, ref, f)));
  const double noise = fixed_noise >= 0 ? fixed_noise : smaller / std::sqrt(2.0) / 100;
  char extra[64];
  std::snprintf(extra, sizeof extra, "noise=%.17g", noise);
  const std::string keys = Keys(x, ref, card.keys.empty() ? extra : card.keys + "," + extra);
  const auto recorded = meters::RunJig(keys, kRate, Tone(f, kSettleBlocks + kReadings));

  MeterState state;
  SetMode(state, mode, f);
  state.U2Gain = card.u2_gain;
  state.LastResistance = coil_ohms;
  MeterDisplay display;
  PreciseMeter meter;
  meter.set_calibration(card.calibration);
  meter.set_frequency_calibration(card.frequency);
  Outcome out;
  for (int b = kSettleBlocks; b < kSettleBlocks + kReadings; ++b) {
    state.LSettleCount = 6;  // the peak-to-peak L shows from the seventh block
    AnalyzeBlock(state, display, BlockOf(recorded, b));
    meter.Measure(state, display, BlockOf(recorded, b), static_cast<std::int32_t>(f), true);
    const PreciseReading& r = meter.reading();
    EXPECT_TRUE(r.valid) << keys;
    out.values.push_back(r.value);
    out.esr.push_back(r.esr);
    out.d.push_back(r.dissipation);
    out.uncertainty.push_back(r.uncertainty);
    out.sigma.push_back(r.sigma);
    out.calibration.push_back(r.calibration_uncertainty);
    out.notes = r.calibration_notes;
    out.last = r;
  }
  out.peak = display.Label9.text + display.Label12.text;
  return out;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Case {
  MeasureMode mode;
  Component x;
  double f;  // 0: the mode's own frequency
  double tolerance;
};

// The frequency the meter settles at: 200 Hz for resistance, 30 Hz in CxHigh, and in CxLow
// where its retune puts the capacitor.
double FrequencyOf(const Case& c) {
  if (c.f > 0) return c.f;
  if (c.mode == MeasureMode::CxHigh) return 30;
  if (c.mode != MeasureMode::CxLow) return 200;
  MeterState state;
  SetMode(state, c.mode, 4000);
  state.CapFarads = c.x.c;
  TuneCapFrequency(state);
  return state.TestFrequency;
}

// How far the median of the readings may stray by the noise alone: three of its standard
// deviations, from the deviation that the readings give themselves.
double NoiseBound(const std::vector<double>& deviations) {
  return 3 * 1.25 * Median(deviations) / std::sqrt(double{kReadings});
}

void CheckCase(const Case& c, const Card& card) {
  const double f = FrequencyOf(c);
  const bool coil = c.mode == MeasureMode::LxReactive;
  // The peak-to-peak coil resistance comes from its resistive half at 200 Hz.
  double coil_ohms = 0;
  if (coil) {
    const Outcome half = MeasureAt(c.x, MeasureMode::RxLow, 200, card);
    coil_ohms = std::stod(half.peak) * (half.peak.find("кОм") != std::string::npos ? 1000 : 1);
  }
  const Outcome out = MeasureAt(c.x, c.mode, f, card, coil_ohms);
  const double expected = coil                                                            ? c.x.l
                          : c.mode == MeasureMode::CxLow || c.mode == MeasureMode::CxHigh ? c.x.c
                                                                                          : c.x.r;
  const double value = Median(out.values);
  const double noise = NoiseBound(out.uncertainty) / expected;
  const std::string what = Keys(c.x, RefOhm(c.mode), card.keys) + " at " +
                           meters::FixedFormat(f, 0, 0) + " Hz: precise " +
                           meters::FixedFormat(value / expected, 0, 6) + " of the value (noise " +
                           meters::FixedFormat(noise, 0, 6) + "), peak-to-peak shows" + out.peak;
  // Where the noise itself allows no closer reading (a component that changes the divider by
  // a few percent), the bound is what the noise allows.
  EXPECT_NEAR(value / expected, 1, std::max(c.tolerance, noise)) << what;
  // The readings' own uncertainty is honest: the median lies within four times it (or within
  // the jig's rounding, 1e-4, where there is next to no noise).
  EXPECT_NEAR(value / expected, 1, std::max(4.0 / 3 * noise, 1e-4)) << "uncertainty, " << what;
  if (coil && 2 * std::numbers::pi * f * c.x.l / c.x.r < 50) {
    const double esr_noise = NoiseBound(out.sigma) / c.x.r;
    EXPECT_NEAR(Median(out.esr) / c.x.r, 1, std::max(0.02, esr_noise))
        << "winding resistance (noise " << esr_noise << "), " << what;
  }
  if (c.x.c > 0 && c.x.r == 0) {
    EXPECT_LT(std::fabs(Median(out.d)), 0.001) << "D, " << what;
  }
}

const Case kCases[] = {
    {MeasureMode::RxLow, {100}, 0, 0.001},
    {MeasureMode::RxLow, {1e3}, 0, 0.001},
    {MeasureMode::RxLow, {10e3}, 0, 0.001},
    {MeasureMode::RxLow, {100e3}, 0, 0.001},
    {MeasureMode::RxHigh, {1e6}, 0, 0.001},
    {MeasureMode::RxHigh, {4.7e6}, 0, 0.001},
    {MeasureMode::CxLow, {0, 0, 100e-12}, 0, 0.001},
    {MeasureMode::CxLow, {0, 0, 1e-9}, 0, 0.001},
    {MeasureMode::CxLow, {0, 0, 100e-9}, 0, 0.001},
    {MeasureMode::CxLow, {0, 0, 4.7e-6}, 0, 0.001},
    {MeasureMode::CxHigh, {0, 0, 10e-6}, 0, 0.001},
    {MeasureMode::CxHigh, {0, 0, 1000e-6}, 0, 0.001},
    {MeasureMode::LxReactive, {10, 10e-3}, 1000, 0.005},
    {MeasureMode::LxReactive, {50, 100e-3}, 1000, 0.005},
    {MeasureMode::LxReactive, {200, 1}, 1000, 0.005},
    {MeasureMode::LxReactive, {5, 1e-3}, 20000, 0.005},
    {MeasureMode::LxReactive, {50, 100e-3}, 20000, 0.005},
    {MeasureMode::LxReactive, {200, 1}, 20000, 0.005},
};

TEST(PreciseAccuracy, MedianOfFiveReadingsOnAPerfectCard) {
  for (const Case& c : kCases) CheckCase(c, Card{});
}

// Measures a standard on the jig of `keys` through the reference of `mode`, as the live
// calibration does: the multitone played, half a second let pass, then its windows.
FrequencyCalibration Calibrate(Standard standard, MeasureMode mode, const std::string& keys,
                               const FrequencyCalibration& base, double load_ohms = 0,
                               double load_tolerance = 1e-4) {
  const std::vector<std::int32_t> grid = CalibrationGrid({30, 200, 1000, 4000, 20000});
  const std::vector<std::int16_t> period = MultitonePeriod(grid, kRate, kAmplitude);
  const std::int64_t skip = kRate / 2;
  auto run = std::make_unique<MultitoneRun>(grid, kRate, MultitoneRun::kWindows, skip);
  const int blocks =
      static_cast<int>((skip + MultitoneRun::kWindows * kRate) / testing::kBlock) + 2;
  std::vector<meters::StereoFrame> played(static_cast<std::size_t>(blocks) * testing::kBlock);
  for (std::size_t i = 0; i < played.size(); ++i) played[i] = {period[i % period.size()], 0};
  const auto recorded = meters::RunJig(keys, kRate, played);
  for (int b = 0; b < blocks && !run->done(); ++b) run->Add(BlockOf(recorded, b));
  EXPECT_TRUE(run->done()) << keys;
  MeterState state;
  SetMode(state, mode, 1000);
  const CalibrationStep step(standard, SlotOf(mode), std::move(run), ShuntOhm(state), "", kRate,
                             load_ohms, load_tolerance);
  return step.Result(base, {});
}

// Open and short through every reference, and a load where `load` says so.
FrequencyCalibration CalibrateAll(const std::string& keys, double cpar, bool load) {
  FrequencyCalibration c;
  for (const MeasureMode mode : {MeasureMode::RxLow, MeasureMode::CxHigh, MeasureMode::RxHigh}) {
    const double ref = RefOhm(mode);
    // The leads apart: a capacitor of 1e-18 F is no connection at all.
    c = Calibrate(Standard::kOpen, mode, Keys({0, 0, 1e-18, cpar}, ref, keys), c);
    c = Calibrate(Standard::kShort, mode, Keys({0, 0, 0, cpar}, ref, keys), c);
    if (load) {
      const double r = mode == MeasureMode::RxHigh   ? 100e3
                       : mode == MeasureMode::CxHigh ? 10
                                                     : 1000;
      c = Calibrate(Standard::kLoad, mode, Keys({r, 0, 0, cpar}, ref, keys), c, r);
    }
  }
  return c;
}

TEST(PreciseAccuracy, MedianOfFiveReadingsAfterAShortAndAnOpenCalibration) {
  Card card;
  card.keys = "gain2=1.07,delay2=15u";
  card.cpar = 3e-12;
  card.frequency = CalibrateAll(card.keys + ",noise=2", card.cpar, false);
  // The peak-to-peak meter's own calibration with the leads joined.
  {
    const auto recorded =
        meters::RunJig(Keys({0, 0, 0, card.cpar}, 1000, card.keys), kRate, Tone(200, 3));
    MeterState state;
    SetMode(state, MeasureMode::RxLow, 200);
    state.Mode = MeasureMode::CalibrateU2;
    state.U2Gain = 1;
    MeterDisplay display;
    AnalyzeBlock(state, display, BlockOf(recorded, 2));
    card.u2_gain = state.U2Gain;
  }
  for (Case c : kCases) {
    c.x.cpar = card.cpar;
    CheckCase(c, card);
  }
}

// The jig's typical card: both inputs AC-coupled through capacitors that differ by 5 %, input
// resistances and capacitances that differ, anti-alias filters 5 % apart, crosstalk at -90 dB,
// an output of 75 Ohm behind 100 uF and 3 pF across the clamps.
constexpr const char kTypical[] = "card=typical";
constexpr double kClampStray = 3e-12;
// -90 dBFS of noise: a good card's own floor.
constexpr double kFloorNoise = 32768 * 3.1622776601683795e-5 / 1.4142135623730951;

struct RealCase {
  MeasureMode mode;
  Component x;
  double f;          // 0: the mode's own frequency
  double tolerance;  // of the value, relative
};

double TruthOf(const RealCase& c) {
  return c.mode == MeasureMode::LxReactive                               ? c.x.l
         : c.mode == MeasureMode::CxLow || c.mode == MeasureMode::CxHigh ? c.x.c
                                                                         : c.x.r;
}

// The median of five readings on `card` against the truth, and how far it may be off: by the
// noise alone (three deviations of the median), and in all (the calibration's part added).
struct Verdict {
  double error = 0;        // relative
  double noise_bound = 0;  // relative, three deviations of the median by the noise
  double sigma = 0;        // relative, one deviation of the median in all
  double esr = 0, d = 0;   // medians
  double esr_bound = 0;    // ohm, three deviations of the median ESR
  std::string what;
};

Verdict Judge(const RealCase& c, const Card& card, double noise) {
  const double f = FrequencyOf({c.mode, c.x, c.f, c.tolerance});
  Component x = c.x;
  x.cpar = kClampStray;
  const Outcome out = MeasureAt(x, c.mode, f, card, 0, noise);
  Verdict v;
  const double truth = TruthOf(c);
  v.error = Median(out.values) / truth - 1;
  std::vector<double> noise_part;
  for (std::size_t i = 0; i < out.uncertainty.size(); ++i) {
    noise_part.push_back(std::sqrt(std::max(
        0.0, out.uncertainty[i] * out.uncertainty[i] - out.calibration[i] * out.calibration[i])));
  }
  v.noise_bound = NoiseBound(noise_part) / truth;
  v.sigma = std::hypot(v.noise_bound / 3, Median(out.calibration) / truth);
  v.esr = Median(out.esr);
  v.d = Median(out.d);
  v.esr_bound = 3 * 1.25 * Median(out.sigma) / std::sqrt(double{kReadings});
  v.what = Keys(x, RefOhm(c.mode), card.keys) + " at " + meters::FixedFormat(f, 0, 0) +
           " Hz: off by " + meters::FixedFormat(v.error * 100, 0, 4) + " % (sigma " +
           meters::FixedFormat(v.sigma * 100, 0, 4) + " %, noise bound " +
           meters::FixedFormat(v.noise_bound * 100, 0, 4) + " %)";
  return v;
}

const RealCase kRealCases[] = {
    {MeasureMode::RxLow, {10}, 0, 0.001},
    {MeasureMode::RxLow, {100}, 0, 0.001},
    {MeasureMode::RxLow, {4.7e3}, 0, 0.001},
    {MeasureMode::RxLow, {100e3}, 0, 0.001},
    {MeasureMode::RxHigh, {220e3}, 0, 0.001},
    {MeasureMode::RxHigh, {1e6}, 0, 0.001},
    {MeasureMode::RxHigh, {4.7e6}, 0, 0.001},
    {MeasureMode::CxLow, {0, 0, 100e-12}, 0, 0.002},
    {MeasureMode::CxLow, {0, 0, 1e-9}, 0, 0.002},
    {MeasureMode::CxLow, {0, 0, 100e-9}, 0, 0.002},
    {MeasureMode::CxLow, {0, 0, 4.7e-6}, 0, 0.002},
    {MeasureMode::CxHigh, {0.5, 0, 100e-6}, 0, 0.002},
    {MeasureMode::CxHigh, {0, 0, 1000e-6}, 0, 0.002},
    {MeasureMode::LxReactive, {0, 1e-3}, 20000, 0.005},
    {MeasureMode::LxReactive, {5, 10e-3}, 1000, 0.005},
    {MeasureMode::LxReactive, {50, 100e-3}, 1000, 0.005},
    {MeasureMode::LxReactive, {200, 1}, 1000, 0.005},
};

TEST(PreciseAccuracy, OnATypicalCardAfterOpenShortAndLoad) {
  Card card;
  card.keys = kTypical;
  // The typed input resistance stays the design's 47 kOhm: the load finds the card's own.
  Card calibrated = card;
  calibrated.frequency = CalibrateAll(
      std::string(kTypical) + ",noise=" + std::to_string(kFloorNoise), kClampStray, true);
  for (const double noise : {kFloorNoise, -1.0}) {
    for (const RealCase& c : kRealCases) {
      const Verdict before = Judge(c, card, noise);
      const Verdict after = Judge(c, calibrated, noise);
      const std::string what = after.what + "; before the calibration " +
                               meters::FixedFormat(before.error * 100, 0, 4) + " %";
      EXPECT_LT(std::fabs(after.error), std::max(c.tolerance, after.noise_bound)) << what;
      EXPECT_LT(std::fabs(after.error), 3 * after.sigma) << "uncertainty, " << what;
      // The losses: D and 1/Q below 0.0005 where the noise allows, the ESR within 5 %.
      const double f = FrequencyOf({c.mode, c.x, c.f, c.tolerance});
      const double w = 2 * std::numbers::pi * f;
      const double x = c.x.c > 0 ? 1 / (w * c.x.c) : w * c.x.l;
      const std::string losses = " (ESR " + meters::FixedFormat(after.esr, 0, 5) + " ohm, bound " +
                                 meters::FixedFormat(after.esr_bound, 0, 5) + "), " + what;
      if (c.x.r == 0) {
        EXPECT_LT(std::fabs(after.esr) / x, std::max(5e-4, after.esr_bound / x))
            << "D or 1/Q" << losses;
      } else if (c.x.c > 0) {
        EXPECT_LT(std::fabs(after.esr / c.x.r - 1), std::max(0.05, after.esr_bound / c.x.r))
            << "ESR" << losses;
      }
    }
  }
}

// After the open and the short alone the typed shunt sets the scale: on the typical card, whose
// input is not the typed 47 kOhm, 1 kOhm reads about 2 % off. The reading says that the load is
// missing and its uncertainty takes in the typed shunt's tolerance; the load takes both away.
TEST(PreciseAccuracy, WithoutTheLoadAReadingSaysSoAndItsUncertaintyCoversTheTypedShunt) {
  const std::string keys = std::string(kTypical) + ",noise=" + std::to_string(kFloorNoise);
  Card card;
  card.keys = kTypical;
  card.frequency = Calibrate(Standard::kOpen, MeasureMode::RxLow,
                             Keys({0, 0, 1e-18, kClampStray}, 1000, keys), {});
  card.frequency = Calibrate(Standard::kShort, MeasureMode::RxLow,
                             Keys({0, 0, 0, kClampStray}, 1000, keys), card.frequency);
  const RealCase one_k = {MeasureMode::RxLow, {1000}, 0, 0.001};
  Component x = one_k.x;
  x.cpar = kClampStray;
  const double f = FrequencyOf({one_k.mode, one_k.x, one_k.f, one_k.tolerance});
  const Outcome without = MeasureAt(x, one_k.mode, f, card, 0, kFloorNoise);
  const Verdict v = Judge(one_k, card, kFloorNoise);
  EXPECT_EQ(without.notes, unsigned{kNoLoad});
  EXPECT_GT(std::fabs(v.error), 0.01) << v.what;
  EXPECT_LT(std::fabs(v.error), 3 * v.sigma) << v.what;
  EXPECT_GE(Median(without.calibration) / 1000, kTypedShuntTolerance * 0.99) << v.what;

  card.frequency = Calibrate(Standard::kLoad, MeasureMode::RxLow,
                             Keys({1000, 0, 0, kClampStray}, 1000, keys), card.frequency, 1000);
  const Outcome with = MeasureAt(x, one_k.mode, f, card, 0, kFloorNoise);
  EXPECT_EQ(with.notes, 0u);
  EXPECT_LT(std::fabs(Judge(one_k, card, kFloorNoise).error), one_k.tolerance);
}

// The scale that the typed shunt or the load sets is one real factor on Z: on the typical card
// (whose right input is not the typed 47 kOhm) uncalibrated, after the open and the short, and
// after a load of 0.5 % as well, R, a capacitor with its ESR and a coil read their value and
// |Z| within three deviations of the truth, while the deviations of the phase, D and Q are
// what they are without the scale's: the same blocks with a load of no tolerance give them.
TEST(PreciseAccuracy, TheScalesUncertaintyMovesTheValueAndNotThePhaseDOrQ) {
  const std::string keys = std::string(kTypical) + ",noise=" + std::to_string(kFloorNoise);
  constexpr double kLoadTolerance = 0.005;
  FrequencyCalibration open_short = Calibrate(Standard::kOpen, MeasureMode::RxLow,
                                              Keys({0, 0, 1e-18, kClampStray}, 1000, keys), {});
  open_short = Calibrate(Standard::kShort, MeasureMode::RxLow,
                         Keys({0, 0, 0, kClampStray}, 1000, keys), open_short);
  const FrequencyCalibration full =
      Calibrate(Standard::kLoad, MeasureMode::RxLow, Keys({1000, 0, 0, kClampStray}, 1000, keys),
                open_short, 1000, kLoadTolerance);
  FrequencyCalibration exact_load = full;
  exact_load.Curve(ReferenceSlot::kOneKilohm, Standard::kLoad).load_tolerance = 0;
  const struct {
    const char* name;
    const FrequencyCalibration* frequency;
    unsigned notes;
    double scale;
  } calibrations[] = {
      {"uncalibrated", nullptr, kUncalibrated, kTypedShuntTolerance},
      {"open and short", &open_short, kNoLoad, kTypedShuntTolerance},
      {"open, short and load", &full, 0, kLoadTolerance},
  };
  const RealCase parts[] = {
      {MeasureMode::RxLow, {1000}, 0, 0},
      {MeasureMode::CxLow, {2, 0, 100e-9}, 0, 0},
      {MeasureMode::LxReactive, {50, 100e-3}, 1000, 0},
  };
  for (const auto& k : calibrations) {
    for (const RealCase& c : parts) {
      const double f = FrequencyOf({c.mode, c.x, c.f, c.tolerance});
      SCOPED_TRACE(std::string(k.name) + ", " + Keys(c.x, 1000) + " at " +
                   meters::FixedFormat(f, 0, 0) + " Hz");
      Component x = c.x;
      x.cpar = kClampStray;
      Card card;
      card.keys = kTypical;
      if (k.frequency != nullptr) card.frequency = *k.frequency;
      const PreciseReading r = MeasureAt(x, c.mode, f, card, 0, kFloorNoise).last;
      ASSERT_TRUE(r.valid);
      EXPECT_EQ(r.calibration_notes, k.notes);
      EXPECT_EQ(r.scale, k.scale);
      const double truth = TruthOf(c);
      EXPECT_NEAR(r.value, truth, 3 * r.uncertainty) << r.value / truth - 1;
      EXPECT_GE(r.calibration_uncertainty, r.value * k.scale);
      const double w = 2 * std::numbers::pi * f;
      std::complex<double> z(c.x.r, w * c.x.l);
      if (c.x.c > 0) z += std::complex<double>(0, -1 / (w * c.x.c));
      z /= 1.0 + std::complex<double>(0, w * kClampStray) * z;
      const std::complex<double> read(r.esr, r.reactance);
      const Equivalents e = EquivalentsOf(read, f, r.sigma, r.scale);
      EXPECT_NEAR(e.magnitude.value, std::abs(z), 3 * e.magnitude.sigma);
      // A capacitor's ESR and D stand clear of their noise whatever sets the scale.
      if (c.x.c > 0) {
        EXPECT_TRUE(e.dissipation.shown) << e.dissipation.value << " " << e.dissipation.sigma;
        EXPECT_TRUE(e.series.resistance.shown);
      }
      // Against the reading with the scale's part taken away: the same blocks through a load of
      // no tolerance where there is a load, and the equivalents without the scale elsewhere.
      double sigma_without = r.sigma;
      if (k.frequency == &full) {
        card.frequency = exact_load;
        const PreciseReading exact = MeasureAt(x, c.mode, f, card, 0, kFloorNoise).last;
        EXPECT_EQ(exact.scale, 0);
        EXPECT_EQ(exact.esr, r.esr);
        sigma_without = exact.sigma;
      }
      EXPECT_EQ(r.sigma, sigma_without);
      const Equivalents e0 = EquivalentsOf(read, f, sigma_without, 0);
      EXPECT_EQ(e.phase.sigma, e0.phase.sigma);
      EXPECT_EQ(e.dissipation.sigma, e0.dissipation.sigma);
      EXPECT_EQ(e.quality.sigma, e0.quality.sigma);
      // What each part has on its own is far below the scale's part here: had the scale gone in
      // as noise on R and X, the phase would be off by up to a 0.6 degree.
      EXPECT_LT(e.phase.sigma, 0.1 * k.scale * 180 / std::numbers::pi) << e.phase.sigma;
    }
  }
}

// Each of the card's imperfections alone moves a reading beyond its target, and the
// calibration through the reference it shows in takes it away again.
TEST(PreciseAccuracy, EachImperfectionOfACardIsTakenAwayByTheCalibration) {
  const struct {
    const char* keys;
    RealCase c;
  } cases[] = {
      {"rin=22k,cc1=1u,cc2=1.05u", {MeasureMode::CxHigh, {0, 0, 1000e-6}, 0, 0.002}},
      {"aa1=80k,aa2=76k", {MeasureMode::LxReactive, {0, 1e-3}, 20000, 0.005}},
      {"rin=22k,cin2=170p", {MeasureMode::RxHigh, {4.7e6}, 0, 0.001}},
      {"xtalk=-90", {MeasureMode::RxHigh, {4.7e6}, 0, 0.001}},
      {"xtalk=-90", {MeasureMode::RxLow, {100e3}, 0, 0.001}},
      {"cpar=3p", {MeasureMode::CxLow, {0, 0, 100e-12}, 0, 0.002}},
  };
  for (const auto& k : cases) {
    Card card;
    card.keys = k.keys;
    const double ref = RefOhm(k.c.mode);
    const double load = ref > 100 ? 1000 : ref > 0 ? 10 : 100e3;
    const std::string keys = std::string(k.keys) + ",noise=" + std::to_string(kFloorNoise);
    Card calibrated = card;
    calibrated.frequency =
        Calibrate(Standard::kOpen, k.c.mode, Keys({0, 0, 1e-18, kClampStray}, ref, keys), {});
    calibrated.frequency = Calibrate(Standard::kShort, k.c.mode,
                                     Keys({0, 0, 0, kClampStray}, ref, keys), calibrated.frequency);
    calibrated.frequency =
        Calibrate(Standard::kLoad, k.c.mode, Keys({load, 0, 0, kClampStray}, ref, keys),
                  calibrated.frequency, load);
    const Verdict before = Judge(k.c, card, kFloorNoise);
    const Verdict after = Judge(k.c, calibrated, kFloorNoise);
    EXPECT_GT(std::fabs(before.error), k.c.tolerance) << "uncalibrated, " << before.what;
    EXPECT_LT(std::fabs(after.error), std::max(k.c.tolerance, after.noise_bound)) << after.what;
    EXPECT_LT(std::fabs(after.error), 3 * after.sigma) << "uncertainty, " << after.what;
  }
}

// The stated uncertainty is honest: over many calibrations and readings, each with noise of
// its own, about two readings in three lie within one of their standard deviations of the
// truth, and nearly all within three.
TEST(PreciseAccuracy, TheStatedUncertaintyCoversTheErrorOverManySeeds) {
  const RealCase cases[] = {
      {MeasureMode::RxLow, {100}, 0, 0},
      {MeasureMode::RxLow, {4.7e3}, 0, 0},
      {MeasureMode::CxLow, {0, 0, 1e-9}, 0, 0},
      {MeasureMode::LxReactive, {5, 1e-3}, 20000, 0},
  };
  int within1 = 0, within3 = 0, count = 0;
  std::string worst;
  double worst_z = 0;
  for (int seed = 1; seed <= 12; ++seed) {
    const std::string seeded = std::string(kTypical) + ",seed=" + std::to_string(seed);
    Card card;
    card.keys = seeded;
    card.frequency = Calibrate(Standard::kOpen, MeasureMode::RxLow,
                               Keys({0, 0, 1e-18, kClampStray}, 1000, seeded + ",noise=5"), {});
    card.frequency =
        Calibrate(Standard::kShort, MeasureMode::RxLow,
                  Keys({0, 0, 0, kClampStray}, 1000, seeded + ",noise=5"), card.frequency);
    card.frequency =
        Calibrate(Standard::kLoad, MeasureMode::RxLow,
                  Keys({1000, 0, 0, kClampStray}, 1000, seeded + ",noise=5"), card.frequency, 1000);
    for (const RealCase& c : cases) {
      const double f = FrequencyOf({c.mode, c.x, c.f, c.tolerance});
      Component x = c.x;
      x.cpar = kClampStray;
      const Outcome out = MeasureAt(x, c.mode, f, card, 0, 5);
      for (std::size_t i = 0; i < out.values.size(); ++i) {
        const double z = (out.values[i] - TruthOf(c)) / out.uncertainty[i];
        within1 += std::fabs(z) <= 1;
        within3 += std::fabs(z) <= 3;
        ++count;
        if (std::fabs(z) > worst_z) {
          worst_z = std::fabs(z);
          worst = Keys(x, RefOhm(c.mode), seeded) + ": " + std::to_string(z) + " sigma";
        }
      }
    }
  }
  const double one = static_cast<double>(within1) / count;
  const double three = static_cast<double>(within3) / count;
  EXPECT_GT(one, 0.55) << within1 << " of " << count << "; the worst " << worst;
  EXPECT_LT(one, 0.9) << within1 << " of " << count << ": the uncertainty is far too large";
  EXPECT_GE(three, 0.98) << within3 << " of " << count << "; the worst " << worst;
}

}  // namespace
}  // namespace ommix
