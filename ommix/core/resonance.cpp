#include "ommix/core/resonance.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ommix {
namespace {

constexpr double kProminence = 1.1;
constexpr double kNearProminence = 1.02;
constexpr double kLeastPhase = 1;  // degrees
constexpr double kPi = std::numbers::pi;
// Points steeper than this (degrees) are left out of the cubic through a phase zero, where
// tan(phase) would bend it.
constexpr double kSteepPhase = 75;

struct Sample {
  double u;  // ln f
  double magnitude;
  double phase;  // degrees
  double phase_sigma;
  double resistance;
  double reactance;
};

// The value at u of the Lagrange polynomial through (x[i], y[i]).
double Lagrange(const double* x, const double* y, int n, double u) {
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    double term = y[i];
    for (int j = 0; j < n; ++j) {
      if (j != i) term *= (u - x[j]) / (x[i] - x[j]);
    }
    sum += term;
  }
  return sum;
}

// Where the polynomial through up to four samples around [k, k + 1] (of `value`) equals
// `level` between u_k and u_{k+1}, by bisection; also its slope there.
template <typename Value>
double Crossing(const std::vector<Sample>& s, std::size_t k, double level, const Value& value,
                double* slope = nullptr, double steepest = HUGE_VAL) {
  const std::size_t first = k >= 1 ? k - 1 : 0;
  const std::size_t last = std::min(s.size() - 1, k + 2);
  double x[4], y[4];
  int n = 0;
  for (std::size_t i = first; i <= last; ++i) {
    if ((i < k || i > k + 1) && !(std::fabs(s[i].phase) < steepest)) continue;
    x[n] = s[i].u;
    y[n] = value(s[i]) - level;
    ++n;
  }
  double a = s[k].u, b = s[k + 1].u;
  double fa = Lagrange(x, y, n, a);
  for (int i = 0; i < 60; ++i) {
    const double m = (a + b) / 2;
    const double fm = Lagrange(x, y, n, m);
    if ((fm < 0) == (fa < 0)) {
      a = m;
      fa = fm;
    } else {
      b = m;
    }
  }
  const double u = (a + b) / 2;
  if (slope != nullptr) {
    const double h = 1e-4;
    *slope = (Lagrange(x, y, n, u + h) - Lagrange(x, y, n, u - h)) / (2 * h);
  }
  return u;
}

// The least value of the polynomial through the samples (x, y) on [lo, hi], where its slope
// changes sign from negative to positive: its u, its value and half its second derivative
// there (the coefficient of (u - u0)^2); false when it has none.
bool Vertex(const double* x, const double* y, int n, double lo, double hi, double& u0, double& y0,
            double& a2) {
  const double h = 1e-4 * (hi - lo);
  const auto slope = [&](double u) {
    return (Lagrange(x, y, n, u + h) - Lagrange(x, y, n, u - h)) / (2 * h);
  };
  double a = lo, b = hi;
  if (!(slope(a) < 0 && slope(b) > 0)) return false;
  for (int i = 0; i < 60; ++i) {
    const double m = (a + b) / 2;
    (slope(m) < 0 ? a : b) = m;
  }
  u0 = (a + b) / 2;
  y0 = Lagrange(x, y, n, u0);
  a2 = (slope(u0 + 10 * h) - slope(u0 - 10 * h)) / (40 * h);
  return y0 > 0 && a2 > 0;
}

// The most prominent interior extremum of |Z| (maximum when `maximum`), if any: it stands at
// least 2 % beyond the ground on its lower side and 10 % beyond that on its higher side.
std::optional<Resonance> Extremum(const std::vector<Sample>& s, bool maximum) {
  // A minimum of |Z| is a maximum of 1 / |Z|: one search on the height.
  const auto height = [&](std::size_t i) { return maximum ? s[i].magnitude : 1 / s[i].magnitude; };
  std::optional<std::size_t> best;
  double best_score = 0;
  for (std::size_t i = 1; i + 1 < s.size(); ++i) {
    if (!(height(i) > height(i - 1) && height(i) >= height(i + 1))) continue;
    // The ground on each side: the lowest point before the next higher one, or the end.
    const auto ground = [&](int step) {
      double low = height(i);
      for (auto j = static_cast<std::ptrdiff_t>(i) + step;
           j >= 0 && j < static_cast<std::ptrdiff_t>(s.size()); j += step) {
        const double h = height(static_cast<std::size_t>(j));
        if (h > height(i)) break;
        low = std::min(low, h);
      }
      return height(i) / low;
    };
    const double left = ground(-1), right = ground(1);
    if (std::min(left, right) < kNearProminence || std::max(left, right) < kProminence) continue;
    if (left * right > best_score) {
      best_score = left * right;
      best = i;
    }
  }
  if (!best) return std::nullopt;
  const std::size_t i = *best;
  // A parabola through the extremum and its neighbours, of 1 / |Z|^2 for a maximum and |Z|^2
  // for a minimum: G^2 + (2 C w0 sinh(ln f - ln f0))^2 for a parallel R-L-C, R^2 + (2 L w0
  // sinh(...))^2 for a series one, both even about f0.
  double x[3], y[3];
  for (int k = 0; k < 3; ++k) {
    const Sample& p = s[i - 1 + static_cast<std::size_t>(k)];
    x[k] = p.u;
    y[k] = maximum ? 1 / (p.magnitude * p.magnitude) : p.magnitude * p.magnitude;
  }
  const int n = 3;
  Resonance r;
  r.kind = maximum ? Resonance::Kind::kMaximum : Resonance::Kind::kMinimum;
  double u0 = 0, y0 = 0, a2 = 0;
  if (Vertex(x, y, n, s[i - 1].u, s[i + 1].u, u0, y0, a2)) {
    r.frequency = std::exp(u0);
    r.magnitude = maximum ? 1 / std::sqrt(y0) : std::sqrt(y0);
    r.q = std::sqrt(a2 / y0) / 2;
  } else {
    r.frequency = std::exp(s[i].u);
    r.magnitude = s[i].magnitude;
  }
  return r;
}

}  // namespace

ResonanceAnalysis AnalyzeResonances(const std::vector<SweepPoint>& points) {
  // The points' phase and its deviation carry nothing of the calibration's scale (a real factor
  // on Z leaves the phase), and the frequencies and Q found from the curve's shape are ratios it
  // does not move either: the fits take the points without it.
  std::vector<Sample> s;
  for (const SweepPoint& p : points) {
    if (p.usable && p.frequency > 0 && p.magnitude > 0) {
      s.push_back(
          {std::log(p.frequency), p.magnitude, p.phase, p.phase_sigma, p.resistance, p.reactance});
    }
  }
  std::sort(s.begin(), s.end(), [](const Sample& a, const Sample& b) { return a.u < b.u; });
  ResonanceAnalysis out;
  if (s.size() < 3) return out;
  const auto maximum = Extremum(s, true);
  const auto minimum = Extremum(s, false);
  if (maximum) out.resonances.push_back(*maximum);
  if (minimum) out.resonances.push_back(*minimum);

  // Phase zeros: the sign of the phase where it stands clear of its noise, and where it changes
  // between two clear points, the last change of sign between them.
  std::optional<std::size_t> clear;
  for (std::size_t j = 0; j < s.size(); ++j) {
    if (!(std::fabs(s[j].phase) > std::max(kLeastPhase, 3 * s[j].phase_sigma))) continue;
    if (clear && (s[j].phase > 0) != (s[*clear].phase > 0)) {
      std::size_t k = j - 1;
      while (k > *clear && (s[k].phase > 0) == (s[j].phase > 0)) --k;
      // tan(phase) runs nearly straight through a resonance (2 Q sinh(ln f - ln f0) for a
      // single R-L-C), far straighter than the phase itself.
      const auto tangent = [](const Sample& x) { return std::tan(x.phase * kPi / 180); };
      double slope = 0;
      const double u = Crossing(s, k, 0, tangent, &slope, kSteepPhase);
      Resonance r;
      r.kind = Resonance::Kind::kPhaseZero;
      r.frequency = std::exp(u);
      const double x[2] = {s[k].u, s[k + 1].u};
      const double y[2] = {s[k].magnitude, s[k + 1].magnitude};
      r.magnitude = Lagrange(x, y, 2, u);
      r.q = std::fabs(slope) / 2;
      out.resonances.push_back(r);
    }
    clear = j;
  }
  std::sort(out.resonances.begin(), out.resonances.end(),
            [](const Resonance& a, const Resonance& b) { return a.frequency < b.frequency; });

  // The loudspeaker's parameters from the peak.
  if (maximum) {
    const Sample& low = s.front();
    const double fs = maximum->frequency;
    const double zmax = maximum->magnitude;
    // Re: the real part at the lowest point less that of the motional branch there, which is
    // Rp in parallel with a reactance; for its admittance's real part to be 1 / Rp with the
    // measured imaginary part X, its real part r solves r^2 - Rp r + X^2 = 0.
    double re = low.resistance;
    for (int i = 0; i < 4; ++i) {
      const double rp = zmax - re;
      const double d = rp * rp - 4 * low.reactance * low.reactance;
      if (!(rp > 0 && d >= 0)) break;
      re = low.resistance - (rp - std::sqrt(d)) / 2;
    }
    const double level = std::sqrt(re * zmax);
    const auto peak = static_cast<std::size_t>(
        std::lower_bound(s.begin(), s.end(), std::log(fs),
                         [](const Sample& x, double u) { return x.u < u; }) -
        s.begin());
    std::optional<double> f1, f2;
    const auto magnitude = [](const Sample& x) { return x.magnitude; };
    for (std::size_t k = std::min(peak, s.size() - 1); k-- > 0;) {
      if ((s[k].magnitude - level) * (s[k + 1].magnitude - level) <= 0) {
        f1 = std::exp(Crossing(s, k, level, magnitude));
        break;
      }
    }
    for (std::size_t k = peak > 0 ? peak - 1 : 0; k + 1 < s.size(); ++k) {
      if (std::exp(s[k + 1].u) <= fs) continue;
      if ((s[k].magnitude - level) * (s[k + 1].magnitude - level) <= 0) {
        f2 = std::exp(Crossing(s, k, level, magnitude));
        break;
      }
    }
    if (re > 0 && zmax > re && f1 && f2 && *f2 > *f1) {
      SpeakerParameters p;
      p.re = re;
      p.fs = fs;
      p.zmax = zmax;
      p.r0 = zmax / re;
      p.f1 = *f1;
      p.f2 = *f2;
      p.qms = fs * std::sqrt(p.r0) / (p.f2 - p.f1);
      p.qes = p.qms / (p.r0 - 1);
      p.qts = p.qms * p.qes / (p.qms + p.qes);
      out.speaker = p;
    }
  }
  return out;
}

}  // namespace ommix
