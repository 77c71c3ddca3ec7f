#include "hertzo/core/allan.h"

#include <algorithm>
#include <cmath>

namespace hertzo {

// With the prefix sums S[k] of the readings, the difference between the means of the two
// neighbouring stretches of m readings that start at j is (S[j + 2m] - 2 S[j + m] + S[j]) / m,
// and the overlapping Allan variance at m is the mean of their squares over every j, halved.
// The readings are taken relative to the first, which changes no difference but keeps the
// sums small, so that a large constant offset does not swamp the fluctuations.
std::vector<AllanPoint> AllanDeviation(std::span<const double> y, double tau0) {
  std::vector<AllanPoint> points;
  const std::size_t n = y.size();
  if (n < 3) return points;
  std::vector<double> sums(n + 1);
  sums[0] = 0;
  for (std::size_t i = 0; i < n; ++i) sums[i + 1] = sums[i] + (y[i] - y[0]);
  for (std::size_t m = 1; 2 * m + 1 <= n; m *= 2) {
    const std::size_t terms = n - 2 * m + 1;
    double total = 0;
    for (std::size_t j = 0; j < terms; ++j) {
      const double d = sums[j + 2 * m] - 2 * sums[j + m] + sums[j];
      total += d * d;
    }
    const double md = static_cast<double>(m);
    const double variance = total / (2 * md * md * static_cast<double>(terms));
    points.push_back({md * tau0, std::sqrt(variance), static_cast<long>(terms)});
  }
  return points;
}

AllanRun::AllanRun(double tau0) : tau0_(tau0) {
  std::size_t size = 0;
  for (int k = 0; k < kOctaves; ++k) {
    const long m = 1L << k;
    const long stride = m > kFullOverlap ? m / kFullOverlap : 1;
    octaves_.push_back({m, stride, m / stride, size});
    size += static_cast<std::size_t>(2 * (m / stride) + 1);
  }
  sums_.assign(size, 0.0);
}

void AllanRun::Restart(double tau0) {
  tau0_ = tau0;
  readings_ = 0;
  first_ = 0;
  sum_ = 0;
  for (Octave& octave : octaves_) {
    octave.total = 0;
    octave.terms = 0;
  }
  // The prefix sum before the first reading, 0, is every ring's first entry.
  std::fill(sums_.begin(), sums_.end(), 0.0);
}

// With the prefix sums S[k], a new reading makes S[n], and with it the second difference
// S[n] - 2 S[n - m] + S[n - 2m] of every octave whose stride divides n and whose two
// stretches fit the run: exactly the terms AllanDeviation sums for j = n - 2m.
void AllanRun::Add(double reading) {
  if (!std::isfinite(reading)) {
    Restart(tau0_);
    return;
  }
  if (readings_ == 0) first_ = reading;
  ++readings_;
  sum_ += reading - first_;
  const long n = readings_;
  for (Octave& octave : octaves_) {
    // The strides grow with m: once one does not divide n, no later one does.
    if (n % octave.stride != 0) break;
    const long k = n / octave.stride;
    const long length = 2 * octave.span + 1;
    double* ring = sums_.data() + octave.ring;
    ring[k % length] = sum_;
    if (k >= 2 * octave.span) {
      // S[n - 2m] sits where S[n + stride] goes next.
      const double d = sum_ - 2 * ring[(k - octave.span) % length] + ring[(k + 1) % length];
      octave.total += d * d;
      ++octave.terms;
    }
  }
}

double AllanRun::mean() const {
  return readings_ == 0 ? 0 : first_ + sum_ / static_cast<double>(readings_);
}

std::vector<AllanPoint> AllanRun::Curve() const {
  std::vector<AllanPoint> points;
  for (const Octave& octave : octaves_) {
    if (2 * octave.m + 1 > readings_) break;
    const double md = static_cast<double>(octave.m);
    const double variance = octave.total / (2 * md * md * static_cast<double>(octave.terms));
    points.push_back({md * tau0_, std::sqrt(variance), octave.terms});
  }
  return points;
}

std::vector<AllanPoint> AllanRun::FractionalCurve() const {
  const double scale = std::fabs(mean());
  if (scale == 0) return {};
  std::vector<AllanPoint> points = Curve();
  for (AllanPoint& point : points) point.deviation /= scale;
  return points;
}

}  // namespace hertzo
