// The precise measurement with mains pickup at the right jack, as clip leads on a high-impedance
// node bring it: at 50 and 60 Hz, off its nominal frequency, with and without odd harmonics,
// in the modes whose shunt is large. Each block's stated sigma must stay within what the
// fitted hum allows, and cover the error; without hum the fit finds none and reads as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ommix/core/analyze.h"
#include "ommix/core/precise.h"
#include "tests/ommix/jig_helpers.h"

namespace ommix {
namespace {

using testing::BlockOf;
using testing::Keys;
using testing::kRate;
using testing::Tone;

constexpr int kSettleBlocks = 2;
constexpr int kReadings = 24;

struct HumCase {
  MeasureMode mode;
  double r;
  double hum;  // volts of the fundamental's peak at the right jack; 0: none
  double humf;
  double hum3, hum5;
  double target;    // the largest median stated sigma, relative
  double left = 0;  // volts of the same hum at the left jack
};

struct Outcome {
  double median_sigma = 0;  // relative
  double within3 = 0;       // the share of blocks within three sigma of the truth
  int with_hum = 0;         // blocks whose fit found hum
  double hum_frequency = 0;
  double hum_share = 0;  // the largest of the blocks
  std::string text;      // the details window's line of the last block
};

Outcome Measure(const HumCase& c, int seed) {
  const double ref = c.mode == MeasureMode::RxHigh ? 0 : 1000;
  char extra[160];
  std::snprintf(extra, sizeof extra,
                "noise=1,seed=%d,hum2=%.17g,humf=%.17g,hum3=%g,hum5=%g,hum1=%.17g", seed, c.hum,
                c.humf, c.hum3, c.hum5, c.left);
  const std::string keys = Keys({c.r}, ref, extra);
  const auto recorded = meters::RunJig(keys, kRate, Tone(200, kSettleBlocks + kReadings));
  MeterState state;
  state.Mode = c.mode;
  state.RefResistance = ref / 1000;
  state.InputResistance = testing::kRin / 1000;
  state.TestFrequency = 200;
  MeterDisplay display;
  PreciseMeter meter;
  std::vector<double> sigmas;
  int within = 0;
  Outcome out;
  for (int b = kSettleBlocks; b < kSettleBlocks + kReadings; ++b) {
    AnalyzeBlock(state, display, BlockOf(recorded, b));
    meter.Measure(state, display, BlockOf(recorded, b), 200, true);
    const PreciseReading& r = meter.reading();
    EXPECT_TRUE(r.valid) << keys;
    sigmas.push_back(r.sigma / c.r);
    within += std::fabs(r.value - c.r) <= 3 * r.sigma;
    out.with_hum += r.right.hum_amplitude > 0;
    out.hum_frequency = r.hum_frequency;
    out.hum_share = std::max(out.hum_share, r.hum_share);
    out.text = HumText(r);
  }
  std::sort(sigmas.begin(), sigmas.end());
  out.median_sigma = sigmas[sigmas.size() / 2];
  out.within3 = static_cast<double>(within) / kReadings;
  return out;
}

const char* Name(MeasureMode mode) {
  return mode == MeasureMode::RxHigh ? "rxhigh" : "rxlow";
}

// Each case's sigma against its target, and three sigma covering nine blocks in ten, over two
// seeds of the jig's noise.
TEST(PreciseHum, TheHumIsFittedBesideTheToneAndTheSigmaStaysHonest) {
  const HumCase cases[] = {
      {MeasureMode::RxHigh, 4.7e6, 1.6e-3, 49.97, 0.3, 0.1, 0.0015},
      {MeasureMode::RxHigh, 4.7e6, 1.6e-3, 50.25, 0.3, 0.1, 0.0015},
      {MeasureMode::RxHigh, 4.7e6, 1.6e-3, 59.7, 0.3, 0.1, 0.0015},
      {MeasureMode::RxHigh, 4.7e6, 1.6e-3, 60.3, 0, 0, 0.0015},
      {MeasureMode::RxHigh, 1e6, 5e-3, 49.75, 0.3, 0.1, 0.001},
      {MeasureMode::RxHigh, 1e6, 5e-3, 60, 0.3, 0.1, 0.001},
      {MeasureMode::RxHigh, 1e6, 5e-3, 50, 0, 0, 0.001},
      {MeasureMode::RxHigh, 1e6, 5e-3, 60.2, 0.3, 0, 0.001, 5e-3},
      {MeasureMode::RxLow, 100e3, 0.3e-3, 50.2, 0.3, 0.1, 0.001},
      {MeasureMode::RxLow, 100e3, 0.3e-3, 59.8, 0.3, 0.1, 0.001},
  };
  for (const HumCase& c : cases) {
    for (const int seed : {1, 2}) {
      const Outcome out = Measure(c, seed);
      std::printf(
          "%s %.3g ohm, hum %.3g V at %.2f Hz (3rd %.1f, 5th %.1f): sigma %.3f %%, "
          "%.0f %% within 3 sigma, hum in %d blocks at %.3f Hz, share %.2f: %s\n",
          Name(c.mode), c.r, c.hum, c.humf, c.hum3, c.hum5, 100 * out.median_sigma,
          100 * out.within3, out.with_hum, out.hum_frequency, out.hum_share, out.text.c_str());
      EXPECT_LE(out.median_sigma, c.target) << Name(c.mode) << " " << c.r << " at " << c.humf;
      EXPECT_GE(out.within3, 0.9) << Name(c.mode) << " " << c.r << " at " << c.humf;
      EXPECT_EQ(out.with_hum, kReadings) << Name(c.mode) << " " << c.r << " at " << c.humf;
      EXPECT_NEAR(out.hum_frequency, c.humf, 0.01 * c.humf);
    }
  }
}

// A test tone on a harmonic of the hum cannot be told from it: the tone's own fit stays, as it
// always was.
TEST(PreciseHum, ATestToneOnAHarmonicKeepsTheTonesOwnFit) {
  for (const double f : {150.0, 151.0, 250.0}) {
    const std::string keys = Keys({1e6}, 0, "noise=1,hum2=5m,humf=50,hum3=0.3,hum5=0.1");
    const auto recorded = meters::RunJig(keys, kRate, Tone(f, 3));
    SineFitter fitter;
    SineFit left, right;
    fitter.Fit(BlockOf(recorded, 2), f, kRate, left, right);
    EXPECT_EQ(right.hum_amplitude, 0) << f << " Hz";
  }
}

// Without hum no block finds any, so the fit is the tone's alone, as it always was.
TEST(PreciseHum, WithoutHumTheFitIsTheTonesAlone) {
  const HumCase cases[] = {
      {MeasureMode::RxHigh, 4.7e6, 0, 50, 0, 0, 1},
      {MeasureMode::RxHigh, 1e6, 0, 50, 0, 0, 1},
      {MeasureMode::RxLow, 100e3, 0, 50, 0, 0, 1},
      {MeasureMode::RxLow, 1e3, 0, 50, 0, 0, 1},
  };
  for (const HumCase& c : cases) {
    const Outcome out = Measure(c, 3);
    EXPECT_EQ(out.with_hum, 0) << Name(c.mode) << " " << c.r;
    EXPECT_GE(out.within3, 0.9) << Name(c.mode) << " " << c.r;
  }
}

// The details window's line: the louder input's level, which inputs, the frequency, and the
// advice only where the hum costs much of the precision.
TEST(PreciseHum, TheLineNamesTheInputsAndAdvisesOnlyWhereTheHumCosts) {
  struct Line {
    double left, right;  // fundamental's peak, sample units; 0: none
    double share;
    const char* expected;
  };
  const Line lines[] = {
      {0, 0, 0, ""},
      {0, 412, 0.1, "сетевая наводка −38 dBFS на правом входе, 49.97 Гц"},
      {412, 0, 0.1, "сетевая наводка −38 dBFS на левом входе, 49.97 Гц"},
      {41, 412, 0.1, "сетевая наводка −38 dBFS на обоих входах, 49.97 Гц"},
      {0, 412, 0.8,
       "сетевая наводка −38 dBFS на правом входе, 49.97 Гц: скрутите провода, укоротите их, "
       "уберите руки, заземлите карту"},
  };
  for (const Line& line : lines) {
    PreciseReading r;
    r.left.hum_amplitude = line.left;
    r.right.hum_amplitude = line.right;
    r.hum_dbfs_left = line.left > 0 ? 20 * std::log10(line.left / 32768) : -INFINITY;
    r.hum_dbfs_right = line.right > 0 ? 20 * std::log10(line.right / 32768) : -INFINITY;
    r.hum_frequency = 49.97;
    r.hum_share = line.share;
    EXPECT_EQ(HumText(r), line.expected);
  }
}

}  // namespace
}  // namespace ommix
