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
  std::string peak;                        // the peak-to-peak texts of the last block
};

// Five settled blocks of the component at f Hz through the jig.
Outcome MeasureAt(const Component& x, MeasureMode mode, double f, const Card& card,
                  double coil_ohms = 0) {
  const double ref = RefOhm(mode);
  const double smaller = kAmplitude * std::min(1.0, std::abs(Divider(x, ref, f)));
  const double noise = smaller / std::sqrt(2.0) / 100;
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
                               const FrequencyCalibration& base, double load_ohms = 0) {
  const std::vector<std::int32_t> grid = CalibrationGrid({30, 200, 1000, 4000, 20000});
  const std::vector<std::int16_t> period = MultitonePeriod(grid, kRate, kAmplitude);
  const std::int64_t skip = kRate / 2;
  auto run = std::make_unique<MultitoneRun>(grid, kRate, MultitoneRun::kWindows, skip);
  const int blocks = static_cast<int>((skip + MultitoneRun::kWindows * kRate) / testing::kBlock) + 2;
  std::vector<meters::StereoFrame> played(static_cast<std::size_t>(blocks) * testing::kBlock);
  for (std::size_t i = 0; i < played.size(); ++i) played[i] = {period[i % period.size()], 0};
  const auto recorded = meters::RunJig(keys, kRate, played);
  for (int b = 0; b < blocks && !run->done(); ++b) run->Add(BlockOf(recorded, b));
  EXPECT_TRUE(run->done()) << keys;
  MeterState state;
  SetMode(state, mode, 1000);
  const CalibrationStep step(standard, SlotOf(mode), std::move(run), PreciseShunt(state), "", kRate,
                             load_ohms, 1e-4);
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
      const double r = mode == MeasureMode::RxHigh ? 100e3 : mode == MeasureMode::CxHigh ? 10 : 1000;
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

}  // namespace
}  // namespace ommix
