#include "ommix/core/sweep.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/audio/fft.h"
#include "common/error.h"

namespace ommix {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kFullScale = 32768;
// The left input holds a tone alone when what the sine leaves (RMS) is below this part of its
// peak: 40 dB of noise below the tone leaves 0.7 %, and a block that still holds 4 frames of
// the old tone in 4096 leaves about 3 %.
constexpr double kPureResidual = 0.02;
// The thresholds of a good reading.
constexpr double kLeastRatio = 1e-3;   // the right input against the left
constexpr double kLeastChange = 1e-3;  // the component's part of the divider
constexpr double kMostSigma = 2e-3;    // sigma of |Z| against |Z|
// Two blocks agree when they differ by less than this part of |Z| beyond their noise.
constexpr double kAgreement = 2e-4;

double Dbfs(double amplitude) {
  return amplitude > 0 ? 20 * std::log10(amplitude / kFullScale) : -HUGE_VAL;
}

MeasureMode ModeOfSlot(ReferenceSlot slot) {
  switch (slot) {
    case ReferenceSlot::kTenOhm:
      return MeasureMode::CxHigh;
    case ReferenceSlot::kNone:
      return MeasureMode::RxHigh;
    case ReferenceSlot::kOneKilohm:
      break;
  }
  return MeasureMode::RxLow;
}

}  // namespace

const char* SweepIssueText(SweepIssue issue) {
  switch (issue) {
    case SweepIssue::kNone:
      return "";
    case SweepIssue::kNoTone:
      return "no test tone came back";
    case SweepIssue::kClipped:
      return "an input clipped";
    case SweepIssue::kLittleSignal:
      return "too little signal on the right input";
    case SweepIssue::kLittleChange:
      return "too little change across the divider";
    case SweepIssue::kNoisy:
      return "too noisy";
    case SweepIssue::kUnsettled:
      return "did not settle";
    case SweepIssue::kStopped:
      return "not measured: the sweep stopped";
  }
  return "";
}

std::vector<std::int32_t> SweepFrequencies(const SweepSettings& settings) {
  std::vector<std::int32_t> out;
  const int n = std::max(settings.points, 1);
  for (int k = 0; k < n; ++k) {
    const double f = n == 1 ? settings.from
                            : settings.from * std::pow(settings.to / settings.from,
                                                       static_cast<double>(k) / (n - 1));
    const auto whole = static_cast<std::int32_t>(std::max(1L, std::lround(f)));
    if (out.empty() || whole > out.back()) out.push_back(whole);
  }
  return out;
}

Sweep::Sweep(const SweepSettings& settings, SweepContext context)
    : frequencies_(SweepFrequencies(settings)), context_(std::move(context)) {
  points_.resize(frequencies_.size());
  for (std::size_t i = 0; i < frequencies_.size(); ++i) points_[i].frequency = frequencies_[i];
}

double MagnitudeSigma(const SweepPoint& point) {
  return std::hypot(point.sigma, point.magnitude * point.scale);
}

ErrorTerms Sweep::Terms(double f) const {
  return TermsAt(context_.calibration->frequency, context_.calibration->legacy,
                 SlotOf(context_.mode), f, context_.shunt, context_.card, context_.rate);
}

unsigned Sweep::CalibrationNotes() const {
  unsigned notes = 0;
  for (const std::int32_t f : frequencies_) notes |= Terms(f).notes;
  return notes;
}

bool Sweep::Impedance(double f, std::complex<double> v, double variance, Corrected& out) const {
  const ErrorTerms terms = Terms(f);
  out.notes = terms.notes;
  out.short_ratio = terms.short_;
  return CorrectImpedance(terms, v, variance, out.z, out.noise, out.calibration, out.scale);
}

void Sweep::Evaluate(SweepPoint& point, const std::vector<Corrected>& blocks,
                     std::complex<double> v, bool clipped) const {
  point.measured = !blocks.empty();
  if (blocks.empty()) {
    point.usable = false;
    point.issue = clipped ? SweepIssue::kClipped : SweepIssue::kNoTone;
    return;
  }
  const double n = static_cast<double>(blocks.size());
  std::complex<double> z = 0;
  double noise = 0;
  for (const Corrected& b : blocks) {
    z += b.z / n;
    noise += b.noise * b.noise;
  }
  noise = std::sqrt(noise) / n;  // of the mean
  if (blocks.size() >= 2) {
    double spread = 0;
    for (const Corrected& b : blocks) spread += std::norm(b.z - z);
    noise = std::max(noise, std::sqrt(spread / (2 * (n - 1)) / n));
  }
  const Corrected& last = blocks.back();
  point.sigma = std::hypot(noise, last.calibration);
  point.scale = last.scale;
  point.resistance = z.real();
  point.reactance = z.imag();
  point.magnitude = std::abs(z);
  point.phase = std::arg(z) * 180 / kPi;
  point.phase_sigma = point.magnitude > 0 ? point.sigma / point.magnitude * 180 / kPi : HUGE_VAL;
  point.blocks = static_cast<int>(blocks.size());
  point.calibration_notes = last.notes;

  // How the divider stands: what the right input hears against a short, and how far the
  // component moves it from there.
  const double ratio = std::abs(v / last.short_ratio);
  const double change = std::abs(1.0 - v / last.short_ratio);
  // The noise is judged without the scale's uncertainty (point.sigma leaves it out): the
  // calibration's notes tell of it, and measuring again would not lessen it.
  const double judged = point.sigma;
  point.issue = clipped                                     ? SweepIssue::kClipped
                : ratio < kLeastRatio                       ? SweepIssue::kLittleSignal
                : change < kLeastChange                     ? SweepIssue::kLittleChange
                : !(judged <= kMostSigma * point.magnitude) ? SweepIssue::kNoisy
                                                            : SweepIssue::kNone;
  point.usable = point.issue == SweepIssue::kNone;
  point.better_mode.reset();
  if (point.issue == SweepIssue::kLittleSignal || point.issue == SweepIssue::kLittleChange ||
      point.issue == SweepIssue::kNoisy) {
    // The divider reads best where the component is near the shunt: the reference nearest |Z|
    // on a logarithmic scale.
    const ReferenceSlot own = SlotOf(context_.mode);
    const struct {
      ReferenceSlot slot;
      double ohms;
    } references[] = {{ReferenceSlot::kTenOhm, 10},
                      {ReferenceSlot::kOneKilohm, 1000},
                      {ReferenceSlot::kNone, context_.input_resistance}};
    ReferenceSlot best = own;
    double distance = HUGE_VAL;
    for (const auto& r : references) {
      const double ohms = r.slot == own ? context_.shunt : r.ohms;
      const double d = std::fabs(std::log(std::max(point.magnitude, 1e-12) / ohms));
      if (d < distance) {
        distance = d;
        best = r.slot;
      }
    }
    if (best != own) point.better_mode = ModeOfSlot(best);
  }
}

SteppedSweep::SteppedSweep(const SweepSettings& settings, SweepContext context)
    : Sweep(settings, std::move(context)) {
  for (std::size_t i = 0; i < points_.size(); ++i) queue_.push_back({i, false});
}

double SteppedSweep::progress() const {
  return queue_.empty() ? 1 : static_cast<double>(position_) / static_cast<double>(queue_.size());
}

std::int32_t SteppedSweep::tone() const {
  if (done()) return 0;
  return frequencies_[queue_[std::min(requested_, queue_.size() - 1)].point];
}

bool SteppedSweep::Pure(const SineFit& left) {
  return CarriesTone(left) && left.residual <= kPureResidual * std::abs(left.phasor);
}

void SteppedSweep::Read(const SineFit& left, const SineFit& right) {
  Reading reading{};
  reading.clipped = left.clipped || right.clipped;
  reading.left_dbfs = Dbfs(std::abs(left.phasor));
  reading.right_dbfs = Dbfs(std::abs(right.phasor));
  const double f = frequencies_[queue_[position_].point];
  if (CarriesTone(right)) {
    reading.v = right.phasor / left.phasor;
    const double variance = std::norm(reading.v) * (left.variance / std::norm(left.phasor) +
                                                    right.variance / std::norm(right.phasor));
    if (!Impedance(f, reading.v, variance, reading.corrected)) return;
  } else {
    return;  // nothing on the right: no impedance from this block
  }
  readings_.push_back(reading);
}

std::optional<std::size_t> SteppedSweep::Settled() const {
  // The first block is the settle of the switch; from the second on, a block counts once it
  // agrees with the one before it.
  for (std::size_t k = 2; k < readings_.size(); ++k) {
    const Corrected& a = readings_[k - 1].corrected;
    const Corrected& b = readings_[k].corrected;
    const double tolerance = 4 * std::hypot(a.noise, b.noise) + kAgreement * std::abs(b.z);
    if (std::abs(a.z - b.z) <= tolerance) return k - 1;
  }
  return std::nullopt;
}

bool SteppedSweep::Enough() const {
  const auto from = Settled();
  return from && readings_.size() - *from >= 2;
}

void SteppedSweep::RequestNext() {
  if (requested_ + 1 < queue_.size()) {
    ++requested_;
    since_request_ = 0;
  }
}

void SteppedSweep::Finish() {
  const Entry entry = queue_[position_];
  SweepPoint& point = points_[entry.point];
  const auto from = Settled();
  std::vector<Corrected> used;
  std::complex<double> v = 0;
  bool clipped = last_left_.clipped || last_right_.clipped;
  if (!readings_.empty()) {
    // Unsettled, the later half stands for the point until it is measured again.
    const std::size_t first = from ? *from : readings_.size() / 2;
    clipped = false;
    for (std::size_t k = first; k < readings_.size(); ++k) {
      used.push_back(readings_[k].corrected);
      v += readings_[k].v / static_cast<double>(readings_.size() - first);
      clipped = clipped || readings_[k].clipped;
      point.left_dbfs = readings_[k].left_dbfs;
      point.right_dbfs = readings_[k].right_dbfs;
    }
  }
  Evaluate(point, used, v, clipped);
  if (readings_.empty() && pure_ > 0 && !clipped) {
    // The tone came back on the left alone: the right input hears nothing of it.
    point.issue = SweepIssue::kLittleSignal;
    if (SlotOf(context_.mode) != ReferenceSlot::kNone) point.better_mode = MeasureMode::RxHigh;
  }
  // Too few blocks, or blocks that do not agree: measured again at the end, its tone held.
  const bool short_of_blocks = pure_ > 0 && pure_ < 3;
  bool again = false;
  if ((short_of_blocks || (!readings_.empty() && !from)) && point.issue != SweepIssue::kClipped) {
    point.usable = false;
    point.issue = SweepIssue::kUnsettled;
    point.better_mode.reset();
    again = !entry.hold;
    if (again) queue_.push_back({entry.point, true});
  }
  if (!again) final_.push_back(entry.point);
  if (pure_ > 0) heard_ = true;
  ++position_;
  arrived_ = false;
  waited_ = 0;
  pure_ = 0;
  readings_.clear();
  // No tone has come back at all: the rest would wait in vain.
  if (!heard_ && waited_out_) position_ = queue_.size();
  if (!done() && requested_ < position_) {
    requested_ = position_;
    since_request_ = 0;
  }
}

bool SteppedSweep::Consume(meters::SampleBlock block) {
  const Entry& entry = queue_[position_];
  SineFit left, right;
  fitter_.Fit(block, frequencies_[entry.point], context_.rate, left, right);
  last_left_ = left;
  last_right_ = right;
  const bool last = position_ + 1 == queue_.size();
  if (!arrived_) {
    if (!Pure(left)) {
      // The tone after it may have come instead, when this one played too briefly.
      if (requested_ > position_) {
        SineFit next_left, next_right;
        fitter_.Fit(block, frequencies_[queue_[position_ + 1].point], context_.rate, next_left,
                    next_right);
        if (Pure(next_left)) {
          Finish();
          return true;
        }
      }
      if (++waited_ >= kGiveUpBlocks) {
        waited_out_ = true;
        Finish();
      }
      return false;
    }
    arrived_ = true;
    waited_ = 0;
    pure_ = 1;
    Read(left, right);
    return false;
  }
  if (!Pure(left)) {
    if (requested_ > position_) {
      Finish();  // the next tone has come, or is coming
      return true;
    }
    if (++waited_ >= kGiveUpBlocks) Finish();
    return false;
  }
  Read(left, right);
  ++pure_;
  // A tone held (measured again, or the last) is let go once two blocks agree.
  if ((entry.hold || last) && requested_ == position_ && (Enough() || pure_ >= kMaxHoldBlocks)) {
    if (last) {
      Finish();
    } else {
      RequestNext();
    }
  } else if (pure_ >= (entry.hold ? kMaxHoldBlocks + 2 : kMaxBlocks)) {
    Finish();
  }
  return false;
}

void SteppedSweep::Add(meters::SampleBlock block) {
  frames_ += static_cast<std::int64_t>(block.size());
  // A block that ends one point may be the first of the next.
  for (int pass = 0; pass < 3 && !done(); ++pass) {
    if (!Consume(block)) break;
  }
  if (done()) return;
  // The first pass sets one frequency after another on a schedule of two generator buffers
  // each (the first a block longer, since the sweep starts between two buffers), whatever
  // the card's delay, and never more than a few ahead of the one measured.
  ++since_request_;
  const Entry& requested = queue_[requested_];
  const bool scheduled =
      !requested.hold && requested_ + 1 < queue_.size() && !queue_[requested_ + 1].hold;
  const int wanted = kBlocksPerTone + (requested_ == 0 ? 1 : 0);
  if (scheduled && since_request_ >= wanted && requested_ < position_ + kAhead) RequestNext();
}

FastSweep::FastSweep(const SweepSettings& settings, SweepContext context)
    : Sweep(settings, std::move(context)), run_(frequencies_, context_.rate, 1, kSkipFrames) {
  window_.reserve(static_cast<std::size_t>(context_.rate));
}

FastSweep::~FastSweep() = default;

std::vector<std::int16_t> FastSweep::Wave(double peak) const {
  return MultitonePeriod(frequencies_, context_.rate, peak);
}

double FastSweep::progress() const {
  if (done_) return 1;
  // While a second is measured again the bar stays near its end.
  return windows_ == 0 ? run_.progress() : std::max(run_.progress(), 0.95);
}

void FastSweep::Add(meters::SampleBlock block) {
  if (done_) return;
  const std::int64_t start = frames_;
  frames_ += static_cast<std::int64_t>(block.size());
  // The same second that the run measures, for the noise beside each tone.
  const std::int64_t from = window_from_, to = window_from_ + context_.rate;
  for (std::int64_t n = std::max(start, from); n < std::min(frames_, to); ++n) {
    window_.push_back(block[static_cast<std::size_t>(n - start)]);
  }
  run_.Add(block);
  if (!run_.done()) return;
  ++windows_;
  std::vector<SweepPoint> points = points_;
  const Disturbance disturbance = Analyze(points);
  if (windows_ == 1 || disturbance < least_) {
    least_ = disturbance;
    points_ = std::move(points);
  }
  if ((least_.noisy == 0 && least_.spread <= kDisturbed) || windows_ >= kMostWindows) {
    done_ = true;
    for (std::size_t i = 0; i < points_.size(); ++i) final_.push_back(i);
    return;
  }
  // The multitone plays on: the next window begins with the next block.
  run_ = MultitoneRun(frequencies_, context_.rate, 1, 0);
  window_from_ = frames_;
  window_.clear();
}

FastSweep::Disturbance FastSweep::Analyze(std::vector<SweepPoint>& points) const {
  std::vector<StandardPoint> ratios;
  bool clipped = false;
  try {
    ratios = run_.Points();
  } catch (const meters::AppError&) {
    for (const meters::StereoFrame& frame : window_) {
      clipped = clipped || frame.left == 32767 || frame.left == -32768 || frame.right == 32767 ||
                frame.right == -32768;
    }
    for (SweepPoint& p : points) Evaluate(p, {}, 0, clipped);
    // A clipped window stays clipped when measured again; one without the tones may be a
    // dropout.
    return {0, clipped ? 0 : HUGE_VAL};
  }
  // Each tone sits on its own bin of the second; the bins beside it hold only the noise, whose
  // power is the variance of each part of the tone's bin.
  const std::size_t n = window_.size();
  meters::RealFft fft(n);
  std::vector<std::complex<double>> left(n / 2 + 1), right(n / 2 + 1);
  for (int channel = 0; channel < 2; ++channel) {
    for (std::size_t i = 0; i < n; ++i) {
      fft.time()[i] = channel == 0 ? window_[i].left : window_[i].right;
    }
    fft.Forward();
    std::copy_n(fft.spectrum(), n / 2 + 1, channel == 0 ? left.begin() : right.begin());
  }
  std::vector<bool> tone_bin(n / 2 + 1, false);
  const double bin = static_cast<double>(context_.rate) / static_cast<double>(n);
  for (const StandardPoint& r : ratios) {
    tone_bin[static_cast<std::size_t>(std::lround(r.frequency / bin))] = true;
  }
  const auto noise = [&](const std::vector<std::complex<double>>& spectrum, std::size_t k) {
    double sum = 0;
    int count = 0;
    for (int d = -4; d <= 4; ++d) {
      const auto j = static_cast<std::ptrdiff_t>(k) + d;
      if (d == 0 || j < 1 || j >= static_cast<std::ptrdiff_t>(spectrum.size()) - 1 ||
          tone_bin[static_cast<std::size_t>(j)]) {
        continue;
      }
      sum += std::norm(spectrum[static_cast<std::size_t>(j)]) / 2;
      ++count;
    }
    // Never below what the rounding of the samples gives.
    return std::max(count > 0 ? sum / count : 0.0, static_cast<double>(n) / 2 / 12);
  };
  std::vector<double> spread;  // of each tone on the left input
  for (const StandardPoint& r : ratios) {
    const auto it =
        std::find(frequencies_.begin(), frequencies_.end(), static_cast<std::int32_t>(r.frequency));
    if (it == frequencies_.end()) continue;
    SweepPoint& point = points[static_cast<std::size_t>(it - frequencies_.begin())];
    const auto k = static_cast<std::size_t>(std::lround(r.frequency / bin));
    const double l2 = std::norm(left[k]), r2 = std::norm(right[k]);
    point.left_dbfs = Dbfs(2 * std::sqrt(l2) / static_cast<double>(n));
    point.right_dbfs = Dbfs(2 * std::sqrt(r2) / static_cast<double>(n));
    spread.push_back(l2 > 0 ? noise(left, k) / l2 : HUGE_VAL);
    std::vector<Corrected> blocks;
    if (r2 > 0) {
      const double variance = std::norm(r.ratio) * (noise(left, k) / l2 + noise(right, k) / r2);
      Corrected c;
      if (Impedance(r.frequency, r.ratio, variance, c)) blocks.push_back(c);
    }
    Evaluate(point, blocks, r.ratio, false);
    point.blocks = 0;
  }
  Disturbance disturbance;
  disturbance.noisy =
      static_cast<int>(std::count_if(points.begin(), points.end(), [](const SweepPoint& p) {
        return p.issue == SweepIssue::kNoisy;
      }));
  if (!spread.empty()) {
    const auto middle = spread.begin() + static_cast<std::ptrdiff_t>(spread.size() / 2);
    std::nth_element(spread.begin(), middle, spread.end());
    disturbance.spread = *middle;
  }
  return disturbance;
}

std::unique_ptr<Sweep> MakeSweep(const SweepSettings& settings, SweepContext context) {
  if (settings.fast) return std::make_unique<FastSweep>(settings, std::move(context));
  return std::make_unique<SteppedSweep>(settings, std::move(context));
}

}  // namespace ommix
