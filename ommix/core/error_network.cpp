#include "ommix/core/error_network.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ommix {
namespace {

constexpr double kPi = std::numbers::pi;
// A frequency this close to a point, relatively, is the point; one beyond the ends by more than
// this is outside the span.
constexpr double kSameFrequency = 1e-6;
constexpr double kSpanMargin = 1e-3;

// The Lagrange cubic (or lower) through points first..first+count-1 at x = ln f; the weights of
// the points go to `weights`.
std::complex<double> Lagrange(const std::vector<StandardPoint>& points, std::size_t first,
                              std::size_t count, double x, double* weights) {
  std::complex<double> value = 0;
  // Weight k is 1 at its own point and 0 at the others; halfway between two points both weights
  // are 0.5. Two equal frequencies would divide by zero, so the points must be distinct.
  for (std::size_t k = 0; k < count; ++k) {
    double w = 1;
    const double xk = std::log(points[first + k].frequency);
    for (std::size_t m = 0; m < count; ++m) {
      if (m == k) continue;
      const double xm = std::log(points[first + m].frequency);
      w *= (x - xm) / (xk - xm);
    }
    if (weights != nullptr) weights[k] = w;
    value += w * points[first + k].ratio;
  }
  return value;
}

void NoteOrigin(const StandardCurve& curve, const std::string& card, std::int32_t rate,
                unsigned& notes) {
  // The file keeps names as StoredCardName cuts them: both are compared so.
  if (!curve.card.empty() && !card.empty() && StoredCardName(curve.card) != StoredCardName(card)) {
    notes |= kOtherCard;
  }
  if (curve.rate > 0 && rate > 0 && curve.rate != rate) notes |= kOtherRate;
}

}  // namespace

bool StandardCurve::At(double f, std::complex<double>& ratio, double& variance) const {
  const std::size_t n = points.size();
  if (n == 0) {
    ratio = 0;
    variance = 0;
    return false;
  }
  // The frequency must be positive, since all interpolation runs in ln f.
  const double x = std::log(f);
  // A grid point is returned with its own variance, without any interpolation error added.
  for (const StandardPoint& p : points) {
    if (std::fabs(f / p.frequency - 1) <= kSameFrequency) {
      ratio = p.ratio;
      variance = p.variance;
      return true;
    }
  }
  if (n == 1) {
    ratio = points[0].ratio;
    // One point tells nothing of the slope, so 1 % of the ratio's magnitude is added as an error:
    // 0.01 squared is 1e-4.
    variance = points[0].variance + std::norm(points[0].ratio) * 1e-4;
    return false;
  }
  const bool below = f < points.front().frequency * (1 - kSpanMargin);
  const bool above = f > points.back().frequency * (1 + kSpanMargin);
  if (below || above) {
    // Carried on along the line through the nearest two points; their difference is the
    // least that may be wrong with it.
    const std::size_t first = below ? 0 : n - 2;
    ratio = Lagrange(points, first, 2, x, nullptr);
    const StandardPoint& a = points[first];
    const StandardPoint& b = points[first + 1];
    variance = std::max(a.variance, b.variance) + std::norm(a.ratio - b.ratio);
    return false;
  }
  // The loop stops at n - 2 at the latest, so points[i + 1] exists even for f just past the last
  // point.
  std::size_t i = 0;  // points[i] < f < points[i + 1], or f near an end
  while (i + 2 < n && points[i + 1].frequency < f) ++i;
  double weights[4];
  if (n == 2) {
    ratio = Lagrange(points, 0, 2, x, weights);
    const double t = (x - std::log(points[0].frequency)) /
                     (std::log(points[1].frequency) - std::log(points[0].frequency));
    // With two points there is no second curve to compare. The assumed error is zero at both ends
    // and largest midway, where t * (1 - t) makes it a quarter of the difference between the
    // ratios.
    const double spread = std::abs(points[1].ratio - points[0].ratio) * t * (1 - t);
    variance = weights[0] * weights[0] * points[0].variance +
               weights[1] * weights[1] * points[1].variance + spread * spread;
    return true;
  }
  // The cubic centred on the interval, and another cubic (or the quadratic) beside it: where
  // both agree the curve is smooth at the grid's scale. Starts from lo to hi hold the interval.
  const std::size_t order = std::min<std::size_t>(4, n);
  // With n = 10 and i = 4, lo is 2 and hi is 4, so the centred cubic starts at 3 and uses points 3
  // to 6, with the interval 4 to 5 in its middle. At the ends of the grid the clamp shifts the
  // cubic inward.
  const std::size_t lo = i >= 2 ? i - 2 : 0;
  const std::size_t hi = std::min(i, n - order);
  const std::size_t centred = std::clamp(i > 0 ? i - 1 : 0, lo, hi);
  ratio = Lagrange(points, centred, order, x, weights);
  variance = 0;
  for (std::size_t k = 0; k < order; ++k) {
    variance += weights[k] * weights[k] * points[centred + k].variance;
  }
  // In the example above the second cubic starts at 4. When only one start holds the interval, as
  // in the first or last interval, a quadratic is compared instead; with three points in all, a
  // straight line.
  std::complex<double> other;
  if (order == 4 && hi > lo) {
    other = Lagrange(points, centred < hi ? centred + 1 : centred - 1, 4, x, nullptr);
  } else if (order == 4) {
    other = Lagrange(points, std::min(i, n - 3), 3, x, nullptr);
  } else {
    other = Lagrange(points, i, 2, x, nullptr);
  }
  variance += std::norm(ratio - other);
  return true;
}

double TypedTolerance(ReferenceSlot slot) {
  return slot == ReferenceSlot::kNone ? kTypedInputTolerance : kTypedShuntTolerance;
}

std::string CalibrationNoteText(unsigned notes, bool english) {
  std::string text;
  const auto add = [&text](const char* part) {
    if (!text.empty()) text += "; ";
    text += part;
  };
  if ((notes & kOtherCard) != 0) {
    add(english ? "the calibration was made on another sound card"
                : "калибровка сделана на другой звуковой карте");
  }
  if ((notes & kOtherRate) != 0) {
    add(english ? "the calibration was made at another sample rate"
                : "калибровка сделана при другой частоте дискретизации");
  }
  if ((notes & kOutsideSpan) != 0) {
    add(english ? "the frequency lies outside the calibrated span"
                : "частота вне калиброванного диапазона");
  }
  if ((notes & kNoLoad) != 0) {
    add(english ? "no load: the scale rests on the typed shunt"
                : "без нагрузки: масштаб по введённому шунту");
  }
  if ((notes & kUncalibrated) != 0) {
    add(english ? "not calibrated: the scale rests on the typed shunt"
                : "без калибровки: масштаб по введённому шунту");
  }
  if ((notes & kDegenerate) != 0) {
    add(english ? "the calibration is degenerate: two of its standards read alike; calibrate again"
                : "калибровка вырождена: два эталона читаются одинаково; откалибруйте заново");
  }
  return text;
}

ErrorTerms TermsAt(const FrequencyCalibration& frequency, const Calibration& legacy,
                   ReferenceSlot slot, double f, double shunt, const std::string& card,
                   std::int32_t rate) {
  ErrorTerms t;
  t.shunt = shunt;
  const double w = 2 * kPi * f;
  t.short_ = legacy.gain * std::polar(1.0, -w * legacy.delay);
  const StandardCurve& s = frequency.Curve(slot, Standard::kShort);
  t.short_measured = !s.empty() || legacy.gain != 1 || legacy.delay != 0;
  if (!s.empty()) {
    if (!s.At(f, t.short_, t.short_variance)) t.notes |= kOutsideSpan;
    NoteOrigin(s, card, rate, t.notes);
  }
  // The older open is an admittance across the clamps; through the shunt and the short it is
  // the ratio it lets through.
  const std::complex<double> stray(legacy.conductance, w * legacy.capacitance);
  if (stray != 0.0) t.open = t.short_ * shunt * stray / (1.0 + shunt * stray);
  const StandardCurve& o = frequency.Curve(slot, Standard::kOpen);
  if (!o.empty()) {
    if (!o.At(f, t.open, t.open_variance)) t.notes |= kOutsideSpan;
    NoteOrigin(o, card, rate, t.notes);
  }
  const StandardCurve& l = frequency.Curve(slot, Standard::kLoad);
  if (!l.empty()) {
    if (!l.At(f, t.load, t.load_variance)) t.notes |= kOutsideSpan;
    NoteOrigin(l, card, rate, t.notes);
    t.has_load = true;
    t.load_ohms = l.load_ohms;
    t.load_tolerance = l.load_tolerance;
  } else {
    // Without the reference's load the reading is only as good as the typed shunt, whether the
    // reference has an open or a short of its own (or the older calibration's) or no standard
    // at all.
    const bool older = legacy.gain != 1 || legacy.delay != 0 || stray != 0.0;
    t.notes |= !s.empty() || !o.empty() || older ? kNoLoad : kUncalibrated;
    t.shunt_tolerance = TypedTolerance(slot);
  }
  // A file written by hand or by an older version may hold standards that no step accepts
  // now: ones that read alike leave every reading undefined, which the note says.
  const auto alike = [&t](std::complex<double> a, std::complex<double> b) {
    return std::abs(a - b) <= kStandardsApart * std::max(std::abs(t.short_), 1e-300);
  };
  if (alike(t.short_, t.open) ||
      (t.has_load && (alike(t.load, t.open) || alike(t.load, t.short_)))) {
    t.notes |= kDegenerate;
  }
  return t;
}

double ScaleTolerance(const ErrorTerms& t) {
  return t.has_load ? t.load_tolerance : t.shunt_tolerance;
}

bool CorrectImpedance(const ErrorTerms& t, std::complex<double> v, double v_variance,
                      std::complex<double>& zx, double& noise, double& calibration,
                      double& scale_tolerance) {
  // Terms that cannot tell components apart give no reading, not one that looks like any.
  if ((t.notes & kDegenerate) != 0) return false;
  const std::complex<double> a = v - t.short_;
  const std::complex<double> b = v - t.open;
  if (b == 0.0) return false;
  std::complex<double> scale;
  // d ln(scale) / d(each term)
  std::complex<double> by_short, by_open, by_load = 0;
  if (t.has_load) {
    const std::complex<double> ls = t.load - t.short_;
    const std::complex<double> lo = t.load - t.open;
    if (ls == 0.0 || lo == 0.0) return false;
    scale = t.load_ohms * lo / ls;
    by_short = 1.0 / ls;
    by_open = -1.0 / lo;
    by_load = 1.0 / lo - 1.0 / ls;
  } else {
    const std::complex<double> so = t.short_ - t.open;
    if (t.short_ == 0.0 || so == 0.0) return false;
    scale = -t.shunt * so / t.short_;
    by_short = 1.0 / so - 1.0 / t.short_;
    by_open = -1.0 / so;
  }
  zx = scale * a / b;
  const std::complex<double> d_v = scale * (t.short_ - t.open) / (b * b);
  const std::complex<double> d_short = -scale / b + zx * by_short;
  const std::complex<double> d_open = zx / b + zx * by_open;
  const std::complex<double> d_load = zx * by_load;
  noise = std::sqrt(std::norm(d_v) * v_variance);
  calibration =
      std::sqrt(std::norm(d_short) * t.short_variance + std::norm(d_open) * t.open_variance +
                std::norm(d_load) * t.load_variance);
  scale_tolerance = ScaleTolerance(t);
  return std::isfinite(zx.real()) && std::isfinite(zx.imag()) && std::isfinite(noise) &&
         std::isfinite(calibration);
}

bool MeasuredShunt(const FrequencyCalibration& frequency, const Calibration& legacy,
                   ReferenceSlot slot, double f, std::complex<double>& shunt) {
  // Without the reference's own open and short the load's scale takes in the channels too.
  if (frequency.Curve(slot, Standard::kOpen).empty() ||
      frequency.Curve(slot, Standard::kShort).empty()) {
    return false;
  }
  // The shunt of 1 is only a filler: it enters the older open, which the measured one replaces,
  // and the scale below comes from the load.
  const ErrorTerms t = TermsAt(frequency, legacy, slot, f, 1, {}, 0);
  if (!t.has_load) return false;
  const std::complex<double> ls = t.load - t.short_;
  const std::complex<double> so = t.short_ - t.open;
  if (ls == 0.0 || so == 0.0) return false;
  // Without a load the scale is -shunt * (short - open) / short; the load gives the scale.
  const std::complex<double> scale = t.load_ohms * (t.load - t.open) / ls;
  // With short 1 and open 0, a 1000 Ohm load reading 0.5 gives a scale of -1000 and so a shunt of
  // 1000 Ohm.
  shunt = -scale * t.short_ / so;
  return std::isfinite(shunt.real()) && std::isfinite(shunt.imag());
}

bool FitCardInput(const FrequencyCalibration& frequency, const Calibration& legacy,
                  CardInput& input) {
  const StandardCurve& load = frequency.Curve(ReferenceSlot::kNone, Standard::kLoad);
  struct Sample {
    double w;
    std::complex<double> y;
  };
  std::vector<Sample> samples;
  for (const StandardPoint& p : load.points) {
    std::complex<double> z;
    if (MeasuredShunt(frequency, legacy, ReferenceSlot::kNone, p.frequency, z) && z != 0.0) {
      samples.push_back({2 * kPi * p.frequency, 1.0 / z});
    }
  }
  // Three unknowns are fitted, so at least three frequencies are needed.
  if (samples.size() < 3) return false;
  // For a given capacitance across the input, what is left is R - j / (w Cc): R and 1 / Cc by
  // least squares, each point weighted by its size; the capacitance by a golden-section search.
  struct Fit {
    double cost, r, d;
  };
  const auto fit = [&samples](double c) {
    double sw = 0, sr = 0, sd = 0, sdd = 0;
    std::vector<std::complex<double>> rest;
    for (const Sample& s : samples) {
      // Parallel admittances add, so the trial capacitance is removed by subtracting j w c before
      // inverting.
      const std::complex<double> z = 1.0 / (s.y - std::complex<double>(0, s.w * c));
      rest.push_back(z);
      const double weight = 1 / std::norm(z);
      sw += weight;
      sr += weight * z.real();
      sd += weight * -z.imag() / s.w;
      sdd += weight / (s.w * s.w);
    }
    // R appears only in the real part and 1 / Cc only in the imaginary part, so each has its own
    // closed solution. The cost sums squared relative misfits, so large and small impedances count
    // alike.
    Fit out{0, sr / sw, sdd > 0 ? sd / sdd : 0};
    for (std::size_t k = 0; k < samples.size(); ++k) {
      const std::complex<double> model(out.r, -out.d / samples[k].w);
      out.cost += std::norm(rest[k] - model) / std::norm(rest[k]);
    }
    return out;
  };
  // The capacitance is sought between 0 and 5 nF, and the result cannot leave that range. The
  // search expects a single minimum of the cost there.
  double lo = 0, hi = 5e-9;
  const double golden = (std::sqrt(5.0) - 1) / 2;
  double c1 = hi - golden * (hi - lo), c2 = lo + golden * (hi - lo);
  double f1 = fit(c1).cost, f2 = fit(c2).cost;
  // Each step keeps 0.618 of the interval and reuses one inner point, so it needs just one new
  // fit. After 80 steps the width is down to the rounding of a double.
  for (int k = 0; k < 80; ++k) {
    if (f1 < f2) {
      hi = c2;
      c2 = c1;
      f2 = f1;
      c1 = hi - golden * (hi - lo);
      f1 = fit(c1).cost;
    } else {
      lo = c1;
      c1 = c2;
      f1 = f2;
      c2 = lo + golden * (hi - lo);
      f2 = fit(c2).cost;
    }
  }
  const double c = (lo + hi) / 2;
  const Fit best = fit(c);
  input.capacitance = c;
  input.resistance = best.r;
  // best.d is 1 / Cc; zero or a negative value means no series capacitor shows, and 0 is stored in
  // place of an infinite or negative capacitance.
  input.coupling = best.d > 0 ? 1 / best.d : 0;
  return std::isfinite(input.resistance) && input.resistance > 0;
}

}  // namespace ommix
