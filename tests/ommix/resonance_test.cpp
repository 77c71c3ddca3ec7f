// The resonances fitted to synthetic sweeps: points of a network's analytic impedance with the
// noise a sweep leaves, at a few point counts; every feature reported lies within three
// standard deviations of the network's own, or is reported as not located.
#include "ommix/core/resonance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "common/audio/sim_devices.h"
#include "ommix/core/sweep.h"

namespace ommix {
namespace {

using Complex = std::complex<double>;

// Points of the network of `keys` at the sweep's frequencies over 20 Hz to 20 kHz, each part
// with noise of sigma = `noise` |Z|.
std::vector<SweepPoint> Synthetic(const std::string& keys, int points, double noise = 3e-4,
                                  unsigned seed = 1) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal;
  std::vector<SweepPoint> out;
  for (const std::int32_t f : SweepFrequencies({20, 20000, points, false})) {
    const Complex z = meters::JigComponentImpedance(keys, f);
    SweepPoint p;
    p.frequency = f;
    p.sigma = noise * std::abs(z);
    p.resistance = z.real() + p.sigma * normal(random);
    p.reactance = z.imag() + p.sigma * normal(random);
    p.magnitude = std::hypot(p.resistance, p.reactance);
    p.phase = std::atan2(p.reactance, p.resistance) * 180 / std::numbers::pi;
    p.phase_sigma = p.sigma / p.magnitude * 180 / std::numbers::pi;
    p.measured = p.usable = true;
    p.issue = SweepIssue::kNone;
    out.push_back(p);
  }
  return out;
}

// The network's own feature of the kind of `found`, nearest it: frequency, |Z| and Q by the
// definitions the analysis uses, from a fine search of the analytic impedance.
Resonance Truth(const std::string& keys, const Resonance& found) {
  const auto z = [&](double u) { return meters::JigComponentImpedance(keys, std::exp(u)); };
  const auto g = [&](double u) {
    switch (found.kind) {
      case Resonance::Kind::kMaximum:
        return 1 / std::norm(z(u));
      case Resonance::Kind::kMinimum:
        return std::norm(z(u));
      case Resonance::Kind::kPhaseZero:
        break;
    }
    return std::fabs(std::arg(z(u)));
  };
  // The local least of g on a fine grid nearest the feature found, then golden sections.
  const double from = std::log(found.frequency / 2), to = std::log(found.frequency * 2);
  const double step = (to - from) / 20000;
  double best = NAN;
  for (int i = 1; i < 20000; ++i) {
    const double u = from + step * i;
    if (g(u) <= g(u - step) && g(u) < g(u + step) &&
        !(std::fabs(u - std::log(found.frequency)) >=
          std::fabs(best - std::log(found.frequency)))) {
      best = u;
    }
  }
  double a = best - step, b = best + step;
  for (int i = 0; i < 200; ++i) {
    const double m1 = b - (b - a) * 0.618034, m2 = a + (b - a) * 0.618034;
    (g(m1) < g(m2) ? b : a) = g(m1) < g(m2) ? m2 : m1;
  }
  Resonance r = found;
  const double u = (a + b) / 2, h = 1e-4;
  r.frequency = std::exp(u);
  r.magnitude = std::abs(z(u));
  if (found.kind == Resonance::Kind::kPhaseZero) {
    r.q = std::fabs(std::arg(z(u + h)) - std::arg(z(u - h))) / (2 * h) / 2;
  } else {
    const double y0 = g(u), a2 = (g(u + h) - 2 * y0 + g(u - h)) / (2 * h * h);
    r.q = std::sqrt(a2 / y0) / 2;
  }
  return r;
}

struct Network {
  const char* keys;
  // The local model is exact for it (an R-L-C with a series R and L, a coil with its
  // self-capacitance); otherwise a broad feature's Q, a curvature, may lean on the model
  // beyond its deviation, by up to 2 % here.
  bool exact;
};

// A loudspeaker with and without a lossy voice coil inductance, a coil with its
// self-capacitance, a series R-L-C and a ladder of two parallel resonances, each at 4, 11, 61
// and 201 points over 20 Hz to 20 kHz with two draws of the noise: every feature reported
// lies within three deviations of the network's own, its |Z| at a phase zero within 0.5 %; at
// 61 points and more every feature of an exact network is located.
TEST(ResonanceTest, FeaturesReportedLieWithinThreeDeviationsOrAreNotLocated) {
  const Network networks[] = {
      {"net=r6.2+l0.4m+(r40|l20m|c400u)", true},
      {"net=r6.2+(l0.4m|r20)+(r40|l20m|c400u)", false},
      {"net=(r20+l10m)|c1u", true},
      {"net=r10+l10m+c10u", true},
      {"net=r6.2+l0.4m+(r40|l20m|c400u)+(r30|l1m|c20u)", false},
  };
  int located = 0, not_located = 0;
  for (const Network& n : networks) {
    for (const int count : {4, 11, 61, 201}) {
      for (unsigned seed = 1; seed <= 2; ++seed) {
        SCOPED_TRACE(std::string(n.keys) + ", " + std::to_string(count) + " points, seed " +
                     std::to_string(seed));
        const ResonanceAnalysis a = AnalyzeResonances(Synthetic(n.keys, count, 3e-4, seed));
        EXPECT_FALSE(a.resonances.empty());
        for (const Resonance& r : a.resonances) {
          SCOPED_TRACE(static_cast<int>(r.kind));
          if (!r.located()) {
            ++not_located;
            EXPECT_FALSE(n.exact && count >= 61) << NotLocatedText(r.not_located);
            EXPECT_EQ(r.frequency_sigma, 0);
            continue;
          }
          ++located;
          const Resonance t = Truth(n.keys, r);
          EXPECT_LE(std::fabs(r.frequency - t.frequency), 3 * r.frequency_sigma);
          EXPECT_LE(std::fabs(r.magnitude - t.magnitude), 3 * r.magnitude_sigma);
          EXPECT_LE(std::fabs(r.q - t.q), std::max(3 * r.q_sigma, n.exact ? 0 : 0.03 * t.q));
          if (r.kind == Resonance::Kind::kPhaseZero) {
            EXPECT_NEAR(r.magnitude / t.magnitude, 1, 0.005);
          }
        }
      }
    }
  }
  // Neither rule is idle: the coarse sweeps leave features not located.
  EXPECT_GT(located, 70);
  EXPECT_GT(not_located, 15);
}

// Unusable points across a feature: the good ones around it too far apart, whatever a fit
// through them says; those points usable again, it is located.
TEST(ResonanceTest, AGapOfUnusablePointsAcrossAFeatureLeavesItNotLocated) {
  const std::string keys = "net=r6.2+l0.4m+(r40|l20m|c400u)";
  std::vector<SweepPoint> points = Synthetic(keys, 61);
  for (SweepPoint& p : points) {
    if (p.frequency > 48 && p.frequency < 66) {
      p.usable = false;
      p.issue = SweepIssue::kNoisy;
    }
  }
  const ResonanceAnalysis gap = AnalyzeResonances(points);
  int near_peak = 0;
  for (const Resonance& r : gap.resonances) {
    if (r.frequency < 100) {
      ++near_peak;
      EXPECT_EQ(r.not_located, NotLocated::kGap) << NotLocatedText(r.not_located);
    }
  }
  EXPECT_GE(near_peak, 1);
  EXPECT_FALSE(gap.speaker);
  for (SweepPoint& p : points) p.usable = true;
  for (const Resonance& r : AnalyzeResonances(points).resonances) EXPECT_TRUE(r.located());

  // Good points only at 20 to 36 Hz, 100 Hz, 893 Hz and above 1783 Hz, as a fast sweep left
  // them once: nothing near the peak is located, and what is reported is right.
  for (SweepPoint& p : points) {
    p.usable = p.frequency <= 36 || p.frequency == 100 || p.frequency == 893 || p.frequency >= 1783;
  }
  for (const Resonance& r : AnalyzeResonances(points).resonances) {
    SCOPED_TRACE(static_cast<int>(r.kind));
    if (!r.located()) continue;
    EXPECT_GT(r.frequency, 100);
    const Resonance t = Truth(keys, r);
    EXPECT_LE(std::fabs(r.frequency - t.frequency), 3 * r.frequency_sigma);
    EXPECT_LE(std::fabs(r.magnitude - t.magnitude), 3 * r.magnitude_sigma);
  }
}

}  // namespace
}  // namespace ommix
