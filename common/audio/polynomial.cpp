#include "common/audio/polynomial.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

namespace meters {
namespace {

Poly Trimmed(Poly p) {
  while (p.size() > 1 && p.back() == 0) p.pop_back();
  return p;
}

bool IsZero(const Poly& p) {
  return std::all_of(p.begin(), p.end(), [](double v) { return v == 0; });
}

// How many powers of s divide p: its lowest coefficients that are exactly zero.
std::size_t LowZeros(const Poly& p) {
  std::size_t k = 0;
  while (k + 1 < p.size() && p[k] == 0) ++k;
  return k;
}

// One root of the polynomial a (complex coefficients, degree m) by Laguerre's method from x,
// which finds the root nearest to where it starts and cannot stall on a cycle.
std::complex<double> Laguerre(const std::vector<std::complex<double>>& a, std::size_t m,
                              std::complex<double> x) {
  constexpr int kSteps = 10;
  constexpr double kFractions[] = {0.5, 0.25, 0.75, 0.13, 0.38, 0.62, 0.88, 1.0};
  constexpr int kMaxIterations = kSteps * 8;
  const double eps = std::numeric_limits<double>::epsilon();
  const auto degree = static_cast<double>(m);
  for (int iteration = 1; iteration < kMaxIterations; ++iteration) {
    std::complex<double> b = a[m];
    std::complex<double> d = 0;
    std::complex<double> f = 0;
    double error = std::abs(b);
    const double size = std::abs(x);
    for (std::size_t j = m; j-- > 0;) {
      f = x * f + d;
      d = x * d + b;
      b = x * b + a[j];
      error = std::abs(b) + size * error;
    }
    if (std::abs(b) <= error * eps) return x;
    const std::complex<double> g = d / b;
    const std::complex<double> h = g * g - 2.0 * f / b;
    const std::complex<double> root = std::sqrt((degree - 1) * (degree * h - g * g));
    std::complex<double> denominator = g + root;
    if (std::abs(g - root) > std::abs(denominator)) denominator = g - root;
    const std::complex<double> step = std::abs(denominator) > 0
                                          ? degree / denominator
                                          : std::polar(1 + size, static_cast<double>(iteration));
    if (x - step == x) return x;
    x -= iteration % kSteps != 0 ? step : kFractions[iteration / kSteps - 1] * step;
  }
  return x;
}

}  // namespace

Poly Times(const Poly& a, const Poly& b) {
  Poly c(a.size() + b.size() - 1, 0.0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < b.size(); ++j) c[i + j] += a[i] * b[j];
  }
  return Trimmed(c);
}

Poly Plus(const Poly& a, const Poly& b) {
  Poly c(std::max(a.size(), b.size()), 0.0);
  for (std::size_t i = 0; i < a.size(); ++i) c[i] += a[i];
  for (std::size_t i = 0; i < b.size(); ++i) c[i] += b[i];
  return Trimmed(c);
}

std::complex<double> Value(const Poly& p, std::complex<double> s) {
  std::complex<double> v = 0;
  for (auto it = p.rbegin(); it != p.rend(); ++it) v = v * s + *it;
  return v;
}

std::pair<Poly, Poly> Reduced(Poly num, Poly den) {
  num = Trimmed(std::move(num));
  den = Trimmed(std::move(den));
  if (IsZero(num)) return {{0.0}, {1.0}};
  const auto k = static_cast<std::ptrdiff_t>(std::min(LowZeros(num), LowZeros(den)));
  num.erase(num.begin(), num.begin() + k);
  den.erase(den.begin(), den.begin() + k);
  return {num, den};
}

std::vector<std::complex<double>> Roots(const Poly& p) {
  using Complex = std::complex<double>;
  const std::size_t n = p.size() - 1;
  if (n == 0 || p[0] == 0) return {};
  const double scale = std::pow(std::fabs(p[0] / p[n]), 1.0 / static_cast<double>(n));
  std::vector<Complex> a(n + 1);
  double power = 1;
  double largest = 0;
  for (std::size_t i = 0; i <= n; ++i, power *= scale) {
    a[i] = p[i] * power;
    largest = std::max(largest, std::abs(a[i]));
  }
  for (Complex& v : a) v /= largest;
  std::vector<Complex> work = a;
  std::vector<Complex> roots;
  for (std::size_t m = n; m >= 1; --m) {
    const Complex x = Laguerre(work, m, 0.0);
    roots.push_back(x);
    Complex b = work[m];
    for (std::size_t j = m; j-- > 0;) {
      const Complex c = work[j];
      work[j] = b;
      b = x * b + c;
    }
  }
  const auto newton = [&](auto x) {
    for (int i = 0; i < 30; ++i) {
      decltype(x) value = 0;
      decltype(x) slope = 0;
      for (std::size_t j = n + 1; j-- > 0;) {
        slope = slope * x + value;
        value = value * x + static_cast<decltype(x)>(a[j].real());
      }
      if (slope == decltype(x)(0)) break;
      const auto step = value / slope;
      x -= step;
      if (std::abs(step) <= 1e-16 * std::abs(x)) break;
    }
    return x;
  };
  for (Complex& x : roots) {
    x = newton(x);
    if (std::fabs(x.imag()) <= 1e-10 * std::abs(x)) x = newton(x.real());
    x *= scale;
  }
  return roots;
}

Fraction MakeFraction(Poly num, Poly den) {
  Fraction f;
  std::tie(f.num, f.den) = Reduced(std::move(num), std::move(den));
  for (const std::complex<double> root : Roots(f.den)) {
    if (root.imag() < 0) continue;
    double size = 0;
    for (auto it = f.num.rbegin(); it != f.num.rend(); ++it) size = size * std::abs(root) + *it;
    if (std::abs(Value(f.num, root)) <= 1e-12 * std::fabs(size)) continue;
    f.poles.push_back(root);
  }
  return f;
}

}  // namespace meters
