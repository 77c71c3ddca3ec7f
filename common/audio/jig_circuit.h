// The simulated jig's circuit, analytic: what each input records per unit played at any
// frequency, and the poles of that response, from which the jig in motion designs its filters.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "common/audio/jig_network.h"
#include "common/audio/polynomial.h"
#include "common/audio/sim_settings.h"

namespace meters {

// The jig's circuit. The left output drives, through the card's output resistance and coupling
// capacitor, the left input and the component under test in series with the shunt (the
// reference resistor in parallel with the right input). Each input is its coupling capacitor
// and input resistance, with its capacitance across the jack; it records the voltage across
// its input resistance through its anti-alias low-pass. The right input has its own gain and
// delay, and hears the left's recording as crosstalk. The component (Zx) is r, l and c in
// series, a short when none is given, with cpar across it.
//
// Without any of the card's keys the left input hears the output itself and the right input the
// divider Zs / (Zx + Zs), computed as the plain jig always computed it.
class JigCircuit {
 public:
  struct Pole {
    std::complex<double> at;       // rad/s; of a conjugate pair, the one above the real axis
    std::complex<double> residue;  // of the input's response there, per second
  };

  explicit JigCircuit(const SimSettings& s);

  bool plain() const { return plain_; }
  // The left input hears the output itself.
  bool LeftIsDirect() const {
    return plain_ || (rout_ == 0 && cout_ == 0 && cc1_ == 0 && aa1_ == 0);
  }

  // What the left (0) or right (1) input records, per unit played, at f Hz, before any swap.
  std::complex<double> Heard(int input, double f) const {
    if (plain_) return input == 0 ? 1.0 : PlainDivider(f);
    return HeardAt(input, {0, 2 * std::numbers::pi * f});
  }

  // The poles of the input's response for which `wanted` holds, with their residues; nothing
  // when two poles lie so close that rounding would swamp their residues: two roots of one
  // polynomial closer than a millionth, which its roots are not accurate enough to separate,
  // or two of different parts closer than 1e-10. Each residue is the response's integral
  // around a circle about its pole, clear of every other pole, where the trapezoid rule
  // converges geometrically; so a pole that another part's zero cancels comes out with none,
  // and one that the output and the crosstalk share with their sum.
  template <typename Wanted>
  std::optional<std::vector<Pole>> Poles(int input, const Wanted& wanted) const {
    struct Part {
      const Fraction* fraction;
      int source;  // parts with one source share their poles' polynomial
    };
    // The right input's response shares the left's denominator unless the output is ideal.
    const int shared = rout_ == 0 && cout_ == 0 ? 2 : 1;
    std::vector<Part> parts = {{&left_, 1}, {&aa1_filter_, 3}};
    if (input == 1) {
      if (xtalk_ == 0) parts.clear();
      parts.insert(parts.begin(), {{&right_, shared}, {&aa2_filter_, 4}});
    }
    struct Found {
      std::complex<double> at;
      int source;
    };
    std::vector<Found> avoid{{0.0, -1}};  // the formulas' impedances are infinite at 0
    std::vector<Found> found;
    for (const Part& part : parts) {
      for (const std::complex<double> p : part.fraction->poles) {
        avoid.push_back({p, part.source});
        avoid.push_back({std::conj(p), part.source});
        const auto same = [&](const Found& f) { return f.at == p; };
        if (wanted(p) && std::none_of(found.begin(), found.end(), same)) {
          found.push_back({p, part.source});
        }
      }
    }
    std::vector<Pole> poles;
    for (const Found& p : found) {
      double apart = std::numeric_limits<double>::infinity();
      for (const Found& q : avoid) {
        if (q.at == p.at) continue;
        const double distance = std::abs(q.at - p.at);
        if (distance < (q.source == p.source ? 1e-6 : 1e-10) * std::abs(p.at)) return std::nullopt;
        apart = std::min(apart, distance);
      }
      const double radius = apart / 4;
      constexpr int kPoints = 32;
      std::complex<double> sum = 0;
      for (int k = 0; k < kPoints; ++k) {
        const std::complex<double> u = std::polar(1.0, 2 * std::numbers::pi * (k + 0.5) / kPoints);
        sum += HeardAt(input, p.at + radius * u) * u;
      }
      poles.push_back({p.at, sum * radius / static_cast<double>(kPoints)});
    }
    return poles;
  }

 private:
  // The divider of the plain jig, with the right input's gain and delay.
  std::complex<double> PlainDivider(double f) const;

  // The input's response at a complex frequency s (rad/s).
  std::complex<double> HeardAt(int input, std::complex<double> s) const;

  // The voltages across the left (u1) and right (u2) input resistances per unit played, at
  // s != 0.
  void Network(std::complex<double> s, std::complex<double>& u1, std::complex<double>& u2) const;

  // The circuit's transfer functions as ratios of polynomials, for their poles and for 0 Hz.
  void Build();

  const double r_;
  const double c_;
  const double l_;
  const JigNetwork net_;
  const double cpar_;
  const double ref_;
  const double rin1_;
  const double rin2_;
  const double rout_;
  const double cout_;
  const double cc1_;
  const double cc2_;
  const double cin1_;
  const double cin2_;
  const double aa1_;
  const double aa2_;
  const double xtalk_;  // as a ratio
  const double gain2_;
  const double delay2_;
  const bool plain_;
  double shunt_ = 0;  // of the plain jig
  Fraction left_;     // the voltage across each input resistance per unit played
  Fraction right_;
  Fraction aa1_filter_;  // each input's anti-alias low-pass
  Fraction aa2_filter_;
};

}  // namespace meters
