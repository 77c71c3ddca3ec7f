// The small numeric kernels of the precise frequency estimator: a small linear system solved and
// a small matrix inverted, and the loops over pairs of doubles that search a block for a level
// and sum it against a table of cosines and sines. Only precise_estimator.cpp includes it: in an
// unnamed namespace the kernels keep internal linkage, so that the compiler inlines and
// specialises them as it does for the estimator's own helpers (with external linkage the
// harmonic fit of a block ran some 12% slower).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstring>
#include <utility>

namespace hertzo::estimator_kernels {
namespace {

using Complex = std::complex<double>;

// Gaussian elimination with partial pivoting on a small system; false when it is singular.
template <std::size_t K>
bool Solve(std::array<std::array<double, K>, K> a, std::array<double, K> b,
           std::array<double, K>& x) {
  for (std::size_t col = 0; col < K; ++col) {
    std::size_t pivot = col;
    for (std::size_t row = col + 1; row < K; ++row) {
      if (std::abs(a[row][col]) > std::abs(a[pivot][col])) pivot = row;
    }
    if (!(std::abs(a[pivot][col]) > 0)) return false;
    std::swap(a[col], a[pivot]);
    std::swap(b[col], b[pivot]);
    for (std::size_t row = col + 1; row < K; ++row) {
      const double f = a[row][col] / a[col][col];
      for (std::size_t k = col; k < K; ++k) a[row][k] -= f * a[col][k];
      b[row] -= f * b[col];
    }
  }
  for (std::size_t i = K; i-- > 0;) {
    double v = b[i];
    for (std::size_t k = i + 1; k < K; ++k) v -= a[i][k] * x[k];
    x[i] = v / a[i][i];
  }
  return std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); });
}

// The inverse of a small matrix, column by column; false when it is singular.
template <std::size_t K>
bool Invert(const std::array<std::array<double, K>, K>& a,
            std::array<std::array<double, K>, K>& inverse) {
  for (std::size_t col = 0; col < K; ++col) {
    std::array<double, K> unit{};
    unit[col] = 1;
    std::array<double, K> x{};
    if (!Solve(a, unit, x)) return false;
    for (std::size_t row = 0; row < K; ++row) inverse[row][col] = x[row];
  }
  return true;
}

// Two doubles in one register where the target has them; plain pairs elsewhere.
using Pair = double __attribute__((vector_size(16)));

inline Pair LoadPair(const double* p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The product of two complex numbers, without the library's care for infinities.
inline Complex Mul(Complex a, Complex b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// The first index from `from` on whose sample is below `level` (`below`), or at or above it
// (!`below`); n when there is none. Four samples are compared at a time.
template <bool below>
int FirstIndex(const double* y, int from, int n, double level) {
  const Pair l = {level, level};
  int i = from;
  for (const int near = std::min(n, from + 4); i < near; ++i) {  // an edge is often close by
    if ((y[i] < level) == below) return i;
  }
  for (; i + 4 <= n; i += 4) {
    const Pair a = LoadPair(y + i);
    const Pair b = LoadPair(y + i + 2);
    const auto hit = below ? (a < l) | (b < l) : (a >= l) | (b >= l);
    if ((hit[0] | hit[1]) != 0) break;
  }
  while (i < n && (y[i] < level) != below) ++i;
  return i;
}

// The sum of y[k] e^{i w k} over one chunk, the table holding cos and sin of w k.
Complex ChunkSum(const double* y, const double* cosines, const double* sines, int length) {
  Pair c0 = {0, 0}, c1 = {0, 0}, s0 = {0, 0}, s1 = {0, 0};
  int k = 0;
  for (; k + 4 <= length; k += 4) {
    const Pair y0 = LoadPair(y + k);
    const Pair y1 = LoadPair(y + k + 2);
    c0 += y0 * LoadPair(cosines + k);
    c1 += y1 * LoadPair(cosines + k + 2);
    s0 += y0 * LoadPair(sines + k);
    s1 += y1 * LoadPair(sines + k + 2);
  }
  double re = (c0[0] + c1[0]) + (c0[1] + c1[1]);
  double im = (s0[0] + s1[0]) + (s0[1] + s1[1]);
  for (; k < length; ++k) {
    re += y[k] * cosines[k];
    im += y[k] * sines[k];
  }
  return {re, im};
}

}  // namespace
}  // namespace hertzo::estimator_kernels
