// The series and parallel equivalents of an impedance: known D and Q, the conversion between
// the two circuits both ways, the propagated uncertainties, which quantities stand clear of
// their noise, and the circuit a meter would show by itself.
#include "ommix/core/equivalents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace ommix {
namespace {

constexpr double kPi = std::numbers::pi;

struct Case {
  const char* name;
  double r;  // ohm
  double x;  // ohm
  double frequency;
  double sigma;
  double dissipation;  // expected D
  double series_lc;    // expected Cs or Ls
  bool x_shown;
  bool dq_shown;  // D and Q
  bool phase_shown;
  bool lc_shown;  // the series C or L
  bool rp_shown;
  CircuitKind preferred;
};

// 100 nF at 1 kHz is -1591.549 ohm; 10 mH 62.832 ohm; 10 uH at 20 kHz 1.2566 ohm.
const Case kCases[] = {
    {"100 nF with ESR, D = 0.01", 15.91549, -1591.549, 1000, 0.2, 0.01, 100e-9, true, true, true,
     true, true, CircuitKind::kParallel},
    {"10 mH coil, Q = 50", 62.83185 / 50, 62.83185, 1000, 0.01, 0.02, 10e-3, true, true, true, true,
     true, CircuitKind::kSeries},
    {"4.7 kOhm with its reactance in the noise", 4700, 0.03, 1000, 0.1, 4700 / 0.03,
     0.03 / (2 * kPi * 1000), false, false, false, false, true, CircuitKind::kSeries},
    {"4.7 kOhm with 10 uH at 20 kHz", 4700, 1.256637, 20000, 0.02, 4700 / 1.256637, 10e-6, true,
     true, true, true, true, CircuitKind::kSeries},
    {"100 nF with its ESR in the noise", 0.1, -1591.549, 1000, 0.5, 0.1 / 1591.549, 100e-9, true,
     false, true, true, false, CircuitKind::kParallel},
    {"1000 uF electrolytic at 100 Hz", 0.05, -1.591549, 100, 0.001, 0.05 / 1.591549, 1000e-6, true,
     true, true, true, true, CircuitKind::kSeries},
    {"1 nF, D = 0.001", 159.155, -159155, 1000, 20, 0.001, 1e-9, true, true, true, true, true,
     CircuitKind::kParallel},
    {"100 mH coil, Q = 20", 628.3185 / 20, 628.3185, 1000, 0.05, 0.05, 100e-3, true, true, true,
     true, true, CircuitKind::kParallel},
};

TEST(EquivalentsTest, KnownPartsAndTheConversionBothWays) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::complex<double> z(c.r, c.x);
    const Equivalents e = EquivalentsOf(z, c.frequency, c.sigma);
    const bool capacitive = c.x < 0;
    EXPECT_EQ(e.capacitive, capacitive);
    EXPECT_NEAR(e.dissipation.value, c.dissipation, 1e-5 * c.dissipation);
    EXPECT_NEAR(e.quality.value, 1 / c.dissipation, 1e-5 / c.dissipation);
    const EquivalentValue& series_lc = capacitive ? e.series.capacitance : e.series.inductance;
    const EquivalentValue& parallel_lc =
        capacitive ? e.parallel.capacitance : e.parallel.inductance;
    const EquivalentValue& other_lc = capacitive ? e.series.inductance : e.series.capacitance;
    EXPECT_NEAR(series_lc.value, c.series_lc, 1e-5 * c.series_lc);
    EXPECT_FALSE(other_lc.shown);
    EXPECT_EQ(other_lc.value, 0);

    EXPECT_EQ(e.series.reactance.shown, c.x_shown);
    EXPECT_EQ(e.parallel.reactance.shown, c.x_shown);
    EXPECT_EQ(e.dissipation.shown, c.dq_shown);
    EXPECT_EQ(e.quality.shown, c.dq_shown);
    EXPECT_EQ(e.phase.shown, c.phase_shown);
    EXPECT_EQ(series_lc.shown, c.lc_shown);
    EXPECT_EQ(parallel_lc.shown, c.lc_shown);
    EXPECT_EQ(e.parallel.resistance.shown, c.rp_shown);
    EXPECT_TRUE(e.series.resistance.shown);
    EXPECT_EQ(e.series.resistance.value, c.r);
    EXPECT_TRUE(e.magnitude.shown);
    EXPECT_EQ(e.preferred, c.preferred);
    EXPECT_EQ(&e.shown_circuit(), c.preferred == CircuitKind::kSeries ? &e.series : &e.parallel);

    // Back from the parallel circuit to the series one, and the textbook relations between
    // them: D is |Xp| / Rp as well, Cp = Cs / (1 + D^2), Lp = Ls (1 + 1/Q^2).
    const double rp = e.parallel.resistance.value;
    const double xp = e.parallel.reactance.value;
    const std::complex<double> back = SeriesOfParallel(rp, xp);
    EXPECT_NEAR(back.real(), c.r, 1e-9 * std::abs(z));
    EXPECT_NEAR(back.imag(), c.x, 1e-9 * std::abs(z));
    EXPECT_NEAR(std::abs(xp) / rp, e.dissipation.value, 1e-9 * e.dissipation.value);
    const double d2 = c.dissipation * c.dissipation;
    const double expected_parallel = capacitive ? c.series_lc / (1 + d2) : c.series_lc * (1 + d2);
    EXPECT_NEAR(parallel_lc.value, expected_parallel, 1e-5 * expected_parallel);
    EXPECT_NEAR(e.phase.value, std::atan2(c.x, c.r) * 180 / kPi, 1e-12);
  }
}

// Every propagated deviation against the numerical derivatives of its quantity in R and X.
TEST(EquivalentsTest, UncertaintiesFollowTheDerivatives) {
  using Pick = std::function<EquivalentValue(const Equivalents&)>;
  const Pick picks[] = {
      [](const Equivalents& e) { return e.series.resistance; },
      [](const Equivalents& e) { return e.series.reactance; },
      [](const Equivalents& e) { return e.parallel.resistance; },
      [](const Equivalents& e) { return e.parallel.reactance; },
      [](const Equivalents& e) {
        return e.capacitive ? e.series.capacitance : e.series.inductance;
      },
      [](const Equivalents& e) {
        return e.capacitive ? e.parallel.capacitance : e.parallel.inductance;
      },
      [](const Equivalents& e) { return e.magnitude; },
      [](const Equivalents& e) { return e.phase; },
      [](const Equivalents& e) { return e.dissipation; },
      [](const Equivalents& e) { return e.quality; },
  };
  const std::complex<double> impedances[] = {
      {15.9, -1591.5}, {1.26, 62.8}, {300, -250}, {4700, 1.26}};
  constexpr double kSigma = 0.3;
  constexpr double kFrequency = 1000;
  // The scale's uncertainty is that of one real factor on z, apart from R's and X's own: the
  // phase, D and Q, which it does not move, keep their deviations.
  for (const double scale : {0.0, 0.01}) {
    for (const std::complex<double> z : impedances) {
      const Equivalents e = EquivalentsOf(z, kFrequency, kSigma, scale);
      const double h = 1e-6 * std::min(std::abs(z.real()), std::abs(z.imag()));
      for (std::size_t i = 0; i < std::size(picks); ++i) {
        SCOPED_TRACE(testing::Message() << z << " quantity " << i << " scale " << scale);
        const auto at = [&](std::complex<double> point) {
          return picks[i](EquivalentsOf(point, kFrequency, kSigma)).value;
        };
        const double by_r = (at(z + h) - at(z - h)) / (2 * h);
        const double by_x =
            (at(z + std::complex<double>(0, h)) - at(z - std::complex<double>(0, h))) / (2 * h);
        const double by_scale = (at(z * (1 + 1e-6)) - at(z * (1 - 1e-6))) / 2e-6;
        const double expected = std::hypot(kSigma * std::hypot(by_r, by_x), scale * by_scale);
        EXPECT_NEAR(picks[i](e).sigma, expected, 1e-5 * expected);
      }
    }
  }
}

TEST(EquivalentsTest, ChoiceOfCircuitAndDegenerateImpedances) {
  struct Choice {
    std::complex<double> z;
    CircuitKind preferred;
  };
  const Choice choices[] = {
      {{9, 4}, CircuitKind::kSeries},          // below 10 ohm, even though resistive
      {{0.5, -9.9}, CircuitKind::kSeries},     // below 10 ohm
      {{10.1e3, 0}, CircuitKind::kParallel},   // above 10 kOhm, even though resistive
      {{100, -12e3}, CircuitKind::kParallel},  // above 10 kOhm
      {{5, -200}, CircuitKind::kSeries},       // reactive, below the middle
      {{5, 400}, CircuitKind::kParallel},      // reactive, above it
      {{400, 300}, CircuitKind::kSeries},      // resistive in between
  };
  for (const Choice& c : choices) EXPECT_EQ(PreferredCircuit(c.z), c.preferred) << c.z;

  // No reactance at all: neither C nor L, no D, Q or phase, and an infinite Xp is not shown.
  const Equivalents flat = EquivalentsOf({100, 0}, 1000, 0.1);
  EXPECT_FALSE(flat.capacitive);
  EXPECT_FALSE(flat.series.capacitance.shown || flat.series.inductance.shown);
  EXPECT_FALSE(flat.parallel.capacitance.shown || flat.parallel.inductance.shown);
  EXPECT_FALSE(flat.series.reactance.shown || flat.parallel.reactance.shown);
  EXPECT_FALSE(flat.dissipation.shown || flat.quality.shown || flat.phase.shown);
  EXPECT_TRUE(flat.parallel.resistance.shown);
  // No resistance and no noise: Rp is infinite, D is 0, and neither is shown; Q is infinite.
  const Equivalents lossless = EquivalentsOf({0, -100}, 1000, 0);
  EXPECT_FALSE(lossless.parallel.resistance.shown);
  EXPECT_FALSE(lossless.dissipation.shown);
  EXPECT_FALSE(lossless.quality.shown);
  EXPECT_TRUE(lossless.series.capacitance.shown);
  EXPECT_NEAR(lossless.parallel.capacitance.value, lossless.series.capacitance.value, 1e-20);
  // Without a frequency there is no C or L.
  const Equivalents still = EquivalentsOf({1, -100}, 0, 0.1);
  EXPECT_FALSE(still.series.capacitance.shown || still.parallel.capacitance.shown);
  EXPECT_TRUE(still.dissipation.shown);
}

}  // namespace
}  // namespace ommix
