#include "ommix/core/resonance.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <optional>
#include <vector>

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
  double sigma;  // of R and of X each, without the scale
  double scale;  // the relative uncertainty of the scale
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

using Complex = std::complex<double>;

// The half-power width of a resonance of `q` in ln f.
double Width(double q) {
  return 2 * std::asinh(1 / (2 * q));
}

// A local model of Z in s = j f / fc: c0 + c1 s + c2 / s, the series R-L-C, and for the
// rational one also (c3 + c4 s) / (1 + b1 s + b2 s^2) with b1 and b2 the last parameters.
struct Model {
  bool rational = false;
  double fc = 1;
  std::vector<double> p;

  static constexpr int kLinearSeries = 3;
  static constexpr int kLinearRational = 5;
  int linear() const { return rational ? kLinearRational : kLinearSeries; }
  int size() const { return rational ? kLinearRational + 2 : kLinearSeries; }
  // The model's basis at f for the given b1, b2.
  void Basis(double f, double b1, double b2, Complex* out) const {
    const Complex s(0, f / fc);
    out[0] = 1;
    out[1] = s;
    out[2] = 1.0 / s;
    if (rational) {
      const Complex d = 1.0 + b1 * s + b2 * s * s;
      out[3] = 1.0 / d;
      out[4] = s / d;
    }
  }
  Complex Z(const std::vector<double>& q, double f) const {
    Complex basis[kLinearRational];
    Basis(f, rational ? q[5] : 0, rational ? q[6] : 0, basis);
    Complex z = 0;
    for (int i = 0; i < linear(); ++i) z += q[static_cast<std::size_t>(i)] * basis[i];
    return z;
  }
};

// The weighted residuals (R then X of each sample) of the model with parameters q.
Eigen::VectorXd Residuals(const Model& m, const std::vector<double>& q,
                          const std::vector<Sample>& s) {
  Eigen::VectorXd r(2 * static_cast<Eigen::Index>(s.size()));
  for (std::size_t i = 0; i < s.size(); ++i) {
    const Complex z = m.Z(q, std::exp(s[i].u));
    const auto k = static_cast<Eigen::Index>(2 * i);
    r[k] = (z.real() - s[i].resistance) / s[i].sigma;
    r[k + 1] = (z.imag() - s[i].reactance) / s[i].sigma;
  }
  return r;
}

// The linear parameters that fit best for b1, b2 (weighted least squares); the chi-square.
double SolveLinear(Model& m, double b1, double b2, const std::vector<Sample>& s) {
  const auto rows = 2 * static_cast<Eigen::Index>(s.size());
  const int k = m.linear();
  Eigen::MatrixXd a(rows, k);
  Eigen::VectorXd y(rows);
  Complex basis[Model::kLinearRational];
  for (std::size_t i = 0; i < s.size(); ++i) {
    m.Basis(std::exp(s[i].u), b1, b2, basis);
    const auto row = static_cast<Eigen::Index>(2 * i);
    for (int j = 0; j < k; ++j) {
      a(row, j) = basis[j].real() / s[i].sigma;
      a(row + 1, j) = basis[j].imag() / s[i].sigma;
    }
    y[row] = s[i].resistance / s[i].sigma;
    y[row + 1] = s[i].reactance / s[i].sigma;
  }
  // Columns to unit length, so that the rank decision does not follow their units.
  Eigen::VectorXd norm = a.colwise().norm().transpose();
  for (int j = 0; j < k; ++j) {
    if (norm[j] > 0) a.col(j) /= norm[j];
  }
  Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd> solver(a);
  solver.setThreshold(1e-12);
  const Eigen::VectorXd c = solver.solve(y);
  m.p.assign(static_cast<std::size_t>(m.size()), 0);
  for (int j = 0; j < k; ++j) {
    m.p[static_cast<std::size_t>(j)] = norm[j] > 0 ? c[j] / norm[j] : 0;
  }
  if (m.rational) {
    m.p[5] = b1;
    m.p[6] = b2;
  }
  return (a * c - y).squaredNorm();
}

// The model fitted to the samples: the rational one by Levenberg-Marquardt on b1 and b2, each
// step solving for the linear parameters, from the best of a grid of pole frequencies and Q.
double FitModel(Model& m, const std::vector<Sample>& s) {
  if (!m.rational) return SolveLinear(m, 0, 0, s);
  // The grid on at most 40 of the samples, evenly taken: it only has to find the valley.
  std::vector<Sample> few;
  const std::size_t every = (s.size() + 39) / 40;
  for (std::size_t i = 0; i < s.size(); i += every) few.push_back(s[i]);
  double b1 = 0, b2 = 0, best = HUGE_VAL;
  for (int k = -15; k <= 15; ++k) {
    const double x = std::exp(0.2 * k);  // fc over the pole's frequency
    for (const double q : {0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 30.0, 100.0}) {
      Model trial = m;
      const double chi2 = SolveLinear(trial, x / q, x * x, few);
      if (chi2 < best) {
        best = chi2;
        b1 = x / q;
        b2 = x * x;
      }
    }
  }
  const auto projected = [&](double c1, double c2) {
    Model trial = m;
    SolveLinear(trial, c1, c2, s);
    return Residuals(trial, trial.p, s);
  };
  double lambda = 1e-3;
  Eigen::VectorXd r = projected(b1, b2);
  double cost = r.squaredNorm();
  for (int iteration = 0; iteration < 200; ++iteration) {
    Eigen::MatrixXd j(r.size(), 2);
    const double h1 = 1e-7 * std::max(std::fabs(b1), 1e-6);
    const double h2 = 1e-7 * std::max(std::fabs(b2), 1e-6);
    j.col(0) = (projected(b1 + h1, b2) - projected(b1 - h1, b2)) / (2 * h1);
    j.col(1) = (projected(b1, b2 + h2) - projected(b1, b2 - h2)) / (2 * h2);
    const Eigen::Matrix2d jtj = j.transpose() * j;
    const Eigen::Vector2d g = j.transpose() * r;
    bool stepped = false;
    for (int tries = 0; tries < 20 && !stepped; ++tries) {
      Eigen::Matrix2d a = jtj;
      a.diagonal() += lambda * jtj.diagonal().cwiseMax(1e-30);
      const Eigen::Vector2d step = a.ldlt().solve(-g);
      if (!step.allFinite()) break;
      const Eigen::VectorXd trial = projected(b1 + step[0], b2 + step[1]);
      const double trial_cost = trial.squaredNorm();
      if (trial_cost < cost) {
        const bool small = cost - trial_cost < 1e-12 * cost;
        b1 += step[0];
        b2 += step[1];
        r = trial;
        cost = trial_cost;
        lambda = std::max(lambda / 10, 1e-12);
        stepped = true;
        if (small) iteration = 1000;
      } else {
        lambda *= 10;
      }
    }
    if (!stepped) break;
  }
  return SolveLinear(m, b1, b2, s);
}

// The covariance of the model's parameters from the weighted residuals' Jacobian, a
// pseudo-inverse where some combination of them is not fixed by the points.
Eigen::MatrixXd Covariance(const Model& m, const std::vector<Sample>& s) {
  const int n = m.size();
  double typical = 0;
  for (const Sample& x : s) typical = std::max(typical, x.magnitude);
  Eigen::MatrixXd j(2 * static_cast<Eigen::Index>(s.size()), n);
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const double h = 1e-6 * std::max(std::fabs(m.p[k]), i < m.linear() ? 1e-9 * typical : 1e-9);
    std::vector<double> up = m.p, down = m.p;
    up[k] += h;
    down[k] -= h;
    j.col(i) = (Residuals(m, up, s) - Residuals(m, down, s)) / (2 * h);
  }
  Eigen::VectorXd norm = j.colwise().norm().transpose();
  for (int i = 0; i < n; ++i) {
    if (norm[i] > 0) j.col(i) /= norm[i];
  }
  const Eigen::MatrixXd jtj = j.transpose() * j;
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen(jtj);
  const Eigen::VectorXd values = eigen.eigenvalues();
  const double largest = values.maxCoeff();
  Eigen::VectorXd inverse(n);
  for (int i = 0; i < n; ++i) inverse[i] = values[i] > 1e-13 * largest ? 1 / values[i] : 0;
  Eigen::MatrixXd c =
      eigen.eigenvectors() * inverse.asDiagonal() * eigen.eigenvectors().transpose();
  for (int a = 0; a < n; ++a) {
    for (int b = 0; b < n; ++b) {
      const double scale = norm[a] * norm[b];
      c(a, b) = scale > 0 ? c(a, b) / scale : 0;
    }
  }
  return c;
}

// Of a fitted model: the feature's ln f, |Z| and Q, found near `near` (within `span` in ln f).
struct Reading {
  double u = 0;
  double magnitude = 0;
  double q = 0;
};

// Bisection of the sign change of `g` in [a, b].
template <typename G>
double Bisect(const G& g, double a, double b) {
  double ga = g(a);
  for (int i = 0; i < 100 && b - a > 1e-15 * std::max(1.0, std::fabs(a)); ++i) {
    const double m = (a + b) / 2;
    const double gm = g(m);
    if ((gm < 0) == (ga < 0)) {
      a = m;
      ga = gm;
    } else {
      b = m;
    }
  }
  return (a + b) / 2;
}

// The sign change of `g` nearest `near` within `span`, scanning in steps; none when there is
// none.
template <typename G>
std::optional<double> NearestZero(const G& g, double near, double span) {
  constexpr int kSteps = 200;
  const double step = span / kSteps;
  for (int i = 0; i < kSteps; ++i) {
    for (const int side : {1, -1}) {
      const double a = near + side * i * step, b = near + side * (i + 1) * step;
      const double ga = g(a), gb = g(b);
      if (std::isfinite(ga) && std::isfinite(gb) && (ga < 0) != (gb < 0)) {
        return Bisect(g, std::min(a, b), std::max(a, b));
      }
    }
  }
  return std::nullopt;
}

std::optional<Reading> Read(const Model& m, const std::vector<double>& q, Resonance::Kind kind,
                            double near, double span) {
  const auto z = [&](double u) { return m.Z(q, std::exp(u)); };
  Reading out;
  if (kind == Resonance::Kind::kPhaseZero) {
    const auto x = [&](double u) { return z(u).imag(); };
    const std::optional<double> u0 = NearestZero(x, near, span);
    if (!u0) return std::nullopt;
    const Complex z0 = z(*u0);
    if (!(z0.real() > 0)) return std::nullopt;
    const double h = 1e-5;
    out.u = *u0;
    out.magnitude = std::abs(z0);
    out.q = std::fabs(std::arg(z(*u0 + h)) - std::arg(z(*u0 - h))) / (2 * h) / 2;
    return out;
  }
  // 1 / |Z|^2 for a maximum, |Z|^2 for a minimum: the least of it, where its slope turns.
  const bool maximum = kind == Resonance::Kind::kMaximum;
  const auto y = [&](double u) {
    const double a = std::norm(z(u));
    return maximum ? 1 / a : a;
  };
  const double h = 1e-5;
  const auto slope = [&](double u) { return (y(u + h) - y(u - h)) / (2 * h); };
  // The slope's change from negative to positive nearest `near`.
  const auto turn = [&](double u) { return slope(u) < 0 ? -1.0 : 1.0; };
  std::optional<double> u0;
  constexpr int kSteps = 200;
  const double step = span / kSteps;
  for (int i = 0; i < kSteps && !u0; ++i) {
    for (const int side : {1, -1}) {
      const double a = std::min(near + side * i * step, near + side * (i + 1) * step);
      const double b = a + step;
      if (turn(a) < 0 && turn(b) > 0) {
        u0 = Bisect(slope, a, b);
        break;
      }
    }
  }
  if (!u0) return std::nullopt;
  const double y0 = y(*u0);
  const double d = 1e-3;
  const double a2 = (y(*u0 + d) - 2 * y0 + y(*u0 - d)) / (2 * d * d);
  if (!(y0 > 0 && a2 > 0)) return std::nullopt;
  out.u = *u0;
  out.magnitude = maximum ? 1 / std::sqrt(y0) : std::sqrt(y0);
  out.q = std::sqrt(a2 / y0) / 2;
  return out;
}

// The standard deviations of the values `g` gives of the parameters, by steps along the
// principal axes of their covariance: each axis adds the square of the change it makes per
// standard deviation.
template <typename G>
std::vector<double> Propagate(const Model& m, const Eigen::MatrixXd& covariance, const G& g,
                              const std::vector<double>& at) {
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen(covariance);
  std::vector<double> variance(at.size(), 0);
  constexpr double kStep = 0.05;  // of a standard deviation
  for (Eigen::Index k = 0; k < covariance.rows(); ++k) {
    const double lambda = eigen.eigenvalues()[k];
    if (!(lambda > 0)) continue;
    std::vector<double> up = m.p, down = m.p;
    for (std::size_t i = 0; i < up.size(); ++i) {
      const double d =
          kStep * std::sqrt(lambda) * eigen.eigenvectors()(static_cast<Eigen::Index>(i), k);
      up[i] += d;
      down[i] -= d;
    }
    const std::optional<std::vector<double>> a = g(up), b = g(down);
    for (std::size_t i = 0; i < at.size(); ++i) {
      // A step that loses the feature: its deviation is as large as the value.
      const double change = a && b ? ((*a)[i] - (*b)[i]) / (2 * kStep) : at[i];
      variance[i] += change * change;
    }
  }
  for (double& v : variance) v = std::sqrt(v);
  return variance;
}

// The good samples a feature at u0 of width w is fitted to: those within `reach` w, and at
// least the three nearest on either side.
std::vector<Sample> Around(const std::vector<Sample>& good, double u0, double w, double reach = 2) {
  const auto split =
      static_cast<std::size_t>(std::lower_bound(good.begin(), good.end(), u0,
                                                [](const Sample& x, double u) { return x.u < u; }) -
                               good.begin());
  std::size_t lo = split, hi = split;
  while (lo > 0 && (split - lo < 3 || u0 - good[lo - 1].u <= reach * w)) --lo;
  while (hi < good.size() && (hi - split < 3 || good[hi].u - u0 <= reach * w)) ++hi;
  return {good.begin() + static_cast<std::ptrdiff_t>(lo),
          good.begin() + static_cast<std::ptrdiff_t>(hi)};
}

// Whether the good samples bracket a feature at u0 of width w closely enough to locate it
// (the rule in the header); `all` holds the unusable samples too.
NotLocated Bracketed(const std::vector<Sample>& good, const std::vector<Sample>& all, double u0,
                     double w) {
  int below = 0, above = 0, near_below = 0, near_above = 0;
  double nearest_below = -HUGE_VAL, nearest_above = HUGE_VAL;
  for (const Sample& x : good) {
    if (x.u < u0) {
      ++below;
      nearest_below = std::max(nearest_below, x.u);
      near_below += u0 - x.u <= 2 * w;
    } else {
      ++above;
      nearest_above = std::min(nearest_above, x.u);
      near_above += x.u - u0 <= 2 * w;
    }
  }
  if (below < 2 || above < 2) return NotLocated::kOutsideSpan;
  if (u0 - nearest_below > w || nearest_above - u0 > w) {
    const bool gap = std::any_of(all.begin(), all.end(), [&](const Sample& x) {
      return x.u > nearest_below && x.u < nearest_above;
    });
    return gap ? NotLocated::kGap : NotLocated::kTooCoarse;
  }
  if (near_below < 2 || near_above < 2) return NotLocated::kTooCoarse;
  return NotLocated::kNone;
}

// A fitted feature: its model, the parameters' covariance and the reading.
struct Fitted {
  Model model;
  Eigen::MatrixXd covariance;
  Reading reading;
  double misfit = 0;
  std::size_t points = 0;
  double lo = 0, hi = 0;  // the span of the samples fitted, ln f
  double reach = 2;       // of the feature's width, each side, that the samples fitted span
  // How far the reading (ln f, |Z|, Q) moves when only the nearer half of those samples is
  // fitted: what the local model's choice leaves, beside the noise.
  double spread[3] = {0, 0, 0};
};

constexpr std::size_t kLeastPoints = 5;

// Above this reduced chi-square neither model explains the points fitted: the fit is tried
// again on fewer of them, nearer the feature, where a local model holds better.
constexpr double kMisfit = 4;
// A fit that explains the points no better than this, on the nearest ones, does not locate
// the feature: the local model does not hold there.
constexpr double kWorstMisfit = 100;

// The best of the two models fitted to the samples, as the header says; none when neither
// shows the feature within them.
std::optional<Fitted> FitBoth(const std::vector<Sample>& s, Resonance::Kind kind, double u) {
  std::optional<Fitted> best;
  for (const bool rational : {false, true}) {
    Fitted f;
    f.model.rational = rational;
    f.model.fc = std::exp(u);
    const double dof = 2.0 * static_cast<double>(s.size()) - f.model.size();
    if (dof < 2) continue;
    const double chi2 = FitModel(f.model, s);
    f.misfit = chi2 / dof;
    f.points = s.size();
    f.lo = s.front().u;
    f.hi = s.back().u;
    const std::optional<Reading> r = Read(f.model, f.model.p, kind, u, f.hi - f.lo);
    if (!r || r->u < f.lo || r->u > f.hi) continue;
    f.reading = *r;
    // The series R-L-C while it explains the points; else the better of the two.
    if (!best || (best->misfit > 2 && f.misfit < best->misfit)) best = f;
  }
  if (best) best->covariance = Covariance(best->model, s) * std::max(1.0, best->misfit);
  return best;
}

// The feature of `kind` seen at u with the rough q, fitted: around where the points show it,
// then around where the fit puts it; on nearer points while the fit does not explain them.
std::optional<Fitted> FitFeature(const std::vector<Sample>& good, Resonance::Kind kind, double u,
                                 double q) {
  std::optional<Fitted> kept;
  double w = Width(std::clamp(q > 0 ? q : 1, 0.05, 1e4));
  for (int round = 0; round < 2; ++round) {
    std::optional<Fitted> best;
    std::size_t last = 0;
    for (double reach = 2; reach > 0.05; reach /= 2) {
      const std::vector<Sample> s = Around(good, u, w, reach);
      if (s.size() < kLeastPoints || s.size() == last) break;
      last = s.size();
      std::optional<Fitted> f = FitBoth(s, kind, u);
      if (f) f->reach = reach;
      if (f && (!best || f->misfit < best->misfit)) best = f;
      if (best && best->misfit <= kMisfit) break;
    }
    if (!best) return kept;
    kept = best;
    u = best->reading.u;
    w = Width(best->reading.q);
  }
  const std::vector<Sample> nearer = Around(good, u, w, kept->reach / 2);
  if (nearer.size() >= kLeastPoints && nearer.size() < kept->points) {
    if (const std::optional<Fitted> f = FitBoth(nearer, kind, u)) {
      kept->spread[0] = f->reading.u - kept->reading.u;
      kept->spread[1] = f->reading.magnitude - kept->reading.magnitude;
      kept->spread[2] = f->reading.q - kept->reading.q;
    }
  }
  return kept;
}

// The feature of `kind` seen at the samples near u (rough q) as the analysis reports it.
Resonance Locate(const std::vector<Sample>& good, const std::vector<Sample>& all,
                 Resonance::Kind kind, double u, double q, std::optional<Fitted>* fit_out) {
  Resonance r;
  r.kind = kind;
  r.frequency = std::exp(u);
  const std::optional<Fitted> fit = FitFeature(good, kind, u, q);
  if (!fit) {
    const NotLocated rough = Bracketed(good, all, u, Width(std::clamp(q > 0 ? q : 1, 0.05, 1e4)));
    const std::size_t near = Around(good, u, Width(std::clamp(q > 0 ? q : 1, 0.05, 1e4))).size();
    r.not_located = rough != NotLocated::kNone ? rough
                    : near < kLeastPoints      ? NotLocated::kTooFewPoints
                                               : NotLocated::kNoFit;
    return r;
  }
  const Reading& at = fit->reading;
  const double w = Width(at.q);
  const auto g = [&](const std::vector<double>& p) -> std::optional<std::vector<double>> {
    const std::optional<Reading> x = Read(fit->model, p, kind, at.u, w / 2);
    if (!x) return std::nullopt;
    return std::vector<double>{x->u, x->magnitude, x->q};
  };
  std::vector<double> sigma = Propagate(fit->model, fit->covariance, g, {at.u, at.magnitude, at.q});
  for (std::size_t i = 0; i < sigma.size(); ++i) sigma[i] = std::hypot(sigma[i], fit->spread[i]);
  r.points = static_cast<int>(fit->points);
  r.misfit = fit->misfit;
  r.not_located = Bracketed(good, all, at.u, w);
  if (r.not_located == NotLocated::kNone && fit->misfit > kWorstMisfit) {
    r.not_located = NotLocated::kNoFit;
  }
  if (r.not_located == NotLocated::kNone && !(sigma[0] <= w / 4)) {
    r.not_located = NotLocated::kUncertain;
  }
  if (!r.located()) return r;
  double scale = 0;
  for (const Sample& x : good) {
    if (std::fabs(x.u - at.u) <= 2 * w) scale = std::max(scale, x.scale);
  }
  r.frequency = std::exp(at.u);
  r.frequency_sigma = r.frequency * sigma[0];
  r.magnitude = at.magnitude;
  r.magnitude_sigma = std::hypot(sigma[1], scale * at.magnitude);
  r.q = at.q;
  r.q_sigma = sigma[2];
  if (fit_out != nullptr) *fit_out = fit;
  return r;
}

// The loudspeaker's parameters of the peak's rational fit: Re the series resistance, fs and
// Qms those of the pole, Rp the motional branch's resistance there (Qes = Qms Re / Rp), Zmax
// the peak's |Z|, f1 and f2 where the fitted curve is sqrt(Re Zmax) within [lo, hi]; in the
// order of SpeakerParameters. None when the curve does not reach that level on both sides.
std::optional<std::vector<double>> SpeakerOf(const Model& m, const std::vector<double>& p,
                                             double near, double span, double lo, double hi) {
  if (!m.rational || !(p[6] > 0 && p[5] > 0)) return std::nullopt;
  const std::optional<Reading> peak = Read(m, p, Resonance::Kind::kMaximum, near, span);
  const double re = p[0];
  if (!peak || !(re > 0 && peak->magnitude > re)) return std::nullopt;
  const double x0 = 1 / std::sqrt(p[6]);  // the pole, in f / fc
  const Complex s0(0, x0);
  const double rp = ((p[3] + p[4] * s0) / (p[5] * s0)).real();
  const double qms = std::sqrt(p[6]) / p[5];
  const double qes = qms * re / rp;
  const double level = std::sqrt(re * peak->magnitude);
  const auto g = [&](double u) { return std::abs(m.Z(p, std::exp(u))) - level; };
  const double step = 1e-3;
  std::optional<double> f1, f2;
  for (double u = peak->u; u - step >= lo && !f1; u -= step) {
    if ((g(u) < 0) != (g(u - step) < 0)) f1 = Bisect(g, u - step, u);
  }
  for (double u = peak->u; u + step <= hi && !f2; u += step) {
    if ((g(u) < 0) != (g(u + step) < 0)) f2 = Bisect(g, u, u + step);
  }
  if (!f1 || !f2 || !(rp > 0)) return std::nullopt;
  return std::vector<double>{
      re,  m.fc * x0, peak->magnitude,        peak->magnitude / re, std::exp(*f1), std::exp(*f2),
      qms, qes,       qms * qes / (qms + qes)};
}

}  // namespace

const char* NotLocatedText(NotLocated why, bool russian) {
  switch (why) {
    case NotLocated::kNone:
      break;
    case NotLocated::kGap:
      return russian ? "на нём ненадёжные точки" : "a gap of unusable points across it";
    case NotLocated::kTooCoarse:
      return russian ? "точки слишком редки для его ширины"
                     : "the points are too far apart for its width";
    case NotLocated::kTooFewPoints:
      return russian ? "слишком мало надёжных точек вокруг" : "too few good points around it";
    case NotLocated::kOutsideSpan:
      return russian ? "на краю развёртки, не между точками"
                     : "at the edge of the good points, not between them";
    case NotLocated::kUncertain:
      return russian ? "частота слишком неопределённа"
                     : "the fit leaves its frequency too uncertain";
    case NotLocated::kNoFit:
      return russian ? "точки вокруг не объясняет ни одна модель"
                     : "no local model explains the points around it";
  }
  return "";
}

ResonanceAnalysis AnalyzeResonances(const std::vector<SweepPoint>& points) {
  // The points' phase and its deviation carry nothing of the calibration's scale (a real factor
  // on Z leaves the phase), and the frequencies and Q found from the curve's shape are ratios it
  // does not move either: the fits take the points without it.
  std::vector<Sample> s, all;
  for (const SweepPoint& p : points) {
    if (!(p.measured && p.frequency > 0 && p.magnitude > 0)) continue;
    const Sample x{std::log(p.frequency),
                   p.magnitude,
                   p.phase,
                   p.phase_sigma,
                   p.resistance,
                   p.reactance,
                   std::max(p.sigma, 1e-12 * p.magnitude),
                   p.scale};
    all.push_back(x);
    if (p.usable) s.push_back(x);
  }
  const auto ascending = [](const Sample& a, const Sample& b) { return a.u < b.u; };
  std::sort(s.begin(), s.end(), ascending);
  std::sort(all.begin(), all.end(), ascending);
  ResonanceAnalysis out;
  if (s.size() < 3) return out;
  std::optional<Fitted> peak_fit;
  const auto maximum = Extremum(s, true);
  const auto minimum = Extremum(s, false);
  if (maximum) {
    out.resonances.push_back(Locate(s, all, Resonance::Kind::kMaximum, std::log(maximum->frequency),
                                    maximum->q, &peak_fit));
  }
  if (minimum) {
    out.resonances.push_back(Locate(s, all, Resonance::Kind::kMinimum, std::log(minimum->frequency),
                                    minimum->q, nullptr));
  }

  // Phase zeros: the sign of the phase where it stands clear of its noise, and where it changes
  // between two clear points, the last change of sign between them.
  std::optional<std::size_t> clear;
  for (std::size_t j = 0; j < s.size(); ++j) {
    if (!(std::fabs(s[j].phase) > std::max(kLeastPhase, 3 * s[j].phase_sigma))) continue;
    if (clear && (s[j].phase > 0) != (s[*clear].phase > 0)) {
      std::size_t k = j - 1;
      while (k > *clear && (s[k].phase > 0) == (s[j].phase > 0)) --k;
      // tan(phase) runs nearly straight through a resonance (2 Q sinh(ln f - ln f0) for a
      // single R-L-C), far straighter than the phase itself: where it crosses zero and its
      // slope are where the fit starts.
      const auto tangent = [](const Sample& x) { return std::tan(x.phase * kPi / 180); };
      double slope = 0;
      const double u = Crossing(s, k, 0, tangent, &slope, kSteepPhase);
      out.resonances.push_back(
          Locate(s, all, Resonance::Kind::kPhaseZero, u, std::fabs(slope) / 2, nullptr));
    }
    clear = j;
  }
  std::sort(out.resonances.begin(), out.resonances.end(),
            [](const Resonance& a, const Resonance& b) { return a.frequency < b.frequency; });

  // The loudspeaker's parameters from the peak, when the points reach below f1 and above f2.
  if (peak_fit) {
    const Model& m = peak_fit->model;
    const double u0 = peak_fit->reading.u, w = Width(peak_fit->reading.q);
    const auto g = [&](const std::vector<double>& p) {
      return SpeakerOf(m, p, u0, w / 2, s.front().u, s.back().u);
    };
    const std::optional<std::vector<double>> at = g(m.p);
    if (at) {
      std::vector<double> sigma = Propagate(m, peak_fit->covariance, g, *at);
      // The scale moves Re and Zmax alike and leaves the rest.
      double scale = 0;
      for (const Sample& x : s) {
        if (x.u >= peak_fit->lo && x.u <= peak_fit->hi) scale = std::max(scale, x.scale);
      }
      sigma[0] = std::hypot(sigma[0], scale * (*at)[0]);
      sigma[2] = std::hypot(sigma[2], scale * (*at)[2]);
      const auto fill = [](const std::vector<double>& v) {
        SpeakerParameters p;
        p.re = v[0];
        p.fs = v[1];
        p.zmax = v[2];
        p.r0 = v[3];
        p.f1 = v[4];
        p.f2 = v[5];
        p.qms = v[6];
        p.qes = v[7];
        p.qts = v[8];
        return p;
      };
      out.speaker = fill(*at);
      out.speaker_sigma = fill(sigma);
    }
  }
  return out;
}

}  // namespace ommix
