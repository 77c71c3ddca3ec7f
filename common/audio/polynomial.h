// Polynomials with real coefficients and ratios of them, with the roots that give a ratio's
// poles: the arithmetic the simulated jig's circuit is computed in.
#pragma once

#include <complex>
#include <utility>
#include <vector>

namespace meters {

// Polynomials in s (rad/s), the lowest power first. The jig's circuit as ratios of them gives
// its poles, and its response at 0 Hz, where a capacitor's impedance is infinite. Every
// coefficient of a passive circuit's polynomials is a sum of positive products, so they keep
// the full precision of the component values.
using Poly = std::vector<double>;

// a b, a + b, and p at s.
Poly Times(const Poly& a, const Poly& b);
Poly Plus(const Poly& a, const Poly& b);
std::complex<double> Value(const Poly& p, std::complex<double> s);

// num / den with the powers of s that divide both taken out.
std::pair<Poly, Poly> Reduced(Poly num, Poly den);

// The roots of p (p[0] != 0), found from the smallest up with each divided out, then each
// refined on p itself by Newton's method. The variable is scaled so that the coefficients
// balance. A root within rounding of the real axis is made real.
std::vector<std::complex<double>> Roots(const Poly& p);

// A ratio of polynomials and its poles: the roots of the denominator that are not also roots
// of the numerator, of a conjugate pair only the one above the real axis.
struct Fraction {
  Poly num{1.0};
  Poly den{1.0};
  std::vector<std::complex<double>> poles;

  std::complex<double> At(std::complex<double> s) const { return Value(num, s) / Value(den, s); }
};

// The ratio num / den reduced, with its poles.
Fraction MakeFraction(Poly num, Poly den);

}  // namespace meters
