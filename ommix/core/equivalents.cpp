#include "ommix/core/equivalents.h"

#include <cmath>
#include <numbers>

namespace ommix {
namespace {

EquivalentValue Valued(double value, double sigma) {
  return {value, sigma,
          std::isfinite(value) && std::isfinite(sigma) && std::abs(value) > kShownAbove * sigma};
}

}  // namespace

CircuitKind PreferredCircuit(std::complex<double> z) {
  const double magnitude = std::abs(z);
  if (magnitude < kSeriesBelow) return CircuitKind::kSeries;
  if (magnitude > kParallelAbove) return CircuitKind::kParallel;
  if (z.real() >= std::abs(z.imag())) return CircuitKind::kSeries;
  return magnitude < kSeriesOrParallel ? CircuitKind::kSeries : CircuitKind::kParallel;
}

// With M = R^2 + X^2 and s the standard deviation of R and of X, the first-order deviations
// of the derived quantities reduce to short forms: Rp = M/R has s*M/R^2, Xp = M/X has s*M/X^2,
// Cp = -X/(wM) has s/(wM), D = R/|X| has s*|Z|/X^2, Q has s*|Z|/R^2 and the phase s/|Z| rad.
// The scale's relative uncertainty k multiplies Z by one real factor: every quantity
// proportional to |Z| (or to 1 / |Z|, as C) takes k of itself on top, while the phase, D and Q,
// ratios of R and X, do not move.
Equivalents EquivalentsOf(std::complex<double> z, double frequency, double sigma, double scale) {
  const double k = std::abs(scale);
  const auto scaled = [k](double value, double own) {
    return Valued(value, std::hypot(own, value * k));
  };
  const double r = z.real();
  const double x = z.imag();
  const double s = std::abs(sigma);
  const double m = r * r + x * x;
  const double magnitude = std::sqrt(m);
  const double w = 2 * std::numbers::pi * frequency;
  constexpr double kDegrees = 180 / std::numbers::pi;

  Equivalents out;
  out.frequency = frequency;
  out.capacitive = x < 0;

  const double rs_sigma = std::hypot(s, r * k);
  out.series.resistance = {r, rs_sigma, std::isfinite(r) && std::isfinite(rs_sigma)};
  out.series.reactance = scaled(x, s);
  out.parallel.resistance = scaled(m / r, s * m / (r * r));
  out.parallel.reactance = scaled(m / x, s * m / (x * x));
  if (x < 0) {
    out.series.capacitance = scaled(-1 / (w * x), s / (w * x * x));
    out.parallel.capacitance = scaled(-x / (w * m), s / (w * m));
  } else if (x > 0) {
    out.series.inductance = scaled(x / w, s / w);
    out.parallel.inductance = scaled(m / (w * x), s * m / (w * x * x));
  }

  const double magnitude_sigma = std::hypot(s, magnitude * k);
  out.magnitude = {magnitude, magnitude_sigma,
                   std::isfinite(magnitude) && std::isfinite(magnitude_sigma)};
  out.phase = Valued(std::atan2(x, r) * kDegrees, s / magnitude * kDegrees);
  out.dissipation = Valued(r / std::abs(x), s * magnitude / (x * x));
  out.quality = Valued(std::abs(x) / r, s * magnitude / (r * r));
  out.preferred = PreferredCircuit(z);
  return out;
}

std::complex<double> SeriesOfParallel(double rp, double xp) {
  const std::complex<double> reactance(0, xp);
  return rp * reactance / (rp + reactance);
}

}  // namespace ommix
