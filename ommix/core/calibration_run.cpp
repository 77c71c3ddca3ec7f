#include "ommix/core/calibration_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <random>

#include "common/audio/fft.h"
#include "common/error.h"
#include "common/format.h"
#include "common/plural.h"
#include "common/quantity.h"
#include "ommix/core/calibration.h"

namespace ommix {
namespace {

constexpr double kPi = std::numbers::pi;
// The rounding of a sample to whole counts: the least noise any recording has.
constexpr double kRoundingVariance = 1.0 / 12;
// Tones are kept below this part of the rate, where every card's anti-alias filter still passes.
constexpr double kHighestTone = 0.45;

// The variance of each part of the mean of `values`, from their scatter.
double ScatterVariance(const std::vector<std::complex<double>>& values,
                       std::complex<double>& mean) {
  // The norms add up both the real and the imaginary part, hence the 2; n - 1 makes the scatter
  // unbiased and the further n takes it to the mean. Values 1 and 3 give mean 2, sum 2 and 2 / (2
  // * 2 * 1) = 0.5.
  const double n = static_cast<double>(values.size());
  mean = 0;
  for (const auto& v : values) mean += v / n;
  // One value has no scatter and would divide by zero. The callers take the larger of this 0 and
  // their own noise floor.
  if (values.size() < 2) return 0;
  double sum = 0;
  for (const auto& v : values) sum += std::norm(v - mean);
  return sum / (2 * n * (n - 1));
}

// One period of n samples of the unit circle, for the tones' whole-bin phases.
void UnitCircle(std::size_t n, std::vector<double>& cos, std::vector<double>& sin) {
  // A tone of f whole hertz stands at entry f * i mod n at sample i, so its phase is an exact
  // integer and gathers no rounding error over the second.
  cos.resize(n);
  sin.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    cos[i] = std::cos(2 * kPi * static_cast<double>(i) / static_cast<double>(n));
    sin[i] = std::sin(2 * kPi * static_cast<double>(i) / static_cast<double>(n));
  }
}

// The grid's tones that the multitone carries at `rate`.
std::vector<std::int32_t> PlayableTones(const std::vector<std::int32_t>& frequencies,
                                        std::int32_t rate) {
  std::vector<std::int32_t> tones;
  for (const std::int32_t f : frequencies) {
    // At 48000 Hz the limit is 21600, so the grid's 20480 passes; at 44100 Hz it is 19845 and
    // 20480 is dropped. The order of the input is kept.
    if (f > 0 && f < kHighestTone * rate) tones.push_back(f);
  }
  return tones;
}

std::string Hz(double f) {
  return meters::FixedFormat(f, 0, f < 100 ? 1 : 0) + " Hz";
}
std::string HzRu(double f) {
  return meters::FixedFormat(f, 0, f < 100 ? 1 : 0) + " Гц";
}

// A resistance to `digits` significant digits with its SI prefix: "4.70 кОм" for a window,
// "4.70 kOhm" for the console.
std::string OhmsText(double ohms, bool english, int digits = 3) {
  meters::QuantityStyle style;
  style.significant = digits;
  const std::string text =
      meters::FormatQuantity({ohms, 0, meters::UnitText(meters::Unit::kOhm)}, style);
  if (!english) return text;
  static const std::pair<const char*, const char*> kPrefixes[] = {
      {"пОм", "pOhm"}, {"нОм", "nOhm"}, {"мкОм", "uOhm"}, {"мОм", "mOhm"},
      {"кОм", "kOhm"}, {"МОм", "MOhm"}, {"ГОм", "GOhm"},  {"Ом", "ohm"}};
  const std::size_t blank = text.rfind(' ');
  const std::string unit = text.substr(blank + 1);
  for (const auto& [russian, latin] : kPrefixes) {
    if (unit == russian) return text.substr(0, blank + 1) + latin;
  }
  return text;
}

// Of the points where `bad` holds, the one nearest 1 kHz, where a card is flattest and the
// operator's value is best read; null where it holds at none.
template <typename Bad>
const StandardPoint* WorstNearOneKilohertz(const std::vector<StandardPoint>& points, Bad bad) {
  const StandardPoint* found = nullptr;
  for (const StandardPoint& p : points) {
    if (!bad(p)) continue;
    if (found == nullptr ||
        std::fabs(std::log(p.frequency / 1000)) < std::fabs(std::log(found->frequency / 1000))) {
      found = &p;
    }
  }
  return found;
}

// How far a standard must lie from another, relatively, beside five of its deviations.
constexpr double kApart = kStandardsApart;
// A short may read the channels' own mismatch and no more. It is judged against the older (or
// ideal) channels, so their gain mismatch is in it: a card's two inputs and the mixer's balance
// agree within about 1.5 dB, which shows in |V2 / V1| as a resistance of up to a fifth of the
// shunt. Leads and clamps are tens of milliohms, far below that. So what lies in the clamps is
// refused beyond a fifth of the shunt: about 200 ohm through the 1 kOhm reference, 2 ohm
// through 10 ohm, and a few kOhm without a reference, where the card's input of 10-50 kOhm is
// the shunt. Only the magnitude is judged: a delay between the channels turns the phase freely.
constexpr double kShortShare = 0.2;
// A load read through its reference's own open and short may be off its typed value by what
// the typed shunt leaves and by its own tolerance. The typed shunt takes the card's input at
// its typed value: a line input of 10 kOhm where the design's 47 kOhm is typed moves the 1 kOhm
// reference's shunt by 8 %, so a tenth is allowed (a load 20 % off, or one of twice the value,
// is refused). Through older or ideal terms the channels' mismatch adds to that. Without a
// reference the typed input is the whole shunt, and a card's own may be half or twice of it.
constexpr double kLoadWindow = 0.1;
constexpr double kLoadWindowTyped = 0.2;
constexpr double kLoadFactorNoReference = 3;
constexpr double kLoadTolerances = 5;
// The shunt that open, short and load imply is the reference with the card's input across it:
// within a tenth of the typed one; without a reference a card's input, 1 kOhm to 10 MOhm.
constexpr double kShuntWindow = 0.1;
constexpr double kLeastCardInput = 1e3;
constexpr double kMostCardInput = 1e7;

// The Russian names of the standards, as the window's buttons say them.
const char* StandardNameRu(Standard standard) {
  switch (standard) {
    case Standard::kShort:
      return "«Замкнуто»";
    case Standard::kLoad:
      return "«Нагрузка»";
    default:
      return "«Разомкнуто»";
  }
}
std::string Capitalised(const char* name) {
  std::string text = name;
  text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

}  // namespace

// The sixth octaves round to 20, 22, 25 and so on up to 20480 at k = 60. An extra 1000 falls
// between 905 and 1016; an extra already on the grid is merged, which needs the sort first because
// unique() only drops neighbours.
std::vector<std::int32_t> CalibrationGrid(const std::vector<std::int32_t>& extra) {
  std::vector<std::int32_t> grid;
  for (int k = 0; k <= 60; ++k) {
    grid.push_back(static_cast<std::int32_t>(std::lround(20 * std::exp2(k / 6.0))));
  }
  for (const std::int32_t f : extra) {
    if (f > 0) grid.push_back(f);
  }
  std::sort(grid.begin(), grid.end());
  grid.erase(std::unique(grid.begin(), grid.end()), grid.end());
  return grid;
}

// The period holds `rate` samples, so each tone makes a whole number of cycles and the period can
// be repeated without a jump at the seam.
std::vector<std::int16_t> MultitonePeriod(const std::vector<std::int32_t>& frequencies,
                                          std::int32_t rate, double peak) {
  const std::size_t n = static_cast<std::size_t>(rate);
  std::vector<double> cos, sin;
  UnitCircle(n, cos, sin);
  const std::vector<std::int32_t> tones = PlayableTones(frequencies, rate);
  // Schroeder's phases, and a few seeded random sets beside them: the lowest peak wins.
  const std::size_t count = tones.size();
  std::vector<double> best, wave(n);
  double best_peak = 0;
  // The fixed seed gives the same phases on each call, so the wave does not change from one run to
  // the next in the same build.
  std::mt19937 random(20261217);
  std::uniform_real_distribution<double> angle(0, 2 * kPi);
  for (int attempt = 0; attempt < 6; ++attempt) {
    std::vector<double> phase(count);
    for (std::size_t k = 0; k < count; ++k) {
      // Only the first attempt uses the quadratic phases; the other five draw a fresh random angle
      // for each tone.
      phase[k] = attempt == 0 ? -kPi * static_cast<double>(k * k) / static_cast<double>(count)
                              : angle(random);
    }
    std::fill(wave.begin(), wave.end(), 0.0);
    for (std::size_t k = 0; k < count; ++k) {
      const double c = std::cos(phase[k]), s = std::sin(phase[k]);
      const std::size_t step = static_cast<std::size_t>(tones[k]) % n;
      std::size_t index = 0;
      for (std::size_t i = 0; i < n; ++i) {
        // The cosine of a sum, cos(a + b) = cos a cos b - sin a sin b, adds the phase from the
        // table without a trigonometric call per sample.
        wave[i] += cos[index] * c - sin[index] * s;
        index += step;
        // Index and step are both below n, so their sum is below 2n and one subtraction is enough.
        if (index >= n) index -= n;
      }
    }
    double top = 0;
    for (const double v : wave) top = std::max(top, std::fabs(v));
    // The empty test accepts the first attempt whatever its peak, so `best` has n samples even
    // when there are no tones.
    if (best.empty() || top < best_peak) {
      best = wave;
      best_peak = top;
    }
  }
  std::vector<std::int16_t> period(n, 0);
  // With no playable tone the wave is all zeros; returning silence here avoids dividing by a zero
  // peak.
  if (best_peak <= 0) return period;
  // The scale is set by the peak of the sum, not by one tone: a sum peaking at 10 with `peak`
  // 20000 gives each tone an amplitude of 2000. The cap at 32767 keeps the rounded samples within
  // 16 bits.
  const double scale = std::min(peak, 32767.0) / best_peak;
  for (std::size_t i = 0; i < n; ++i) {
    period[i] = static_cast<std::int16_t>(std::lround(best[i] * scale));
  }
  return period;
}

MultitoneRun::MultitoneRun(std::vector<std::int32_t> frequencies, std::int32_t rate, int windows,
                           std::int64_t skip)
    : frequencies_(PlayableTones(frequencies, rate)),
      rate_(rate),
      windows_wanted_(std::max(windows, 1)),
      skip_(skip >= 0 ? skip : rate * 3 / 2) {
  UnitCircle(static_cast<std::size_t>(rate), cos_, sin_);
  left_.assign(frequencies_.size(), 0.0);
  right_.assign(frequencies_.size(), 0.0);
}

// Counts frames let pass, whole windows and the part of the current one. At 48000 Hz with 72000
// skipped and 6 windows the total is 360000; one and a half windows in, 144000 frames give 0.4.
double MultitoneRun::progress() const {
  const double total = static_cast<double>(skip_) + static_cast<double>(windows_wanted_) * rate_;
  const double now = static_cast<double>(std::min(seen_, skip_)) +
                     static_cast<double>(windows_.size()) * rate_ + position_;
  return std::min(1.0, now / total);
}

// Blocks may have any length: the sums and position_ carry over from call to call, and a block may
// span the end of the skip or of a window. Frames arriving after the last wanted window are
// ignored.
void MultitoneRun::Add(meters::SampleBlock block) {
  std::size_t n = 0;
  const std::size_t frames = block.size();
  if (seen_ < skip_) {
    const auto pass = static_cast<std::size_t>(
        std::min<std::int64_t>(skip_ - seen_, static_cast<std::int64_t>(frames)));
    seen_ += static_cast<std::int64_t>(pass);
    n = pass;
  }
  const auto period = static_cast<std::size_t>(rate_);
  while (n < frames && !done()) {
    // Never past the end of the window, so that each window's sums cover exactly one period and
    // the other tones cancel.
    const std::size_t take = std::min(frames - n, period - static_cast<std::size_t>(position_));
    for (std::size_t k = 0; k < frequencies_.size(); ++k) {
      const std::size_t step = static_cast<std::size_t>(frequencies_[k]) % period;
      // The phase is worked out afresh from the position, so it continues exactly across blocks. A
      // 1000 Hz tone at frame 500 with rate 48000 starts at 500000 mod 48000 = 20000.
      std::size_t index = step * static_cast<std::size_t>(position_) % period;
      double lc = 0, ls = 0, rc = 0, rs = 0;
      for (std::size_t j = 0; j < take; ++j) {
        const double c = cos_[index], s = sin_[index];
        const double l = block[n + j].left, r = block[n + j].right;
        lc += l * c;
        ls += l * s;
        rc += r * c;
        rs += r * s;
        index += step;
        if (index >= period) index -= period;
      }
      // The minus sign makes this a Fourier sum with exp(-i w t), so a right input that lags the
      // left gives a ratio of negative phase.
      left_[k] += std::complex<double>(lc, -ls);
      right_[k] += std::complex<double>(rc, -rs);
    }
    for (std::size_t j = 0; j < take; ++j) {
      const meters::StereoFrame& frame = block[n + j];
      // Only frames that enter a window are looked at; full scale during the skip does not count.
      clipped_ = clipped_ || frame.left == 32767 || frame.left == -32768 || frame.right == 32767 ||
                 frame.right == -32768;
    }
    position_ += static_cast<std::int32_t>(take);
    n += take;
    if (static_cast<std::size_t>(position_) == period) {
      Window window;
      // Noise variance of one part of a sum: the squared cosine averages one half over the period.
      // At 48000 Hz it is 24000 / 12 = 2000.
      const double part = static_cast<double>(period) / 2 * kRoundingVariance;
      for (std::size_t k = 0; k < frequencies_.size(); ++k) {
        // A left sum of exactly zero makes the ratio infinite or not a number. It is kept here and
        // refused in Points(), which can name the frequency.
        const std::complex<double> v = right_[k] / left_[k];
        window.ratio.push_back(v);
        // First-order noise of a quotient: the right's own noise plus the left's scaled by |v|
        // squared, both relative to the left's power.
        window.floor.push_back(part * (1 + std::norm(v)) / std::norm(left_[k]));
      }
      windows_.push_back(std::move(window));
      std::fill(left_.begin(), left_.end(), 0.0);
      std::fill(right_.begin(), right_.end(), 0.0);
      position_ = 0;
    }
  }
}

// Works on the windows finished so far, even if fewer than wanted. One clipped sample rejects the
// whole run, because its distortion spreads over many tones.
std::vector<StandardPoint> MultitoneRun::Points() const {
  if (clipped_) {
    throw meters::AppError::WithWindowText(
        "Calibration: an input clipped; turn the volume or the recording level down",
        "Калибровка: перегрузка входа; уменьшите громкость или уровень записи");
  }
  if (windows_.empty()) {
    throw meters::AppError::WithWindowText("Calibration: no whole second was recorded",
                                           "Калибровка: не записано ни одной целой секунды");
  }
  std::vector<StandardPoint> points;
  for (std::size_t k = 0; k < frequencies_.size(); ++k) {
    std::vector<std::complex<double>> ratios;
    double floor = 0;
    for (const Window& w : windows_) {
      ratios.push_back(w.ratio[k]);
      floor += w.floor[k];
    }
    StandardPoint p;
    p.frequency = frequencies_[k];
    const double scatter = ScatterVariance(ratios, p.ratio);
    // The mean of W windows has the summed variance over W squared: six floors of 1e-12 give 6e-12
    // / 36, about 1.7e-13. Windows that happen to agree exactly thus still get a variance above
    // zero.
    p.variance = std::max(scatter, floor / static_cast<double>(windows_.size() * windows_.size()));
    if (!std::isfinite(p.ratio.real()) || !std::isfinite(p.ratio.imag())) {
      throw meters::AppError::WithWindowText("Calibration: no test tone on the left input at " +
                                                 Hz(p.frequency) + "; connect the output",
                                             "Калибровка: на левом входе нет сигнала на " +
                                                 HzRu(p.frequency) +
                                                 "; подключите выход звуковой карты");
    }
    points.push_back(p);
  }
  return points;
}

// The transform and its Hann window belong to one block size, so they are held together and
// replaced together when the size changes.
struct RecordingRun::Spectrum {
  explicit Spectrum(std::size_t size) : fft(size), window(size) {
    for (std::size_t i = 0; i < size; ++i) {
      window[i] =
          0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(i) / static_cast<double>(size));
    }
  }
  meters::RealFft fft;
  std::vector<double> window;
};

RecordingRun::RecordingRun(std::int32_t rate) : rate_(rate) {}
// Defined here, where Spectrum is complete, because destroying the unique_ptr needs the full type.
RecordingRun::~RecordingRun() = default;

// Two stages: the highest bin of a windowed spectrum gives a rough frequency, then repeated sine
// fits to the unwindowed block refine it. Only the left input decides the frequency; the right
// matters just for clipping.
double RecordingRun::BlockFrequency(meters::SampleBlock block, double& amplitude, double& residual,
                                    bool& clipped) {
  const std::size_t size = block.size() & ~std::size_t{1};
  amplitude = 0;
  residual = 0;
  // Too short to find a tone in. The zero frequency makes Add() treat the block as no tone, and
  // `clipped` is left as the caller set it.
  if (size < 64) return 0;
  if (!spectrum_ || spectrum_->fft.size() != size) spectrum_ = std::make_unique<Spectrum>(size);
  meters::RealFft& fft = spectrum_->fft;
  for (std::size_t i = 0; i < size; ++i) fft.time()[i] = block[i].left * spectrum_->window[i];
  fft.Forward();
  // The search leaves out bin 0, the constant offset, and the top bin, so the peak has a neighbour
  // on both sides.
  std::size_t peak = 1;
  for (std::size_t k = 2; k < size / 2; ++k) {
    if (std::norm(fft.spectrum()[k]) > std::norm(fft.spectrum()[peak])) peak = k;
  }
  // The peak between bins from the logarithms of its neighbours, then the frequency whose
  // sine leaves least of the block, searched within a bin of it. (The fitted amplitude is no
  // guide: over a few periods it is largest a little off the tone.)
  const double a = std::log(std::abs(fft.spectrum()[peak - 1]) + 1e-300);
  const double b = std::log(std::abs(fft.spectrum()[peak]) + 1e-300);
  const double c = std::log(std::abs(fft.spectrum()[peak + 1]) + 1e-300);
  const double denominator = a - 2 * b + c;
  // The top of the parabola through the three logarithms: 1, 2 and 1.5 give 0.5 * (-0.5) / (-1.5)
  // = 0.17 bin towards the higher neighbour. A flat or hollow shape, as in a silent block, gives
  // no shift.
  const double shift = denominator < 0 ? std::clamp(0.5 * (a - c) / denominator, -0.5, 0.5) : 0;
  const double bin = static_cast<double>(rate_) / static_cast<double>(size);
  const double coarse = (static_cast<double>(peak) + shift) * bin;
  SineFit left, right;
  const auto explained = [&](double f) {
    fitter_.Fit(block, f, rate_, left, right);
    return -left.residual;
  };
  // The lower end stays at half a bin so that the fit is never asked for a zero or negative
  // frequency when the peak is in the lowest bins.
  double lo = std::max(0.5 * bin, coarse - bin), hi = coarse + bin;
  // Golden section search: after each step one inner point becomes the other inner point of the
  // smaller range, so one new fit per step is enough. Values and frequencies must therefore move
  // together.
  const double golden = (std::sqrt(5.0) - 1) / 2;
  double f1 = hi - golden * (hi - lo), f2 = lo + golden * (hi - lo);
  double e1 = explained(f1), e2 = explained(f2);
  // With 4096 frames at 48000 Hz the range starts 23.4 Hz wide and falls below 1e-4 Hz after 26
  // steps; the count bounds the work for wide bins.
  for (int k = 0; k < 40 && hi - lo > 1e-4; ++k) {
    if (e1 > e2) {
      hi = f2;
      f2 = f1;
      e2 = e1;
      f1 = hi - golden * (hi - lo);
      e1 = explained(f1);
    } else {
      lo = f1;
      f1 = f2;
      e1 = e2;
      f2 = lo + golden * (hi - lo);
      e2 = explained(f2);
    }
  }
  const double f = (lo + hi) / 2;
  // `left` and `right` still hold the last trial's fit, so the block is fitted once more at the
  // frequency returned.
  fitter_.Fit(block, f, rate_, left, right);
  amplitude = std::abs(left.phasor);
  residual = left.residual;
  clipped = left.clipped || right.clipped;
  return f;
}

void RecordingRun::Add(meters::SampleBlock block) {
  if (ended_) return;
  double amplitude = 0, residual = 0;
  bool clipped = false;
  const double f = BlockFrequency(block, amplitude, residual, clipped);
  // A steady tone: one sine explains the block (a block where the tone changes does not, nor
  // one that clips).
  const bool tone = !clipped && f > 0 && amplitude >= 1 && residual < 0.05 * amplitude;
  // A block that is not a steady tone ends the stretch and is itself dropped, so a stretch never
  // reaches across a gap.
  if (!tone) {
    CloseStretch();
    return;
  }
  if (!stretch_.empty()) {
    const Block& first = stretch_.front();
    // Compared with the first block, not the previous one, so a slow drift cannot creep along
    // unnoticed. The tolerance is 0.3 Hz up to 150 Hz and 0.2 % above, 2 Hz at 1000 Hz; the
    // amplitude may differ by a tenth.
    if (std::fabs(f - first.frequency) > std::max(0.3, 2e-3 * first.frequency) ||
        std::fabs(amplitude / first.amplitude - 1) > 0.1) {
      // The current block is not lost: it becomes the first of the new stretch below.
      CloseStretch();
    }
  }
  // The frames are copied because CloseStretch() fits them again. Past the limit, blocks of the
  // same tone are dropped but the stretch stays open, so one long tone does not become several
  // points.
  if (stretch_.size() < static_cast<std::size_t>(kMaxBlocks)) {
    stretch_.push_back(
        {f, amplitude, std::vector<meters::StereoFrame>(block.begin(), block.end())});
  } else {
    stretch_full_ = true;
  }
}

void RecordingRun::CloseStretch() {
  // Two blocks for the tone to settle, and the last, which may hold the start of the next.
  const std::size_t end =
      stretch_full_ ? stretch_.size() : stretch_.size() - std::min<std::size_t>(1, stretch_.size());
  // At least three blocks must remain for the scatter. A stretch of 6 has end = 5 and uses blocks
  // 2, 3 and 4; one of 5 leaves only two and gives no point.
  if (end >= kSettleBlocks + 3) {
    double f = 0;
    for (std::size_t i = kSettleBlocks; i < end; ++i) f += stretch_[i].frequency;
    // All blocks are fitted again at the stretch's mean frequency, so that their ratios belong to
    // one frequency and can be averaged.
    f /= static_cast<double>(end - kSettleBlocks);
    std::vector<std::complex<double>> ratios;
    double floor = 0;
    for (std::size_t i = kSettleBlocks; i < end; ++i) {
      SineFit left, right;
      const auto& frames = stretch_[i].frames;
      fitter_.Fit(meters::SampleBlock(frames.data(), frames.size()), f, rate_, left, right);
      const std::complex<double> v = right.phasor / left.phasor;
      ratios.push_back(v);
      floor += (right.variance + std::norm(v) * left.variance) / std::norm(left.phasor);
    }
    StandardPoint p;
    p.frequency = f;
    const double n = static_cast<double>(ratios.size());
    p.variance = std::max(ScatterVariance(ratios, p.ratio), floor / (n * n));
    // A stretch without a usable ratio is left out and the others still count, unlike the
    // multitone, where one such tone fails the run.
    if (std::isfinite(p.ratio.real()) && std::isfinite(p.ratio.imag())) found_.push_back(p);
  }
  stretch_.clear();
  stretch_full_ = false;
}

// Closes the stretch still open, which no later block would end. After this Add() ignores its
// input.
void RecordingRun::End() {
  if (ended_) return;
  CloseStretch();
  ended_ = true;
}

std::vector<StandardPoint> RecordingRun::Points() const {
  std::vector<StandardPoint> sorted = found_;
  std::sort(sorted.begin(), sorted.end(), [](const StandardPoint& a, const StandardPoint& b) {
    return a.frequency < b.frequency;
  });
  // A frequency met in several stretches is one point, its stretches weighed by their noise.
  std::vector<StandardPoint> points;
  for (std::size_t i = 0; i < sorted.size();) {
    std::size_t j = i;
    double weights = 0, f = 0;
    std::complex<double> v = 0;
    while (j < sorted.size() && sorted[j].frequency <= sorted[i].frequency * (1 + 1e-3)) {
      const double w = 1 / std::max(sorted[j].variance, 1e-30);
      weights += w;
      f += w * sorted[j].frequency;
      v += w * sorted[j].ratio;
      ++j;
    }
    points.push_back({f / weights, v / weights, 1 / weights});
    i = j;
  }
  if (points.empty()) {
    throw meters::AppError::WithWindowText(
        "Calibration: the recording holds no steady tone of at least " +
            std::to_string(kSettleBlocks + 4) + " blocks on the left input",
        "Калибровка: в записи нет ровного тона длиной хотя бы в " +
            std::to_string(kSettleBlocks + 4) + " " +
            std::string(meters::RussianPlural(kSettleBlocks + 4, "блок", "блока", "блоков")) +
            " на левом входе");
  }
  return points;
}

CalibrationStep::CalibrationStep(Standard standard, ReferenceSlot slot,
                                 std::unique_ptr<StandardRun> run, double shunt, std::string card,
                                 std::int32_t rate, double load_ohms, double load_tolerance)
    : standard_(standard),
      slot_(slot),
      run_(std::move(run)),
      shunt_(shunt),
      card_(std::move(card)),
      rate_(rate),
      load_ohms_(load_ohms),
      load_tolerance_(load_tolerance) {}

FrequencyCalibration CalibrationStep::Result(const FrequencyCalibration& calibration,
                                             const Calibration& legacy) const {
  StandardCurve curve;
  curve.points = run_->Points();
  curve.time = meters::IsoLocalTime(std::chrono::system_clock::now());
  curve.card = card_;
  curve.rate = rate_;
  // The other standards as they are, without the one measured now.
  FrequencyCalibration others = calibration;
  others.Curve(slot_, standard_) = {};
  if (standard_ == Standard::kShort) {
    for (const StandardPoint& p : curve.points) {
      const double magnitude = std::abs(p.ratio);
      // Joined leads put the same voltage on both inputs; a card's inputs differ far less
      // than tenfold.
      if (!(magnitude > 0.1 && magnitude < 10)) {
        throw meters::AppError::WithWindowText(
            "Short calibration: the right input hears " + meters::FixedFormat(magnitude, 0, 4) +
                " of the left at " + Hz(p.frequency) + "; join the leads",
            "Калибровка «Замкнуто»: правый вход слышит " + meters::FixedFormat(magnitude, 0, 4) +
                " от левого на " + HzRu(p.frequency) + "; замкните щупы накоротко");
      }
    }
    RefuseAlike(others, legacy, curve.points);
    // What the short implies in the clamps against the older (or ideal) channels: a resistor
    // R there divides the right input's share by 1 + R / shunt.
    const auto held = [&](const StandardPoint& p) {
      const ErrorTerms t = TermsAt(others, legacy, slot_, p.frequency, shunt_, {}, 0);
      return shunt_ * (std::abs(t.short_) / std::abs(p.ratio) - 1);
    };
    const auto noise = [&](const StandardPoint& p) {
      return 5 * shunt_ * std::sqrt(p.variance) / std::abs(p.ratio);
    };
    const StandardPoint* bad = WorstNearOneKilohertz(curve.points, [&](const StandardPoint& p) {
      return held(p) > kShortShare * shunt_ + noise(p);
    });
    if (bad != nullptr) {
      throw meters::AppError::WithWindowText(
          "Short calibration: the clamps hold about " + OhmsText(held(*bad), true) + " at " +
              Hz(bad->frequency) + ", not a short; join the leads",
          "Калибровка «Замкнуто»: в зажимах не перемычка: около " + OhmsText(held(*bad), false) +
              " на " + HzRu(bad->frequency) + "; замкните щупы накоротко");
    }
  } else if (standard_ == Standard::kOpen) {
    others.Curve(slot_, Standard::kLoad) = {};
    Calibration no_open = legacy;
    no_open.conductance = 0;
    no_open.capacitance = 0;
    for (const StandardPoint& p : curve.points) {
      const ErrorTerms t = TermsAt(others, no_open, slot_, p.frequency, shunt_, {}, 0);
      if (std::abs(t.short_ - p.ratio) < 1e-3 * std::abs(t.short_)) {
        throw meters::AppError::WithWindowText(
            "Open calibration: the terminals are joined at " + Hz(p.frequency) + "; part the leads",
            "Калибровка «Разомкнуто»: щупы замкнуты на " + HzRu(p.frequency) + "; разомкните их");
      }
      // What lies across the open clamps, as an admittance through the typed shunt.
      // Beyond the bounds by more than its noise: through the 10 Ohm reference a
      // stray of picofarads is far below the noise at low frequencies.
      const std::complex<double> y = p.ratio / (shunt_ * (t.short_ - p.ratio));
      const double noise = 5 * std::sqrt(p.variance) / std::abs(shunt_ * (t.short_ - p.ratio));
      const double w = 2 * kPi * p.frequency;
      if (!(std::fabs(y.real()) <= kMaxConductance + noise &&
            std::fabs(y.imag()) <= w * kMaxCapacitance + noise)) {
        const std::string pf = meters::FixedFormat(y.imag() / w * 1e12, 0, 1);
        const std::string ns = meters::FixedFormat(y.real() * 1e9, 0, 1);
        const double z = 1 / std::abs(y);
        throw meters::AppError::WithWindowText(
            "Open calibration: the clamps hold about " + OhmsText(z, true) + " at " +
                Hz(p.frequency) + " (" + pf + " pF and " + ns +
                " nS), more than leads show; take the component away",
            "Калибровка «Разомкнуто»: в зажимах около " + OhmsText(z, false) + " на " +
                HzRu(p.frequency) + " (" + pf + " пФ и " + ns +
                " нСм), больше, чем у проводов; уберите компонент из зажимов");
      }
    }
  } else {
    if (!(load_ohms_ > 0 && std::isfinite(load_ohms_))) {
      throw meters::AppError::WithWindowText(
          "Load calibration: the load's value in ohm is needed",
          "Калибровка «Нагрузка»: укажите сопротивление эталонного резистора");
    }
    curve.load_ohms = load_ohms_;
    curve.load_tolerance = load_tolerance_;
    RefuseAlike(others, legacy, curve.points);
    // The load as the other standards read it, near 1 kHz, must be the resistor given.
    const bool own = !others.Curve(slot_, Standard::kOpen).empty() &&
                     !others.Curve(slot_, Standard::kShort).empty();
    const double window =
        std::max(own ? kLoadWindow : kLoadWindowTyped, kLoadTolerances * load_tolerance_);
    const StandardPoint* near =
        WorstNearOneKilohertz(curve.points, [](const StandardPoint&) { return true; });
    const ErrorTerms t = TermsAt(others, legacy, slot_, near->frequency, shunt_, {}, 0);
    std::complex<double> z;
    double noise = 0, rest = 0, scale = 0;
    const bool read = CorrectImpedance(t, near->ratio, 0, z, noise, rest, scale);
    const double ratio = std::abs(z) / load_ohms_;
    const bool fits = slot_ == ReferenceSlot::kNone
                          ? ratio > 1 / kLoadFactorNoReference && ratio < kLoadFactorNoReference
                          : std::fabs(ratio - 1) <= window;
    if (!read || !fits) {
      const std::string given_en = OhmsText(load_ohms_, true, 4);
      const std::string given_ru = OhmsText(load_ohms_, false, 4);
      const std::string held_en = read ? "about " + OhmsText(std::abs(z), true) : "nothing";
      const std::string held_ru = read ? "около " + OhmsText(std::abs(z), false) : "ничего";
      throw meters::AppError::WithWindowText(
          "Load calibration: the clamps hold " + held_en + " at " + Hz(near->frequency) +
              ", not the " + given_en + " given; check the resistor and its value",
          "Калибровка «Нагрузка»: в зажимах " + held_ru + " на " + HzRu(near->frequency) +
              ", а не указанные " + given_ru + "; проверьте резистор и его значение");
    }
  }
  FrequencyCalibration result = calibration;
  result.Curve(slot_, standard_) = std::move(curve);
  if (standard_ == Standard::kLoad) RefuseUnphysical(result, legacy);
  return result;
}

void CalibrationStep::RefuseAlike(const FrequencyCalibration& others, const Calibration& legacy,
                                  const std::vector<StandardPoint>& points) const {
  // Each pair of the three terms at a point, and which of them the step measured.
  struct Pair {
    Standard a, b;
  };
  const Pair pairs[] = {{Standard::kOpen, Standard::kShort},
                        {standard_, Standard::kOpen},
                        {standard_, Standard::kShort}};
  // The pair that reads alike at p, if any.
  const auto alike = [&](const StandardPoint& p, const Pair*& found) {
    const ErrorTerms t = TermsAt(others, legacy, slot_, p.frequency, shunt_, {}, 0);
    const auto term = [&](Standard s, double& variance) {
      variance = s == standard_         ? p.variance
                 : s == Standard::kOpen ? t.open_variance
                                        : t.short_variance;
      return s == standard_ ? p.ratio : s == Standard::kOpen ? t.open : t.short_;
    };
    for (const Pair& pair : pairs) {
      if (pair.a == pair.b || (pair.a != standard_ && standard_ != Standard::kLoad)) continue;
      double va = 0, vb = 0;
      const std::complex<double> a = term(pair.a, va), b = term(pair.b, vb);
      const double scale = std::max({std::abs(t.short_), std::abs(a), std::abs(b)});
      if (std::abs(a - b) <= kApart * scale + 5 * std::sqrt(va + vb)) {
        found = &pair;
        return true;
      }
    }
    return false;
  };
  const Pair* pair = nullptr;
  const StandardPoint* bad =
      WorstNearOneKilohertz(points, [&](const StandardPoint& p) { return alike(p, pair); });
  if (bad == nullptr) return;
  alike(*bad, pair);
  throw meters::AppError::WithWindowText(
      Capitalised(StandardName(standard_)) + " calibration: the " + StandardName(pair->a) +
          " and the " + StandardName(pair->b) + " read alike at " + Hz(bad->frequency) +
          ", and no reading can be told from them; measure each standard in its own state",
      std::string("Калибровка ") + StandardNameRu(standard_) + ": " + StandardNameRu(pair->a) +
          " и " + StandardNameRu(pair->b) + " читаются одинаково на " + HzRu(bad->frequency) +
          ", по ним ничего не измерить; измерьте каждый эталон в своём состоянии");
}

void CalibrationStep::RefuseUnphysical(const FrequencyCalibration& result,
                                       const Calibration& legacy) const {
  const bool reference = slot_ != ReferenceSlot::kNone;
  std::complex<double> z;
  const auto unphysical = [&](const StandardPoint& p) {
    if (!MeasuredShunt(result, legacy, slot_, p.frequency, z)) return false;
    if (!(z.real() > 0)) return true;
    return reference ? std::abs(z - shunt_) > kShuntWindow * shunt_
                     : !(std::abs(z) >= kLeastCardInput && std::abs(z) <= kMostCardInput);
  };
  const std::vector<StandardPoint>& points = result.Curve(slot_, Standard::kLoad).points;
  const StandardPoint* bad = WorstNearOneKilohertz(points, unphysical);
  if (bad == nullptr) return;
  unphysical(*bad);  // its shunt to z
  const auto shunt_text = [&](bool english) {
    return OhmsText(z.real(), english) + (z.imag() < 0 ? " - j" : " + j") +
           OhmsText(std::fabs(z.imag()), english);
  };
  const std::string expected_en =
      reference ? "the reference with the card's input makes about " + OhmsText(shunt_, true)
                : "a card's input lies between 1 kOhm and 10 MOhm";
  const std::string expected_ru =
      reference ? "эталон с входом карты даёт около " + OhmsText(shunt_, false)
                : "вход карты — от 1 кОм до 10 МОм";
  throw meters::AppError::WithWindowText(
      "Load calibration: the open, short and load imply a shunt of " + shunt_text(true) + " at " +
          Hz(bad->frequency) + ", where " + expected_en +
          "; use a plain resistor for the load, or measure the open and the short again",
      "Калибровка «Нагрузка»: разомкнуто, замкнуто и нагрузка дают шунт " + shunt_text(false) +
          " на " + HzRu(bad->frequency) + ", а " + expected_ru +
          "; возьмите для нагрузки обычный резистор или повторите «Разомкнуто» и «Замкнуто»");
}

}  // namespace ommix
