#include "ommix/core/sweep.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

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
// The multitone's tones are kept below this part of the rate, as the calibration plays them.
constexpr double kHighestTone = 0.45;

double Dbfs(double amplitude) {
  return amplitude > 0 ? 20 * std::log10(amplitude / kFullScale) : -HUGE_VAL;
}

// The variance of each part of a fitted phasor that the rounding of the samples leaves where it
// repeats: a tone of f Hz at `rate` repeats every P = rate / gcd(f, rate) frames, and when P is
// a few frames the rounding error repeats with it, the same in every block, and its share at
// the tone's own harmonic is a bias that neither the fit's residual nor the agreement of blocks
// shows. The rounding error is a function of the sample's value, so, as distortion, it lies on
// the odd multiples of the tone's harmonic, which (the harmonic m being prime to P) are all the
// odd harmonics of the period when P is even: the part of the block folded on P that changes
// sign over half a period. Their power beside the tone's, less what the random noise
// (`residual` RMS) leaves after the folding, shared evenly among them, is the tone's share.
double RepeatingVariance(meters::SampleBlock block, bool left, std::int32_t f, std::int32_t rate,
                         double residual) {
  if (f <= 0 || rate <= 0) return 0;
  const std::int32_t g = std::gcd(f, rate);
  const auto period = static_cast<std::size_t>(rate / g);
  const std::size_t repeats = block.size() / period;
  if (period < 6 || repeats < 2) return 0;
  std::vector<double> folded(period, 0.0);
  for (std::size_t i = 0, j = 0; i < period * repeats; ++i) {
    folded[j] += left ? block[i].left : block[i].right;
    if (++j == period) j = 0;
  }
  const double l = static_cast<double>(repeats), p = static_cast<double>(period);
  const bool even = period % 2 == 0;
  double mean = 0;
  for (double& x : folded) {
    x /= l;
    mean += x / p;
  }
  const auto m = static_cast<std::size_t>(f / g) % period;
  std::complex<double> tone = 0;
  double power = 0;  // of the odd harmonics (of all but the mean when P is odd)
  for (std::size_t j = 0; j < period; ++j) {
    const double x = even ? (folded[j] - folded[(j + period / 2) % period]) / 2 : folded[j] - mean;
    power += x * x / p;
    tone += x * std::polar(1.0, -2 * kPi * static_cast<double>(m * j % period) / p);
  }
  power -= 2 * std::norm(tone) / (p * p);
  const double harmonics = even ? p / 2 - 2 : p - 3;
  // Of one harmonic, the random noise's share taken out.
  const double share = (power / harmonics - residual * residual / (l * p)) / (1 - 1 / l);
  return share > 0 ? 2 * share : 0;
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
    case SweepIssue::kDisturbed:
      return "the sound dropped out in every second measured";
  }
  return "";
}

std::vector<std::int32_t> SweepFrequencies(const SweepSettings& settings) {
  const int n = std::max(settings.points, 1);
  const auto low = static_cast<std::int32_t>(std::max(1L, std::lround(settings.from)));
  const auto high = std::max(low, static_cast<std::int32_t>(std::lround(settings.to)));
  std::vector<std::int32_t> out(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    const double f = n == 1 ? settings.from
                            : settings.from * std::pow(settings.to / settings.from,
                                                       static_cast<double>(k) / (n - 1));
    out[static_cast<std::size_t>(k)] =
        std::clamp(static_cast<std::int32_t>(std::lround(f)), low, high);
  }
  // Where log spacing puts two points within a hertz, the later ones move up a hertz each
  // until the spacing parts them again; then down from the top if that ran past the end.
  for (std::size_t k = 1; k < out.size(); ++k) out[k] = std::max(out[k], out[k - 1] + 1);
  for (std::size_t k = out.size() - 1; k > 0 && out[k] > high; --k) {
    out[k] = high;
    out[k - 1] = std::min(out[k - 1], out[k] - 1);
  }
  if (out.back() > high) out.back() = high;
  // More points than whole hertz in the span: the ones that coincide merge.
  std::vector<std::int32_t> distinct;
  for (const std::int32_t f : out) {
    if (f >= low && f <= high && (distinct.empty() || f > distinct.back())) distinct.push_back(f);
  }
  return distinct;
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
  double noise = 0, systematic = 0;
  for (const Corrected& b : blocks) {
    z += b.z / n;
    noise += b.noise * b.noise;
    systematic = std::max(systematic, b.systematic);
  }
  noise = std::sqrt(noise) / n;  // of the mean
  if (blocks.size() >= 2) {
    double spread = 0;
    for (const Corrected& b : blocks) spread += std::norm(b.z - z);
    noise = std::max(noise, std::sqrt(spread / (2 * (n - 1)) / n));
  }
  const Corrected& last = blocks.back();
  point.sigma = std::hypot(noise, systematic, last.calibration);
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
    if (best != own) point.better_mode = FactsOf(best).mode;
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

void SteppedSweep::Read(meters::SampleBlock block, const SineFit& left, const SineFit& right) {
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
    // What the rounding leaves where it repeats with the tone's period: the same in every
    // block, so kept apart from the noise that averaging lessens.
    const auto whole = static_cast<std::int32_t>(f);
    const double repeating =
        std::norm(reading.v) *
        (RepeatingVariance(block, true, whole, context_.rate, left.residual) /
             std::norm(left.phasor) +
         RepeatingVariance(block, false, whole, context_.rate, right.residual) /
             std::norm(right.phasor));
    Corrected systematic;
    if (repeating > 0 && Impedance(f, reading.v, repeating, systematic)) {
      reading.corrected.systematic = systematic.noise;
    }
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
    request_pending_ = true;
    filled_at_request_.reset();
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
    request_pending_ = true;
    filled_at_request_.reset();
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
    Read(block, left, right);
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
  Read(block, left, right);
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

void SteppedSweep::Filled(std::int64_t buffers) {
  filled_ = buffers;
  // The frequency asked for with the last block has been set since: every buffer counted from
  // here on took it.
  if (request_pending_) {
    request_pending_ = false;
    filled_at_request_ = buffers;
  }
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
  // Where the generator tells its buffers, two of them must have taken the frequency: through
  // a sound server they are filled in bursts, two in a tenth of a second, then none for a
  // quarter, so that four blocks may give a tone one buffer or three.
  const bool played = !filled_ || (filled_at_request_ && *filled_ - *filled_at_request_ >= 2);
  if (scheduled && played && since_request_ >= wanted - (filled_ ? 2 : 0) &&
      requested_ < position_ + kAhead) {
    RequestNext();
  }
}

FastSweep::FastSweep(const SweepSettings& settings, SweepContext context)
    : Sweep(settings, std::move(context)), averages_(std::clamp(settings.averages, 1, 100)) {
  const auto n = static_cast<std::size_t>(context_.rate);
  tone_bin_.assign(n / 2 + 1, false);
  for (const std::int32_t f : frequencies_) {
    const bool played = f > 0 && f < kHighestTone * context_.rate;
    bins_.push_back(played ? static_cast<std::size_t>(f) : 0);
    if (played) tone_bin_[static_cast<std::size_t>(f)] = true;
  }
  fft_ = std::make_unique<meters::RealFft>(n);
  left_.resize(n / 2 + 1);
  right_.resize(n / 2 + 1);
  sum_left_.assign(n / 2 + 1, 0.0);
  sum_right_.assign(n / 2 + 1, 0.0);
  window_.reserve(n);
}

FastSweep::~FastSweep() = default;

std::vector<std::int16_t> FastSweep::Wave(double peak) const {
  return MultitonePeriod(frequencies_, context_.rate, peak);
}

double FastSweep::progress() const {
  if (done_) return 1;
  const double total = static_cast<double>(kSkipFrames) + averages_ * context_.rate;
  const double now = static_cast<double>(std::min(frames_, kSkipFrames)) +
                     std::min(static_cast<double>(kept_.size()), averages_ - 1.0) * context_.rate +
                     static_cast<double>(window_.size());
  return std::min(now / total, 0.99);
}

void FastSweep::Add(meters::SampleBlock block) {
  if (done_) return;
  const std::int64_t start = frames_;
  frames_ += static_cast<std::int64_t>(block.size());
  std::int64_t n = std::max(start, window_from_);
  while (n < frames_ && !done_) {
    window_.push_back(block[static_cast<std::size_t>(n - start)]);
    ++n;
    if (window_.size() < static_cast<std::size_t>(context_.rate)) continue;
    ++seconds_;
    const double disturbance = Transform();
    window_.clear();
    if (clipped_) {
      Conclude();
      break;
    }
    if (disturbance == 0) {
      Second second;
      for (const std::size_t k : bins_) {
        second.left.push_back(left_[k]);
        second.right.push_back(right_[k]);
      }
      kept_.push_back(std::move(second));
      for (std::size_t k = 0; k < left_.size(); ++k) {
        sum_left_[k] += left_[k];
        sum_right_[k] += right_[k];
      }
    } else if (disturbance < spare_disturbance_) {
      spare_disturbance_ = disturbance;
      spare_left_ = left_;
      spare_right_ = right_;
    }
    if (static_cast<int>(kept_.size()) >= averages_ ||
        seconds_ >= averages_ + SpareSeconds(averages_)) {
      Conclude();
    }
  }
}

double FastSweep::Transform() {
  const std::size_t n = window_.size();
  meters::RealFft& fft = *fft_;
  for (int channel = 0; channel < 2; ++channel) {
    for (std::size_t i = 0; i < n; ++i) {
      const meters::StereoFrame& frame = window_[i];
      const std::int16_t sample = channel == 0 ? frame.left : frame.right;
      clipped_ = clipped_ || sample == 32767 || sample == -32768;
      fft.time()[i] = sample;
    }
    fft.Forward();
    std::copy_n(fft.spectrum(), n / 2 + 1, channel == 0 ? left_.begin() : right_.begin());
  }
  // The spread beside the tones on the left input.
  std::vector<double> spread;
  for (const std::size_t k : bins_) {
    if (k == 0) continue;
    const double power = std::norm(left_[k]);
    spread.push_back(power > 0 ? NoiseBeside(left_, k, 1) / power : HUGE_VAL);
  }
  if (spread.empty()) return HUGE_VAL;
  const auto middle = spread.begin() + static_cast<std::ptrdiff_t>(spread.size() / 2);
  std::nth_element(spread.begin(), middle, spread.end());
  const double median_spread = *middle;
  // What the tones leave of the left input, stretch by stretch: a dropout or a step is a burst.
  for (std::size_t k = 0; k < n / 2 + 1; ++k) {
    fft.spectrum()[k] = tone_bin_[k] ? left_[k] : 0.0;
  }
  fft.Inverse();
  const std::size_t stretch = std::max<std::size_t>(n / 192, 16);
  std::vector<double> energy;
  for (std::size_t at = 0; at + stretch <= n; at += stretch) {
    double e = 0;
    for (std::size_t i = at; i < at + stretch; ++i) {
      const double r = window_[i].left - fft.time()[i] / static_cast<double>(n);
      e += r * r;
    }
    energy.push_back(e);
  }
  const double most = *std::max_element(energy.begin(), energy.end());
  const auto typical = energy.begin() + static_cast<std::ptrdiff_t>(energy.size() / 2);
  std::nth_element(energy.begin(), typical, energy.end());
  // Never below the rounding of the samples.
  const double burst = most / std::max(*typical, static_cast<double>(stretch) / 12);
  if (median_spread <= kDisturbed && burst <= kBurst) return 0;
  return median_spread / kDisturbed + burst / kBurst;
}

double FastSweep::NoiseBeside(const std::vector<std::complex<double>>& spectrum, std::size_t k,
                              int seconds) const {
  // The bins beside a tone hold only the noise, whose power is the variance of each part of
  // the tone's bin: the nearest eight that carry no tone, within 64 bins.
  double sum = 0;
  int count = 0;
  const auto size = static_cast<std::ptrdiff_t>(spectrum.size());
  for (std::ptrdiff_t d = 1; d <= 64 && count < 8; ++d) {
    for (const std::ptrdiff_t j :
         {static_cast<std::ptrdiff_t>(k) - d, static_cast<std::ptrdiff_t>(k) + d}) {
      if (j < 1 || j >= size - 1 || tone_bin_[static_cast<std::size_t>(j)]) continue;
      sum += std::norm(spectrum[static_cast<std::size_t>(j)]) / 2;
      ++count;
    }
  }
  // Never below what the rounding of the samples gives.
  const double n = static_cast<double>(context_.rate);
  return std::max(count > 0 ? sum / count : 0.0, seconds * n / 2 / 12);
}

void FastSweep::Conclude() {
  done_ = true;
  for (std::size_t i = 0; i < points_.size(); ++i) final_.push_back(i);
  if (clipped_) {
    for (SweepPoint& p : points_) Evaluate(p, {}, 0, true);
    return;
  }
  int seconds = static_cast<int>(kept_.size());
  // No second was undisturbed: the least disturbed gives the points, none of them good, since
  // the network still rang from a dropout that its noise beside the tones may not show.
  const bool disturbed = seconds == 0 && !spare_left_.empty();
  if (disturbed) {
    sum_left_ = spare_left_;
    sum_right_ = spare_right_;
    seconds = 1;
  }
  const double n = static_cast<double>(context_.rate);
  for (std::size_t i = 0; i < points_.size(); ++i) {
    SweepPoint& point = points_[i];
    const std::size_t k = bins_[i];
    const std::complex<double> l = k > 0 ? sum_left_[k] : 0.0, r = k > 0 ? sum_right_[k] : 0.0;
    std::vector<Corrected> blocks;
    std::complex<double> v = 0;
    if (seconds > 0 && std::norm(l) > 0 && std::norm(r) > 0) {
      point.left_dbfs = Dbfs(2 * std::abs(l) / (n * seconds));
      point.right_dbfs = Dbfs(2 * std::abs(r) / (n * seconds));
      v = r / l;
      double variance = std::norm(v) * (NoiseBeside(sum_left_, k, seconds) / std::norm(l) +
                                        NoiseBeside(sum_right_, k, seconds) / std::norm(r));
      if (kept_.size() >= 3) {
        // The scatter of the seconds' own ratios, of each part of their mean.
        double scatter = 0;
        for (const Second& s : kept_) scatter += std::norm(s.right[i] / s.left[i] - v);
        const double m = static_cast<double>(kept_.size());
        variance = std::max(variance, scatter / (2 * (m - 1)) / m);
      }
      Corrected c;
      if (Impedance(point.frequency, v, variance, c)) blocks.push_back(c);
    }
    Evaluate(point, blocks, v, false);
    point.blocks = 0;
    if (disturbed && (point.usable || point.issue == SweepIssue::kNoisy)) {
      point.usable = false;
      point.issue = SweepIssue::kDisturbed;
    }
  }
}

std::unique_ptr<Sweep> MakeSweep(const SweepSettings& settings, SweepContext context) {
  if (settings.fast) return std::make_unique<FastSweep>(settings, std::move(context));
  return std::make_unique<SteppedSweep>(settings, std::move(context));
}

}  // namespace ommix
