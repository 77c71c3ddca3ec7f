// The simulated jig against the analytic circuit: a sine fitted to each input over a settled
// block matches the analytic response within one count at every test frequency, for every
// component range, the circuits with a large response at half the sample rate included.
#include <gtest/gtest.h>

#include <algorithm>

#include "ommix/core/precise.h"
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

TEST(JigExact, EveryInputMatchesTheAnalyticCircuitWithinOneCount) {
  struct Circuit {
    Component x;
    double ref;
  };
  const Circuit circuits[] = {
      {{100}, 1000},
      {{100e3}, 1000},
      {{4.7e6}, 0},
      {{0, 0, 100e-12}, 1000},
      {{0, 0, 4.7e-6}, 1000},
      {{0, 0, 1000e-6}, 10},
      {{1, 1e-3}, 1000},
      {{10, 10e-3}, 1000},
      {{200, 1}, 1000},
      {{2, 0, 100e-9, 5e-12}, 1000},  // a lossy capacitor with a stray across it
      {{4.7e6, 0, 0, 5e-12}, 0},
  };
  const double frequencies[] = {30, 200, 1000, 4000, 9000, 15000, 20000};
  for (const Circuit& circuit : circuits) {
    for (const double f : frequencies) {
      const auto recorded = meters::RunJig(Keys(circuit.x, circuit.ref), kRate, Tone(f, 4));
      ASSERT_EQ(recorded.size(), 4u * testing::kBlock);
      SineFitter fitter;
      SineFit left, right;
      fitter.Fit(BlockOf(recorded, 3), f, kRate, left, right);
      // Both inputs lag the output by the jig's delay; the left hears the tone directly.
      const std::complex<double> played =
          std::polar(kAmplitude, -2 * std::numbers::pi * f * meters::kJigDelayFrames / kRate -
                                     std::numbers::pi / 2) *
          std::polar(1.0, 2 * std::numbers::pi * f * 3 * testing::kBlock / kRate);
      const std::complex<double> expected = played * Divider(circuit.x, circuit.ref, f);
      const std::string where = Keys(circuit.x, circuit.ref) + " at " + std::to_string(f) + " Hz";
      EXPECT_LT(std::abs(left.phasor - played), 1.0) << where;
      EXPECT_LT(std::abs(right.phasor - expected), 1.0)
          << where << ": " << right.phasor << " against " << expected;
      // What the sine leaves is the rounding of the samples, nothing of the filter: no sample
      // strays from the analytic wave (a filter that wraps around strays by tens of counts
      // near the ends of its blocks).
      EXPECT_LT(right.residual, 0.6) << where;
      const auto block = BlockOf(recorded, 3);
      const std::complex<double> heard = left.phasor * Divider(circuit.x, circuit.ref, f);
      double worst = 0;
      for (int n = 0; n < testing::kBlock; ++n) {
        const double wave = (heard * std::polar(1.0, 2 * std::numbers::pi * f * n / kRate)).real();
        worst = std::max(worst, std::fabs(block[n].right - wave - right.offset));
      }
      EXPECT_LT(worst, 1.5) << where;
    }
  }
}

TEST(JigExact, TheCardsImperfectionsActOnTheRightInputAloneAndSwapCrossesTheInputs) {
  const Component x{1000};
  const double f = 5000;
  const auto plain = meters::RunJig(Keys(x, 1000), kRate, Tone(f, 3));
  const auto real = meters::RunJig(Keys(x, 1000, "gain2=1.1,delay2=20u"), kRate, Tone(f, 3));
  SineFitter fitter;
  SineFit l0, r0, l1, r1;
  fitter.Fit(BlockOf(plain, 2), f, kRate, l0, r0);
  fitter.Fit(BlockOf(real, 2), f, kRate, l1, r1);
  EXPECT_LT(std::abs(l1.phasor - l0.phasor), 0.5);
  const std::complex<double> expected =
      r0.phasor * 1.1 * std::polar(1.0, -2 * std::numbers::pi * f * 20e-6);
  EXPECT_LT(std::abs(r1.phasor - expected), 1.0) << r1.phasor << " against " << expected;
  // Crossed inputs: each records, sample for sample, what the other would.
  const auto crossed =
      meters::RunJig(Keys(x, 1000, "gain2=1.1,delay2=20u,swap=1"), kRate, Tone(f, 3));
  ASSERT_EQ(crossed.size(), real.size());
  for (std::size_t i = 0; i < real.size(); ++i) {
    ASSERT_EQ(crossed[i].left, real[i].right) << i;
    ASSERT_EQ(crossed[i].right, real[i].left) << i;
  }
}

}  // namespace
}  // namespace ommix
