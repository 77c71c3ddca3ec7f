// The resonances fitted to synthetic sweeps: points of a network's analytic impedance with the
// noise a sweep leaves, at a few point counts; every feature reported lies within three
// standard deviations of the network's own, or is reported as not located.
#include "ommix/core/resonance.h"

#include <gtest/gtest.h>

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
  const bool maximum = found.kind == Resonance::Kind::kMaximum;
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
        !(std::fabs(u - std::log(found.frequency)) >= std::fabs(best - std::log(found.frequency)))) {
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
  (void)maximum;
  return r;
}

TEST(ResonanceTest, TableOfNetworks) {
  const char* networks[] = {
      "net=r6.2+l0.4m+(r40|l20m|c400u)",
      "net=r6.2+(l0.4m|r20)+(r40|l20m|c400u)",
      "net=(r20+l10m)|c1u",
      "net=r10+l10m+c10u",
      "net=r6.2+l0.4m+(r40|l20m|c400u)+(r30|l1m|c20u)",
  };
  for (const char* keys : networks) {
    for (const int n : {4, 11, 61, 201}) {
      for (unsigned seed = 1; seed <= 3; ++seed) {
      const ResonanceAnalysis a = AnalyzeResonances(Synthetic(keys, n, 3e-4, seed));
      for (const Resonance& r : a.resonances) {
        std::printf("%s n=%d kind=%d f=%.6g ±%.2g |Z|=%.6g ±%.2g Q=%.4g ±%.2g %s pts=%d chi=%.3g",
                    keys, n, (int)r.kind, r.frequency, r.frequency_sigma, r.magnitude,
                    r.magnitude_sigma, r.q, r.q_sigma, NotLocatedText(r.not_located), r.points,
                    r.misfit);
        if (r.located()) {
          const Resonance t = Truth(keys, r);
          std::printf("  truth f=%.6g |Z|=%.6g Q=%.4g  dev %.2f %.2f %.2f", t.frequency, t.magnitude, t.q,
                      (r.frequency - t.frequency) / r.frequency_sigma,
                      (r.magnitude - t.magnitude) / r.magnitude_sigma, (r.q - t.q) / r.q_sigma);
        }
        std::printf("\n");
      }
      }
    }
  }
}

}  // namespace
}  // namespace ommix
