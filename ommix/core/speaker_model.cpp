#include "ommix/core/speaker_model.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>

#include "common/quantity.h"

namespace ommix {
namespace {

using Complex = std::complex<double>;
constexpr double kTwoPi = 2 * std::numbers::pi;

// Indices into theta, the ln of each element but Le, which is in mH itself (a coil without
// inductance fits to 0 then); the lossy pair after the five of the plain model.
enum : int { kRe, kLe, kRes, kLces, kCmes, kL2, kR2 };
constexpr double kLeUnit = 1e-3;

int Count(bool lossy) {
  return lossy ? 7 : 5;
}

// The model's impedance at w from theta (ln of the elements) and, when `gradient` is given, its
// derivative with respect to each entry of theta.
Complex Model(const double* theta, bool lossy, double w, Complex* gradient = nullptr) {
  const Complex j(0, 1);
  const double re = std::exp(theta[kRe]), le = theta[kLe] * kLeUnit;
  const double res = std::exp(theta[kRes]), lces = std::exp(theta[kLces]);
  const double cmes = std::exp(theta[kCmes]);
  const Complex ym = 1 / res + 1.0 / (j * w * lces) + j * w * cmes;
  const Complex zm = 1.0 / ym;
  Complex z = re + j * w * le + zm;
  Complex zl = 0;
  if (lossy) {
    const double l2 = std::exp(theta[kL2]), r2 = std::exp(theta[kR2]);
    zl = 1.0 / (1 / r2 + 1.0 / (j * w * l2));
    z += zl;
    if (gradient) {
      gradient[kL2] = zl * zl / (j * w * l2);
      gradient[kR2] = zl * zl / r2;
    }
  }
  if (gradient) {
    gradient[kRe] = re;
    gradient[kLe] = j * w * kLeUnit;
    gradient[kRes] = zm * zm / res;
    gradient[kLces] = zm * zm / (j * w * lces);
    gradient[kCmes] = -zm * zm * j * w * cmes;
  }
  return z;
}

struct Target {
  double w;
  Complex z;
  double sigma;
};

// Chi-square of theta over the targets; with J and r, the weighted residuals and their
// Jacobian (R and X of each target, in turn).
double Chi2(const Eigen::VectorXd& theta, bool lossy, const std::vector<Target>& targets,
            Eigen::MatrixXd* jacobian = nullptr, Eigen::VectorXd* residuals = nullptr) {
  const int n = Count(lossy);
  double sum = 0;
  Complex gradient[7];
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const Target& t = targets[i];
    const Complex d =
        (Model(theta.data(), lossy, t.w, jacobian ? gradient : nullptr) - t.z) / t.sigma;
    sum += std::norm(d);
    if (!jacobian) continue;
    const auto row = static_cast<Eigen::Index>(2 * i);
    (*residuals)(row) = d.real();
    (*residuals)(row + 1) = d.imag();
    for (int k = 0; k < n; ++k) {
      (*jacobian)(row, k) = gradient[k].real() / t.sigma;
      (*jacobian)(row + 1, k) = gradient[k].imag() / t.sigma;
    }
  }
  return sum;
}

struct Fit {
  bool converged = false;
  Eigen::VectorXd theta;
  Eigen::MatrixXd covariance;  // of theta, unscaled
  double chi2 = 0;
};

// Levenberg-Marquardt from `start`, the damping on the diagonal of J'J (Marquardt's scaling).
Fit LevenbergMarquardt(Eigen::VectorXd theta, bool lossy, const std::vector<Target>& targets) {
  const auto rows = static_cast<Eigen::Index>(2 * targets.size());
  const int n = Count(lossy);
  Eigen::MatrixXd jacobian(rows, n);
  Eigen::VectorXd residuals(rows);
  double chi2 = Chi2(theta, lossy, targets, &jacobian, &residuals);
  double lambda = 1e-3;
  Fit fit;
  for (int iteration = 0; iteration < 500 && std::isfinite(chi2); ++iteration) {
    const Eigen::MatrixXd normal = jacobian.transpose() * jacobian;
    const Eigen::VectorXd gradient = jacobian.transpose() * residuals;
    bool stepped = false;
    while (lambda < 1e12) {
      Eigen::MatrixXd damped = normal;
      for (int k = 0; k < n; ++k) damped(k, k) += lambda * std::max(normal(k, k), 1e-30);
      const Eigen::VectorXd step = damped.ldlt().solve(-gradient);
      const Eigen::VectorXd next = theta + step;
      const double trial = Chi2(next, lossy, targets);
      if (std::isfinite(trial) && trial <= chi2) {
        const bool small = step.cwiseAbs().maxCoeff() < 1e-10 || chi2 - trial <= 1e-12 * chi2;
        theta = next;
        chi2 = Chi2(theta, lossy, targets, &jacobian, &residuals);
        lambda = std::max(lambda / 10, 1e-12);
        stepped = true;
        if (small) fit.converged = true;
        break;
      }
      lambda *= 10;
    }
    if (!stepped) {
      // No step lowers chi-square any more: at its least when the gradient is nil there.
      fit.converged = gradient.norm() <= 1e-6 * std::max(1.0, std::sqrt(chi2));
      break;
    }
    if (fit.converged) break;
  }
  const Eigen::MatrixXd normal = jacobian.transpose() * jacobian;
  const Eigen::FullPivLU<Eigen::MatrixXd> lu(normal);
  if (!lu.isInvertible()) fit.converged = false;
  fit.theta = theta;
  fit.chi2 = chi2;
  fit.covariance = lu.isInvertible() ? Eigen::MatrixXd(lu.inverse()) : normal;
  return fit;
}

// Where |Z| of theta is largest near fs: golden sections in ln f.
double PeakFrequency(const std::vector<double>& theta, bool lossy, double fs) {
  const auto magnitude = [&](double u) {
    return std::abs(Model(theta.data(), lossy, kTwoPi * std::exp(u)));
  };
  double a = std::log(fs / 1.5), b = std::log(fs * 1.5);
  constexpr double kGolden = 0.6180339887498949;
  for (int i = 0; i < 120; ++i) {
    const double m1 = b - (b - a) * kGolden, m2 = a + (b - a) * kGolden;
    if (magnitude(m1) > magnitude(m2)) {
      b = m2;
    } else {
      a = m1;
    }
  }
  return std::exp((a + b) / 2);
}

// Where |Z| of theta first falls to `level` going from the peak at fz by a factor of `step` at
// a time up to 30 fz or down to fz / 30, found by bisection; NaN when it does not.
double Crossing(const std::vector<double>& theta, bool lossy, double level, double fz,
                double step) {
  const auto above = [&](double u) {
    return std::abs(Model(theta.data(), lossy, kTwoPi * std::exp(u))) > level;
  };
  double lo = std::log(fz), hi = lo;
  const double ln_step = std::log(step);
  for (int i = 0;; ++i) {
    if (i * std::fabs(ln_step) > std::log(30.0)) return NAN;
    hi = lo + ln_step;
    if (!above(hi)) break;
    lo = hi;
  }
  const bool at_lo = above(lo);
  for (int i = 0; i < 200; ++i) {
    const double mid = (lo + hi) / 2;
    (above(mid) == at_lo ? lo : hi) = mid;
  }
  return std::exp((lo + hi) / 2);
}

}  // namespace

// theta with the calibration's common scale k (ln k its last entry) applied: k multiplies every
// impedance, so the resistances and inductances by k and the capacitance by 1 / k.
std::vector<double> Scaled(std::vector<double> theta, bool lossy) {
  const double ln_k = theta.back();
  for (const int i : {kRe, kRes, kLces}) theta[static_cast<std::size_t>(i)] += ln_k;
  theta[kLe] *= std::exp(ln_k);
  theta[kCmes] -= ln_k;
  if (lossy) {
    theta[kL2] += ln_k;
    theta[kR2] += ln_k;
  }
  return theta;
}

std::vector<double> SpeakerQuantities(const std::vector<double>& theta_in, bool lossy) {
  const std::vector<double> theta = Scaled(theta_in, lossy);
  const auto at = [&](int i) { return std::exp(theta[static_cast<std::size_t>(i)]); };
  const double re = at(kRe), le = theta[kLe] * kLeUnit, res = at(kRes), lces = at(kLces),
               cmes = at(kCmes);
  const double fs = 1 / (kTwoPi * std::sqrt(lces * cmes));
  const double qms = kTwoPi * fs * res * cmes, qes = kTwoPi * fs * re * cmes;
  const double fz = PeakFrequency(theta, lossy, fs);
  const double zmax = std::abs(Model(theta.data(), lossy, kTwoPi * fz));
  const double level = std::sqrt(re * zmax);
  const double f1 = Crossing(theta, lossy, level, fz, 1 / 1.01);
  const double f2 = Crossing(theta, lossy, level, fz, 1.01);
  return {re,  le,  lossy ? at(kL2) : 0,     lossy ? at(kR2) : 0, res,  lces, cmes, fs,
          qms, qes, qms * qes / (qms + qes), (re + res) / re,     zmax, f1,   f2};
}

std::complex<double> SpeakerImpedance(const SpeakerModel& model, double f) {
  return Model(Scaled(model.theta, model.lossy).data(), model.lossy, kTwoPi * f);
}

SpeakerModel FitSpeakerModel(const std::vector<SweepPoint>& points, LossyInductance lossy) {
  return FitSpeakerModel(points, AnalyzeResonances(points), lossy);
}

SpeakerModel FitSpeakerModel(const std::vector<SweepPoint>& points,
                             const ResonanceAnalysis& analysis, LossyInductance lossy) {
  SpeakerModel model;
  model.three_point = analysis.speaker;
  if (!analysis.speaker) {
    // A peak the points show but cannot locate says why.
    for (const Resonance& r : analysis.resonances) {
      if (r.kind == Resonance::Kind::kMaximum && !r.located()) {
        model.reason =
            std::string("the impedance peak is not located: ") + NotLocatedText(r.not_located);
        model.reason_ru =
            std::string("пик импеданса не определён: ") + NotLocatedText(r.not_located, true);
        return model;
      }
    }
    model.reason = "no impedance peak with f1 and f2 inside the sweep";
    model.reason_ru = "нет пика импеданса с f1 и f2 внутри развёртки";
    return model;
  }
  const SpeakerParameters& s = *analysis.speaker;
  std::vector<Target> targets;
  int below = 0, above = 0;
  double scale = 0;
  for (const SweepPoint& p : points) {
    if (!p.usable || !(p.frequency > 0)) continue;
    const Complex z(p.resistance, p.reactance);
    // A point read without noise (a perfect jig) is weighed as one a millionth of |Z| off.
    targets.push_back({kTwoPi * p.frequency, z, std::max(p.sigma, 1e-6 * std::abs(z))});
    scale = std::max(scale, p.scale);
    if (p.frequency >= s.f1 && p.frequency < s.fs) ++below;
    if (p.frequency > s.fs && p.frequency <= s.f2) ++above;
  }
  if (below < 2 || above < 2) {
    model.reason = "the usable points do not cover the peak (" + std::to_string(below) +
                   " below and " + std::to_string(above) +
                   " above fs between f1 and f2; 2 each are needed)";
    model.reason_ru = "годные точки не покрывают пик (" + std::to_string(below) + " ниже и " +
                      std::to_string(above) + " выше fs между f1 и f2; нужно по 2)";
    return model;
  }
  // The start: the three-point method's element values; Le from the highest point's reactance
  // less what the motional branch adds there.
  const double w0 = kTwoPi * s.fs;
  const double res = std::max(s.zmax - s.re, 1e-3 * s.re);
  const double cmes = s.qms / (w0 * res), lces = 1 / (w0 * w0 * cmes);
  const Target& top = targets.back();
  const Complex zm =
      1.0 / (1 / res + 1.0 / (Complex(0, 1) * top.w * lces) + Complex(0, top.w * cmes));
  const double le = std::max((top.z.imag() - zm.imag()) / top.w, 0.0);
  Eigen::VectorXd start(5);
  start << std::log(s.re), le / kLeUnit, std::log(res), std::log(lces), std::log(cmes);
  const int rows = 2 * static_cast<int>(targets.size());
  Fit fit;
  bool is_lossy = false;
  if (lossy != LossyInductance::kAlways) fit = LevenbergMarquardt(start, false, targets);
  const Eigen::VectorXd& base = lossy == LossyInductance::kAlways ? start : fit.theta;
  if (lossy != LossyInductance::kNever && rows > 8 && base(kLe) > 0) {
    // Half of the plain fit's inductance lossless, half behind a resistance that makes its
    // corner at the top of the sweep.
    const double half = base(kLe) * kLeUnit / 2;
    Eigen::VectorXd begin(7);
    begin.head(5) = base;
    begin(kLe) = base(kLe) / 2;
    begin(kL2) = std::log(half);
    begin(kR2) = std::log(top.w * half);
    const Fit loss = LevenbergMarquardt(begin, true, targets);
    // Taken when it lowers chi-square far beyond what two parameters more give by chance (an
    // F ratio of 10 where its 99.9 % point is about 7),
    // and when it finds L2 and R2 each to better than a third (their ln to 1/3): what the
    // sweep's own small bias in a point would otherwise buy with a spurious lossy part.
    const auto found = [&](int k) {
      return loss.covariance(k, k) * std::max(1.0, loss.chi2 / (rows - 7)) < 1.0 / 9;
    };
    const bool better =
        loss.converged && found(kL2) && found(kR2) &&
        (!fit.converged || (fit.chi2 - loss.chi2) / 2 > 10 * loss.chi2 / (rows - 7));
    if (lossy == LossyInductance::kAlways || better) {
      fit = loss;
      is_lossy = true;
    }
  }
  const int n = Count(is_lossy);
  model.lossy = is_lossy;
  model.points = static_cast<int>(targets.size());
  model.dof = rows - n;
  model.chi2 = fit.chi2;
  if (!fit.converged || model.dof < 1) {
    model.reason = "the model's fit did not converge";
    model.reason_ru = "подгонка модели не сошлась";
    return model;
  }
  // theta with the scale's ln k (0) at its end, and their covariance.
  const double excess = std::max(1.0, fit.chi2 / model.dof);
  const std::size_t size = static_cast<std::size_t>(n) + 1;
  model.theta.assign(fit.theta.data(), fit.theta.data() + n);
  model.theta.push_back(0);
  model.covariance.assign(size * size, 0);
  for (int a = 0; a < n; ++a) {
    for (int b = 0; b < n; ++b) {
      model.covariance[static_cast<std::size_t>(a) * size + static_cast<std::size_t>(b)] =
          fit.covariance(a, b) * excess;
    }
  }
  model.covariance.back() = scale * scale;
  const std::vector<Estimate> q = Propagate(
      [&](const std::vector<double>& theta) { return SpeakerQuantities(theta, is_lossy); },
      model.theta, model.covariance);
  // f1 and f2 may lie beyond where |Z| falls to their level (NaN then, and shown as none).
  for (std::size_t i = 0; i + 2 < q.size(); ++i) {
    const Estimate& e = q[i];
    if (!std::isfinite(e.value) || !std::isfinite(e.sigma)) {
      model.reason = "the model's fit gave no finite parameters";
      model.reason_ru = "подгонка модели не дала конечных параметров";
      return model;
    }
  }
  Estimate* const out[] = {&model.re,   &model.le,   &model.l2,   &model.r2,  &model.res,
                           &model.lces, &model.cmes, &model.fs,   &model.qms, &model.qes,
                           &model.qts,  &model.r0,   &model.zmax, &model.f1,  &model.f2};
  for (std::size_t i = 0; i < q.size(); ++i) *out[i] = q[i];
  model.located = true;
  return model;
}

std::vector<Estimate> Propagate(
    const std::function<std::vector<double>(const std::vector<double>&)>& quantities,
    const std::vector<double>& x, const std::vector<double>& covariance) {
  const std::vector<double> value = quantities(x);
  const std::size_t n = x.size(), m = value.size();
  std::vector<std::vector<double>> gradient(n);
  for (std::size_t k = 0; k < n; ++k) {
    const double h = 1e-6 * std::max(1.0, std::fabs(x[k]));
    std::vector<double> up = x, down = x;
    up[k] += h;
    down[k] -= h;
    const std::vector<double> a = quantities(up), b = quantities(down);
    gradient[k].resize(m);
    for (std::size_t i = 0; i < m; ++i) gradient[k][i] = (a[i] - b[i]) / (2 * h);
  }
  std::vector<Estimate> out(m);
  for (std::size_t i = 0; i < m; ++i) {
    double variance = 0;
    for (std::size_t a = 0; a < n; ++a) {
      for (std::size_t b = 0; b < n; ++b) {
        variance += gradient[a][i] * covariance[a * n + b] * gradient[b][i];
      }
    }
    out[i] = {value[i], std::sqrt(std::max(variance, 0.0))};
  }
  return out;
}

std::string ValueWithSigma(const Estimate& e, double unit) {
  return meters::FormatQuantity({e.value / unit, e.sigma / unit, {}},
                                {.prefix = false, .plus_minus = " ±", .no_number = "-"});
}

}  // namespace ommix
