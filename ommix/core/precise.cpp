#include "ommix/core/precise.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>

#include "ommix/core/analyze.h"
#include "ommix/core/series.h"

namespace ommix {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kFullScale = 32768;
// The variance of rounding a sample to whole counts. No recording in 16-bit samples knows a
// sample better, so a fit's noise is never taken below it: a block that rounding leaves
// untouched (a constant) still gets an uncertainty above 0.
constexpr double kRoundingVariance = 1.0 / 12;
// How far a tone's amplitude must stand above the fit's standard error of each phasor part:
// the phasor of pure noise exceeds 5 of them in about 4 blocks of a million. A tone at
// another frequency leaves itself in the residual, so the little of it that leaks into the
// fit stays far below this.
constexpr double kToneSigmas = 5;
// The smallest amplitude taken for a tone, sample units: one step of the 16-bit scale
// (-90.3 dBFS). The fit of a constant without noise finds a phasor of arithmetic rounding
// alone (about 1e-13) and leaves no residual to compare it with; a real tone this small is
// drowned in any card's own noise, which is some counts.
constexpr double kToneFloor = 1;

// Sums of one channel over a block.
struct ChannelSums {
  double cos;  // of sample * cos(w n)
  double sin;
  double sum;  // of the samples
  double squares;
  bool clipped;
};

void Solve(const double (&inverse)[3][3], const ChannelSums& s, std::size_t frames, SineFit& fit) {
  const double g[3] = {s.cos, s.sin, s.sum};
  double p[3];
  for (int i = 0; i < 3; ++i)
    p[i] = inverse[i][0] * g[0] + inverse[i][1] * g[1] + inverse[i][2] * g[2];
  // What the fit leaves: the sum of squares less what the three functions explain.
  const double left = s.squares - (p[0] * g[0] + p[1] * g[1] + p[2] * g[2]);
  const double dof = frames > 3 ? static_cast<double>(frames - 3) : 1;
  const double sigma2 = std::max(left, 0.0) / dof;
  // a cos(wn) + b sin(wn) is the real part of (a - jb) e^(jwn).
  fit.phasor = {p[0], -p[1]};
  fit.offset = p[2];
  fit.residual = std::sqrt(sigma2);
  fit.variance = std::max(sigma2, kRoundingVariance) * (inverse[0][0] + inverse[1][1]) / 2;
  fit.clipped = s.clipped;
}

double Dbfs(const SineFit& fit) {
  const double amplitude = std::abs(fit.phasor);
  return amplitude > 0 ? 20 * std::log10(amplitude / kFullScale)
                       : -std::numeric_limits<double>::infinity();
}

// The peak-to-peak display's texts for a value of the mode, kOhm or uF as there; the standard
// value is matched on a scratch state that holds only the series and the display's choices.
void ShowValue(const MeterState& state, const PreciseReading& r, PreciseLabels& labels) {
  MeterState scratch;
  scratch.Mode = state.Mode;
  scratch.FullSeries = state.FullSeries;
  scratch.SeriesValues = state.SeriesValues;
  scratch.SeriesShort = state.SeriesShort;
  scratch.SeriesCount = state.SeriesCount;
  MeterDisplay d;
  double x = 0;
  bool match = true;
  switch (state.Mode) {
    case MeasureMode::RxLow:
    case MeasureMode::RxHigh:
      x = r.value / 1000;
      scratch.LastResistance = x;
      break;
    case MeasureMode::CxLow:
      x = r.value * 1e6;
      scratch.CapFarads = r.value;
      break;
    case MeasureMode::CxHigh:
      x = r.value * 1e6;
      if (x < 1) x = 0;  // the mode's own threshold
      scratch.CapFarads = x * 0.000001;
      break;
    case MeasureMode::LxResistive:
    case MeasureMode::LxReactive:
      x = r.value * 1000;
      match = false;
      break;
    case MeasureMode::CalibrateU2:
      return;  // restored by the analysis before any reading
  }
  ShownValue shown = RangeMainValue(scratch, state.Mode, x);
  std::string text = std::move(shown.text);
  const char* unit = shown.unit;
  labels.Label9.Set(std::move(text));
  labels.Label12.Set(unit);
  if (match) {
    FindStandardValue(scratch, d);
    labels.Label10.Set(d.Label10.text);
  }
}

}  // namespace

const SineFitter::Table& SineFitter::TableFor(double frequency, double rate, std::size_t frames) {
  for (const Table& t : tables_) {
    if (t.frequency == frequency && t.rate == rate && t.cos.size() == frames) return t;
  }
  Table& t = tables_[next_];
  next_ = 1 - next_;
  t.frequency = frequency;
  t.rate = rate;
  t.cos.resize(frames);
  t.sin.resize(frames);
  const double w = 2 * kPi * frequency / rate;
  double cc = 0, ss = 0, cs = 0, c1 = 0, s1 = 0;
  for (std::size_t n = 0; n < frames; ++n) {
    const double c = std::cos(w * static_cast<double>(n));
    const double s = std::sin(w * static_cast<double>(n));
    t.cos[n] = c;
    t.sin[n] = s;
    cc += c * c;
    ss += s * s;
    cs += c * s;
    c1 += c;
    s1 += s;
  }
  const double m[3][3] = {{cc, cs, c1}, {cs, ss, s1}, {c1, s1, static_cast<double>(frames)}};
  const double cof[3][3] = {
      {m[1][1] * m[2][2] - m[1][2] * m[2][1], m[1][2] * m[2][0] - m[1][0] * m[2][2],
       m[1][0] * m[2][1] - m[1][1] * m[2][0]},
      {m[0][2] * m[2][1] - m[0][1] * m[2][2], m[0][0] * m[2][2] - m[0][2] * m[2][0],
       m[0][1] * m[2][0] - m[0][0] * m[2][1]},
      {m[0][1] * m[1][2] - m[0][2] * m[1][1], m[0][2] * m[1][0] - m[0][0] * m[1][2],
       m[0][0] * m[1][1] - m[0][1] * m[1][0]}};
  const double det = m[0][0] * cof[0][0] + m[0][1] * cof[0][1] + m[0][2] * cof[0][2];
  // At zero frequency, half the rate or its multiples the sine and the offset cannot be told
  // apart: no fit then (a zero phasor).
  const double n = static_cast<double>(frames);
  const bool singular = !(std::fabs(det) > 1e-9 * n * n * n);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) t.inverse[i][j] = singular ? 0 : cof[j][i] / det;
  }
  return t;
}

namespace {

// The left and the right sample of a frame as one pair of doubles, and the sums that a fit
// takes of a run of frames.
using Pair = double __attribute__((vector_size(16)));
using Samples = std::int16_t __attribute__((vector_size(4)));
using Eight = std::uint16_t __attribute__((vector_size(16)));  // four frames

struct PairSums {
  Pair cos = {};
  Pair sin = {};
  Pair sum = {};
  Pair squares = {};

  void Add(const meters::StereoFrame& frame, double c, double s) {
    Samples in;
    std::memcpy(&in, &frame, sizeof in);
    const Pair y = __builtin_convertvector(in, Pair);
    cos += y * c;
    sin += y * s;
    sum += y;
    squares += y * y;
  }
  void Add(const PairSums& other) {
    cos += other.cos;
    sin += other.sin;
    sum += other.sum;
    squares += other.squares;
  }
};

// Whether a sample of each channel sits at either end of the scale (32767 or -32768): those
// are the two largest values of sample + 32767 taken without sign.
std::pair<bool, bool> Clipped(meters::SampleBlock block) {
  Eight any = {};
  std::size_t n = 0;
  for (; n + 4 <= block.size(); n += 4) {
    Eight in;
    std::memcpy(&in, &block[n], sizeof in);
    any |= (in + 32767) >= 0xFFFE;
  }
  bool left = false, right = false;
  for (int i = 0; i < 8; ++i) (i % 2 == 0 ? left : right) |= any[i] != 0;
  for (; n < block.size(); ++n) {
    left |= block[n].left == 32767 || block[n].left == -32768;
    right |= block[n].right == 32767 || block[n].right == -32768;
  }
  return {left, right};
}

}  // namespace

void SineFitter::Fit(meters::SampleBlock block, double frequency, double rate, SineFit& left,
                     SineFit& right) {
  const std::size_t frames = block.size();
  const Table& t = TableFor(frequency, rate, frames);
  const double* cos = t.cos.data();
  const double* sin = t.sin.data();
  // Two frames at a time into two independent sets of sums, so that the additions do not
  // wait for one another. The sums of samples and of their squares are exact (below 2^53).
  PairSums a, b;
  std::size_t n = 0;
  for (; n + 2 <= frames; n += 2) {
    a.Add(block[n], cos[n], sin[n]);
    b.Add(block[n + 1], cos[n + 1], sin[n + 1]);
  }
  for (; n < frames; ++n) a.Add(block[n], cos[n], sin[n]);
  a.Add(b);
  const auto [clip_l, clip_r] = Clipped(block);
  Solve(t.inverse, {a.cos[0], a.sin[0], a.sum[0], a.squares[0], clip_l}, frames, left);
  Solve(t.inverse, {a.cos[1], a.sin[1], a.sum[1], a.squares[1], clip_r}, frames, right);
  // The residual of each channel projected on 50 and 60 Hz: a*cos + b*sin with a, b each
  // 2/N of the sums, which is plenty for telling whether hum is there.
  if (frames < 64 || !(t.inverse[0][0] > 0)) return;
  const Mains& m = MainsFor(t, frames);
  // Four frames at a time into sums of their own, so that the additions do not wait.
  Pair sums[4][4] = {};
  std::size_t i = 0;
  for (; i + 4 <= frames; i += 4) {
    for (std::size_t j = 0; j < 4; ++j) {
      Samples in;
      std::memcpy(&in, &block[i + j], sizeof in);
      const Pair y = __builtin_convertvector(in, Pair);
      for (int k = 0; k < 4; ++k) sums[j][k] += y * m.wave[k][i + j];
    }
  }
  for (; i < frames; ++i) {
    Samples in;
    std::memcpy(&in, &block[i], sizeof in);
    const Pair y = __builtin_convertvector(in, Pair);
    for (int k = 0; k < 4; ++k) sums[0][k] += y * m.wave[k][i];
  }
  for (int j = 1; j < 4; ++j) {
    for (int k = 0; k < 4; ++k) sums[0][k] += sums[j][k];
  }
  SineFit* fits[2] = {&left, &right};
  for (int c = 0; c < 2; ++c) {
    SineFit& fit = *fits[c];
    const double model[3] = {fit.phasor.real(), -fit.phasor.imag(), fit.offset};
    double projection[4];
    for (int k = 0; k < 4; ++k) {
      projection[k] = sums[0][k][c];
      for (int j = 0; j < 3; ++j) projection[k] -= model[j] * m.cross[k][j];
    }
    const double scale = 2 / static_cast<double>(frames);
    const double at50 = scale * std::hypot(projection[0], projection[1]);
    const double at60 = scale * std::hypot(projection[2], projection[3]);
    const double found = std::max(at50, at60);
    const double floor = kToneSigmas * fit.residual * std::sqrt(scale);
    if (found > floor && found >= kToneFloor) {
      FitHum(block, c, t, at50 >= at60 ? 50 : 60, found, fit);
    }
  }
}

const SineFitter::Mains& SineFitter::MainsFor(const Table& tone, std::size_t frames) {
  Mains& m = mains_;
  if (m.tone == tone.frequency && m.rate == tone.rate && m.wave[0].size() == frames) return m;
  m.tone = tone.frequency;
  m.rate = tone.rate;
  for (int k = 0; k < 4; ++k) {
    const double w = 2 * kPi * (k < 2 ? 50 : 60) / tone.rate;
    m.wave[k].resize(frames);
    double cross[3] = {};
    for (std::size_t n = 0; n < frames; ++n) {
      const double x = w * static_cast<double>(n);
      const double v = k % 2 == 0 ? std::cos(x) : std::sin(x);
      m.wave[k][n] = v;
      cross[0] += v * tone.cos[n];
      cross[1] += v * tone.sin[n];
      cross[2] += v;
    }
    std::copy(std::begin(cross), std::end(cross), m.cross[k]);
  }
  return m;
}

namespace {

// The mains: 50 or 60 Hz within 1 %, and its odd harmonics up to the 7th.
constexpr double kMains[] = {50, 60};
constexpr double kMainsSpan = 0.01;
constexpr int kHumHarmonics[] = {1, 3, 5, 7};
constexpr int kHumGrid = 7;          // coarse frequencies across the span
constexpr int kHumRefinements = 14;  // golden-section steps within the best grid step
constexpr std::size_t kHumStride = 4;
constexpr double kHumApart = 0.5;  // cycles per block between the tone and a harmonic, at least
constexpr double kHumSide = 0.3;   // where the residual is compared, relative to the mains
constexpr double kHumEdge = 0.9;   // of the span, beyond which the best fit is not mains

// The least-squares fit of one channel to the tone's cosine and sine, a constant and the
// hum's harmonics at one mains frequency, those within a cycle per block of the tone left out
// (there the two cannot be told apart). Columns: tone cos, tone sin, 1, then cos and sin of
// each harmonic kept.
struct HumModel {
  double squares_left = std::numeric_limits<double>::infinity();  // what the fit leaves
  Eigen::VectorXd p;
  Eigen::MatrixXd inverse;  // of the normal equations' matrix
  bool ok = false;
};

HumModel FitWithHum(const std::vector<double>& y, const std::vector<double>& tone_cos,
                    const std::vector<double>& tone_sin, double tone_w, double hum_w,
                    std::size_t stride) {
  const std::size_t frames = y.size();
  const double cycle = 2 * kPi / static_cast<double>(frames);  // a cycle per block, rad/frame
  int kept[4];
  int count = 0;
  HumModel m;
  for (const int k : kHumHarmonics) {
    const double wk = k * hum_w;
    if (wk >= kPi - cycle) break;
    // A harmonic that a block cannot tell from the tone would only trade its leak for a
    // variance far too large: the tone's own fit stays.
    if (std::fabs(wk - tone_w) < kHumApart * cycle) return m;
    kept[count++] = k;
  }
  if (count == 0) return m;
  const int columns = 3 + 2 * count;
  const auto rows = static_cast<Eigen::Index>((frames + stride - 1) / stride);
  Eigen::MatrixXd x(rows, columns);
  Eigen::VectorXd v(rows);
  const std::complex<double> step = std::polar(1.0, hum_w * static_cast<double>(stride));
  std::complex<double> z = 1;
  for (Eigen::Index row = 0; row < rows; ++row) {
    const std::size_t n = static_cast<std::size_t>(row) * stride;
    // The rotation is taken afresh now and then, so that its rounding does not build up.
    if ((row & 255) == 0) z = std::polar(1.0, hum_w * static_cast<double>(n));
    v(row) = y[n];
    x(row, 0) = tone_cos[n];
    x(row, 1) = tone_sin[n];
    x(row, 2) = 1;
    const std::complex<double> z2 = z * z;
    std::complex<double> zk = z;  // e^(j k w n) for k = 1, 3, 5, 7
    int next = 0;
    for (int k = 1; k <= 7 && next < count; k += 2, zk *= z2) {
      if (kept[next] != k) continue;
      x(row, 3 + 2 * next) = zk.real();
      x(row, 4 + 2 * next) = zk.imag();
      ++next;
    }
    z *= step;
  }
  const Eigen::MatrixXd normal = x.transpose() * x;
  const Eigen::VectorXd g = x.transpose() * v;
  const Eigen::LDLT<Eigen::MatrixXd> ldlt(normal);
  if (ldlt.info() != Eigen::Success || !ldlt.isPositive()) return m;
  m.p = ldlt.solve(g);
  m.inverse = ldlt.solve(Eigen::MatrixXd::Identity(columns, columns));
  m.squares_left = std::max(v.squaredNorm() - m.p.dot(g), 0.0);
  m.ok = m.p.allFinite() && m.inverse.allFinite();
  return m;
}

// The amplitude of the residual's component at w (rad/frame) and the standard error of each
// of its parts, from the projections on one cosine and sine over the block.
double Projected(const std::vector<double>& residual, double w) {
  double c = 0, s = 0;
  const std::complex<double> step = std::polar(1.0, w);
  std::complex<double> z = 1;
  for (std::size_t n = 0; n < residual.size(); ++n) {
    c += residual[n] * z.real();
    s += residual[n] * z.imag();
    z *= step;
  }
  return 2 * std::hypot(c, s) / static_cast<double>(residual.size());
}

}  // namespace

void SineFitter::FitHum(meters::SampleBlock block, int channel, const Table& tone, double mains,
                        double found, SineFit& fit) {
  const std::size_t frames = block.size();
  samples_.resize(frames);
  residual_.resize(frames);
  const double a = fit.phasor.real(), b = -fit.phasor.imag();
  for (std::size_t n = 0; n < frames; ++n) {
    const double v = channel == 0 ? block[n].left : block[n].right;
    samples_[n] = v;
    residual_[n] = v - a * tone.cos[n] - b * tone.sin[n] - fit.offset;
  }
  const double best = found;
  const std::vector<double>& residual = residual_;
  // Hum peaks at the mains frequency; the skirt of another tone (a lower one, say) rises
  // towards it instead.
  for (const double side : {1 - kHumSide, 1 + kHumSide}) {
    if (Projected(residual, 2 * kPi * mains * side / tone.rate) > best / 2) return;
  }

  // A coarse search across the span by what the joint fit leaves, then golden sections.
  const double tone_w = 2 * kPi * tone.frequency / tone.rate;
  // The search fits every kHumStride-th frame: the same model at a quarter of the cost.
  const auto left_at = [&](double f, std::size_t stride = kHumStride) {
    return FitWithHum(samples_, tone.cos, tone.sin, tone_w, 2 * kPi * f / tone.rate, stride);
  };
  const double low = mains * (1 - kMainsSpan), high = mains * (1 + kMainsSpan);
  // Nor where a harmonic could fall onto the tone anywhere across the span.
  const double apart = kHumApart * tone.rate / static_cast<double>(frames);  // Hz
  for (const int k : kHumHarmonics) {
    if (tone.frequency > k * low - apart && tone.frequency < k * high + apart) return;
  }
  const double grid = (high - low) / (kHumGrid - 1);
  double at = low, least = std::numeric_limits<double>::infinity();
  for (int i = 0; i < kHumGrid; ++i) {
    const double f = low + grid * i;
    const double left = left_at(f).squares_left;
    if (left < least) least = left, at = f;
  }
  const double golden = (std::sqrt(5.0) - 1) / 2;
  double lo = std::max(low, at - grid), hi = std::min(high, at + grid);
  double f1 = hi - golden * (hi - lo), f2 = lo + golden * (hi - lo);
  double s1 = left_at(f1).squares_left, s2 = left_at(f2).squares_left;
  for (int i = 0; i < kHumRefinements; ++i) {
    if (s1 < s2) {
      hi = f2, f2 = f1, s2 = s1;
      f1 = hi - golden * (hi - lo);
      s1 = left_at(f1).squares_left;
    } else {
      lo = f1, f1 = f2, s1 = s2;
      f2 = lo + golden * (hi - lo);
      s2 = left_at(f2).squares_left;
    }
  }
  const double hum_f = s1 < s2 ? f1 : f2;
  // A best fit at the span's very edge is something else than the mains.
  if (std::fabs(hum_f / mains - 1) > kHumEdge * kMainsSpan) return;
  const HumModel m = left_at(hum_f, 1);
  if (!m.ok) return;
  const auto columns = m.p.size();
  const double dof = static_cast<double>(frames) - static_cast<double>(columns);
  const double sigma2 = std::max(m.squares_left / dof, kRoundingVariance);
  // The hum counts only where its fundamental stands clear of the joint fit's noise.
  const double hum = std::hypot(m.p(3), m.p(4));
  const double hum_variance = sigma2 * (m.inverse(3, 3) + m.inverse(4, 4)) / 2;
  if (!(hum >= kToneFloor && hum > kToneSigmas * std::sqrt(hum_variance))) return;
  fit.phasor = {m.p(0), -m.p(1)};
  fit.offset = m.p(2);
  fit.residual = std::sqrt(m.squares_left / dof);
  fit.variance = sigma2 * (m.inverse(0, 0) + m.inverse(1, 1)) / 2;
  fit.hum_amplitude = hum;
  fit.hum_frequency = hum_f;
  const double alone = sigma2 * (tone.inverse[0][0] + tone.inverse[1][1]) / 2;
  fit.hum_share = fit.variance > 0 ? std::clamp(1 - alone / fit.variance, 0.0, 1.0) : 0;
}

bool CarriesTone(const SineFit& fit) {
  const double amplitude = std::abs(fit.phasor);
  return amplitude >= kToneFloor && amplitude > kToneSigmas * std::sqrt(fit.variance);
}

namespace {

// V2 / V1 and the variance of each of its parts.
std::complex<double> RightOverLeft(const SineFit& left, const SineFit& right, double& variance) {
  const std::complex<double> v = right.phasor / left.phasor;
  variance = std::norm(v) *
             (left.variance / std::norm(left.phasor) + right.variance / std::norm(right.phasor));
  return v;
}

}  // namespace

std::string HumText(const PreciseReading& r) {
  const bool left = std::isfinite(r.hum_dbfs_left) && r.left.hum_amplitude > 0;
  const bool right = std::isfinite(r.hum_dbfs_right) && r.right.hum_amplitude > 0;
  if (!left && !right) return {};
  const double level = std::max(left ? r.hum_dbfs_left : -1e9, right ? r.hum_dbfs_right : -1e9);
  char number[32];
  std::snprintf(number, sizeof number, "%.0f", std::fabs(level));
  char frequency[32];
  std::snprintf(frequency, sizeof frequency, "%.2f", r.hum_frequency);
  std::string text = std::string("сетевая наводка ") + (level < 0 ? "−" : "") + number + " dBFS " +
                     (left && right ? "на обоих входах"
                      : left        ? "на левом входе"
                                    : "на правом входе") +
                     ", " + frequency + " Гц";
  if (r.hum_share > kHumAdviceShare) {
    text += ": скрутите провода, укоротите их, уберите руки, заземлите карту";
  }
  return text;
}

double ShuntOhm(const MeterState& state) {
  // In kOhm first, as the design's analysis works it out, so that both read the same shunt.
  const double kohm =
      state.Mode == MeasureMode::RxHigh ? state.InputResistance : ShuntResistance(state);
  return kohm * 1000;
}

void PreciseMeter::set_calibration_set(std::shared_ptr<const CalibrationSet> set) {
  if (!set) set = CalibrationSet::None();
  if (set->version == set_->version) return;
  set_ = std::move(set);
  history_count_ = 0;  // blocks corrected otherwise do not compare
  terms_valid_ = false;
}

void PreciseMeter::set_calibration(const Calibration& calibration) {
  set_calibration_set(CalibrationSet::Make(set_->frequency, calibration));
}

void PreciseMeter::set_frequency_calibration(const FrequencyCalibration& calibration) {
  set_calibration_set(CalibrationSet::Make(calibration, set_->legacy));
}

void PreciseMeter::set_card(const std::string& card, std::int32_t rate) {
  card_ = card;
  rate_ = rate;
  terms_valid_ = false;
}

const ErrorTerms& PreciseMeter::TermsFor(MeasureMode mode, double frequency, double shunt) {
  const ReferenceSlot slot = SlotOf(mode);
  if (!terms_valid_ || slot != terms_slot_ || frequency != terms_frequency_ ||
      shunt != terms_shunt_) {
    terms_ = TermsAt(set_->frequency, set_->legacy, slot, frequency, shunt, card_, rate_);
    terms_valid_ = true;
    terms_slot_ = slot;
    terms_frequency_ = frequency;
    terms_shunt_ = shunt;
  }
  return terms_;
}

namespace {

// The value of the kind the mode reads, and its uncertainty from the noise, from the impedance
// the calibration made of the block; a value that is no number is none.
void SetValue(PreciseReading& r, const PreciseMeter::Correction& c, double w) {
  r.sigma = c.sigma;
  r.esr = c.zx.real();
  r.reactance = c.zx.imag();
  r.magnitude = std::abs(c.zx);
  r.phase = std::arg(c.zx) * 180 / kPi;
  const double x = std::fabs(r.reactance);
  r.dissipation = x > 0 ? r.esr / x : std::numeric_limits<double>::infinity();
  r.quality = r.esr != 0 ? x / r.esr : std::numeric_limits<double>::infinity();
  switch (r.kind) {
    case PreciseKind::Resistance:
      r.valid = true;
      r.value = r.esr;
      r.uncertainty = c.sigma;
      break;
    case PreciseKind::Capacitance:
      r.valid = r.reactance < 0;
      r.value = r.valid ? -1 / (w * r.reactance) : 0;
      r.uncertainty = r.valid ? r.value * c.sigma / x : 0;
      break;
    case PreciseKind::Inductance:
      r.valid = r.reactance > 0;
      r.value = r.valid ? r.reactance / w : 0;
      r.uncertainty = r.valid ? c.sigma / w : 0;
      break;
  }
  // A value that is no number, or one known without error, is no measurement.
  if (!(std::isfinite(r.value) && std::isfinite(r.uncertainty) && r.uncertainty > 0)) {
    r.valid = false;
  }
}

// What the calibration leaves, added to the reading's uncertainty.
void AddCalibration(PreciseReading& r, const PreciseMeter::Correction& c, double w) {
  // What the calibration leaves is the same in every block: it adds to the noise and the
  // scatter, which it does not enter. R, C and L are each proportional to |Z| or to its
  // inverse, so the scale's relative uncertainty is the value's own.
  if (r.valid && (c.calibration_sigma > 0 || c.scale > 0)) {
    const double x = std::fabs(r.reactance);
    const double part = r.kind == PreciseKind::Resistance    ? c.calibration_sigma
                        : r.kind == PreciseKind::Capacitance ? r.value * c.calibration_sigma / x
                                                             : c.calibration_sigma / w;
    r.calibration_uncertainty = std::hypot(part, r.value * c.scale);
    r.uncertainty = std::hypot(r.uncertainty, r.calibration_uncertainty);
  }
  if (c.read) {
    r.calibration_sigma = c.calibration_sigma;
    r.sigma = std::hypot(r.sigma, c.calibration_sigma);
    r.scale = c.scale;
  }
}

}  // namespace

void PreciseMeter::Measure(const MeterState& state, const MeterDisplay& peak,
                           meters::SampleBlock block, std::int32_t frequency, bool settled) {
  FitBlock(state, block, frequency, settled);
  const Correction c = Correct(frequency);
  const double w = 2 * kPi * frequency;
  if (c.read) SetValue(reading_, c, w);
  AddScatter(settled);
  AddCalibration(reading_, c, w);
  ShowLabels(state, peak, settled);
}

inline void PreciseMeter::FitBlock(const MeterState& state, const meters::SampleBlock& block,
                                   std::int32_t frequency, bool settled) {
  PreciseReading& r = reading_;
  r = PreciseReading{};
  r.settled = settled;
  r.mode = state.Mode;
  r.kind = KindOf(state.Mode);
  r.frequency = frequency;
  r.shunt = ShuntOhm(state);
  fitter_.Fit(block, frequency, state.CaptureSampleRate, r.left, r.right);
  r.left_dbfs = Dbfs(r.left);
  r.right_dbfs = Dbfs(r.right);
  r.left_clipped = r.left.clipped;
  r.right_clipped = r.right.clipped;
  const auto hum_dbfs = [](const SineFit& fit) {
    return fit.hum_amplitude > 0 ? 20 * std::log10(fit.hum_amplitude / kFullScale)
                                 : -std::numeric_limits<double>::infinity();
  };
  r.hum_dbfs_left = hum_dbfs(r.left);
  r.hum_dbfs_right = hum_dbfs(r.right);
  r.hum_frequency = std::max(r.left.hum_frequency, r.right.hum_frequency);
}

inline PreciseMeter::Correction PreciseMeter::Correct(std::int32_t frequency) {
  PreciseReading& r = reading_;
  Correction c;
  const double w = 2 * kPi * frequency;
  if (w > 0 && CarriesTone(r.left) && CarriesTone(r.right)) {
    double variance = 0;
    const std::complex<double> v = RightOverLeft(r.left, r.right, variance);
    // Each input's share of the ratio's relative variance, weighted by what the hum adds to it.
    const double vl = r.left.variance / std::norm(r.left.phasor);
    const double vr = r.right.variance / std::norm(r.right.phasor);
    r.hum_share = vl + vr > 0 ? (vl * r.left.hum_share + vr * r.right.hum_share) / (vl + vr) : 0;
    const ErrorTerms& terms = TermsFor(r.mode, frequency, r.shunt);
    c.read = CorrectImpedance(terms, v, variance, c.zx, c.sigma, c.calibration_sigma, c.scale);
    r.calibration_notes = terms.notes;
    r.short_ratio = terms.short_;
    r.short_measured = terms.short_measured;
  }
  return c;
}

inline void PreciseMeter::AddScatter(bool settled) {
  PreciseReading& r = reading_;
  // Block-to-block scatter of settled readings of one mode at one frequency.
  if (!settled || r.mode != history_mode_ || r.frequency != history_frequency_) {
    history_count_ = 0;
    history_mode_ = r.mode;
    history_frequency_ = r.frequency;
  }
  if (settled && r.valid) {
    if (history_count_ == kScatterBlocks) {
      std::copy(history_ + 1, history_ + kScatterBlocks, history_);
      --history_count_;
    }
    history_[history_count_++] = r.value;
    if (history_count_ >= 3) {
      double mean = 0;
      for (int i = 0; i < history_count_; ++i) mean += history_[i];
      mean /= history_count_;
      double spread = 0;
      for (int i = 0; i < history_count_; ++i)
        spread += (history_[i] - mean) * (history_[i] - mean);
      r.uncertainty = std::max(r.uncertainty, std::sqrt(spread / (history_count_ - 1)));
      r.compared = history_count_;
    }
  }
}

inline void PreciseMeter::ShowLabels(const MeterState& state, const MeterDisplay& peak,
                                     bool settled) {
  const PreciseReading& r = reading_;
  // Until the tone is back the labels keep the last reading, unless it was of another mode:
  // then the peak-to-peak texts, in the new mode's unit, stand in for it.
  const bool same_display = labels_mode_ == r.mode ||
                            (r.kind == PreciseKind::Inductance && KindOf(labels_mode_) == r.kind);
  if (settled && r.valid) {
    ShowValue(state, r, labels_);
  } else if (settled || !same_display) {
    labels_.Label9 = peak.Label9;
    labels_.Label12 = peak.Label12;
    labels_.Label10 = peak.Label10;
  }
  labels_mode_ = r.mode;
}

}  // namespace ommix
