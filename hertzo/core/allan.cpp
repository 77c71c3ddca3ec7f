#include "hertzo/core/allan.h"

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

}  // namespace hertzo
