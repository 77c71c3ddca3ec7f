#include "common/audio/sim_devices.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <complex>
#include <deque>
#include <mutex>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/audio/fft.h"
#include "common/audio/pacer.h"
#include "common/error.h"
#include "common/parse.h"

namespace meters {
namespace {

constexpr double kPi = std::numbers::pi;

// The checked ranges keep every sample finite; a value that is not a number would still be
// silence rather than an undefined conversion.
std::int16_t ToSample(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<std::int16_t>(std::clamp(std::nearbyint(value), -32768.0, 32767.0));
}

// The range each key accepts, in its unit. Zero input resistance shorts the right input and
// leaves no circuit to measure; the other limits keep the circuit's arithmetic finite.
struct KeyRange {
  const char* key;
  double low;
  double high;
  const char* range;  // as the operator would type it
};
// clang-format off
constexpr KeyRange kRanges[] = {
    {"r", 0, 1e9, "0 to 1000M"},    {"c", 0, 1, "0 to 1"},         {"l", 0, 1e3, "0 to 1k"},
    {"rl", 0, 1e9, "0 to 1000M"},   {"ref", 0, 1e9, "0 to 1000M"}, {"rin", 1, 1e9, "1 to 1000M"},
    {"noise", 0, 1e5, "0 to 100k"}, {"f1", 0, 1e6, "0 to 1M"},     {"f2", 0, 1e6, "0 to 1M"},
    {"a1", 0, 1e6, "0 to 1M"},      {"a2", 0, 1e6, "0 to 1M"},
    {"gain2", 0, 10, "0 to 10"},    {"delay2", -1e-3, 1e-3, "-1m to 1m"},
    {"cpar", 0, 1e-6, "0 to 1u"},   {"swap", 0, 1, "0 or 1"},
};
// clang-format on
// The signal source's own keys.
constexpr KeyRange kSignalRanges[] = {
    {"ppm", -1e4, 1e4, "-10k to 10k"},
    {"drift", -1e3, 1e3, "-1k to 1k"},
    {"h2", 0, 1, "0 to 1"},
    {"h3", 0, 1, "0 to 1"},
    {"duty", 0, 1, "0 to 1"},
};

// Keys that make a "sim:" card the frequency meter's signal source.
constexpr const char* kSignalKeys[] = {"f1", "f2", "a1", "a2", "ppm", "drift", "h2", "h3", "duty"};

constexpr const char* kSuffixText = "p n u m k M (case matters)";

struct SimSettings {
  std::map<std::string, double> numbers;
  std::string wave = "sine";
  bool wave_given = false;

  double Get(const std::string& key, double fallback) const {
    const auto it = numbers.find(key);
    return it == numbers.end() ? fallback : it->second;
  }
  bool Has(const std::string& key) const { return numbers.count(key) != 0; }
};

SimSettings ParseSettings(const std::string& keys) {
  static const std::map<char, double> kSuffixes = {{'p', 1e-12}, {'n', 1e-9}, {'u', 1e-6},
                                                   {'m', 1e-3},  {'k', 1e3},  {'M', 1e6}};
  SimSettings settings;
  std::size_t pos = 0;
  while (pos < keys.size()) {
    std::size_t end = keys.find(',', pos);
    if (end == std::string::npos) end = keys.size();
    const std::string item = keys.substr(pos, end - pos);
    pos = end + 1;
    if (item.empty()) continue;
    const std::size_t eq = item.find('=');
    if (eq == std::string::npos) throw AppError("sim: '" + item + "' is not KEY=VALUE");
    const std::string key = item.substr(0, eq);
    std::string value = item.substr(eq + 1);
    if (key == "wave") {
      if (value != "sine" && value != "square" && value != "triangle" && value != "pulse") {
        throw AppError("sim: wave must be sine, square, triangle or pulse, not '" + value + "'");
      }
      settings.wave = value;
      settings.wave_given = true;
      continue;
    }
    const auto is_key = [&](const KeyRange& r) { return key == r.key; };
    auto range = std::find_if(std::begin(kRanges), std::end(kRanges), is_key);
    if (range == std::end(kRanges)) {
      range = std::find_if(std::begin(kSignalRanges), std::end(kSignalRanges), is_key);
      if (range == std::end(kSignalRanges)) throw AppError("sim: unknown key '" + key + "'");
    }
    double scale = 1;
    if (!value.empty() && kSuffixes.count(value.back()) != 0) {
      scale = kSuffixes.at(value.back());
      value.pop_back();
    } else if (!value.empty() && std::isalpha(static_cast<unsigned char>(value.back())) != 0 &&
               ParseRealChecked(std::string_view(value).substr(0, value.size() - 1)).well_formed) {
      throw AppError("sim: '" + item + "': '" + value.back() +
                     "' is not a suffix; the suffixes are " + kSuffixText);
    }
    const RealParse parsed = ParseRealChecked(value);
    if (!parsed.well_formed) {
      throw AppError("sim: '" + item + "' needs a number, optionally with a suffix " + kSuffixText);
    }
    const double number = parsed.value * scale;
    const bool whole = key != "swap" || number == 0 || number == 1;  // a switch, on or off
    if (!(number >= range->low && number <= range->high) || !whole) {
      throw AppError("sim: '" + item + "' is out of range; " + key + " takes " + range->range);
    }
    settings.numbers[key] = number;
  }
  return settings;
}

// The jig's circuit. The right input hears the left output through the divider
// H = Zs / (Zx + Zs), where Zx is the component (r, l and c in series, cpar across them) and Zs
// the shunt, then through the right input's own gain2 and delay2. The filter is designed once
// per rate on a fine frequency grid, so that a sine anywhere up to 0.427 of the rate (20.5 kHz
// at 48 kHz) comes out as the analytic circuit gives it; above that its response fades
// smoothly to nothing at half the rate, where a sampled filter has to be real. It is applied
// block by block with overlap-save convolution, long enough for the whole impulse response.
// Both channels come out kDelay frames late; with swap the inputs are crossed.
class Jig {
 public:
  explicit Jig(const SimSettings& s, bool real_time = true)
      : r_(s.Get("r", 0) + s.Get("rl", 0)),
        c_(s.Get("c", 0)),
        l_(s.Get("l", 0)),
        cpar_(s.Get("cpar", 0)),
        gain2_(s.Get("gain2", 1)),
        delay2_(s.Get("delay2", 0)),
        noise_(s.Get("noise", 0)),
        swap_(s.Get("swap", 0) != 0),
        real_time_(real_time) {
    const double ref = s.Get("ref", 1000);
    const double rin = s.Get("rin", 47000);
    shunt_ = ref > 0 ? ref * rin / (ref + rin) : rin;
  }

  void SetRate(std::int32_t rate) {
    std::lock_guard lock(mutex_);
    if (rate == rate_) return;
    rate_ = rate;
    Design();
    history_.assign(fft_->size(), 0);
    filled_ = 0;
    output_.clear();
  }

  // The frames that the output plays, as they are played.
  void Push(const StereoFrame* frames, std::size_t count) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < count; ++i) {
      history_[history_.size() - kBlock + filled_] = frames[i].left;
      if (++filled_ == kBlock) ProcessBlock();
    }
  }

  // Removes the last `count` frames handed on, which were never played.
  void TakeBack(std::size_t count) {
    std::lock_guard lock(mutex_);
    output_.erase(output_.end() - static_cast<std::ptrdiff_t>(std::min(count, output_.size())),
                  output_.end());
  }

  // What the inputs record; silence where nothing has been played.
  void Pull(StereoFrame* out, std::size_t count) {
    std::lock_guard lock(mutex_);
    const std::size_t have = std::min(count, output_.size());
    std::copy_n(output_.begin(), have, out);
    output_.erase(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(have));
    std::fill(out + have, out + count, StereoFrame{0, 0});
    if (have < count) primed_ = false;
  }

  std::size_t Available() {
    std::lock_guard lock(mutex_);
    return output_.size();
  }

 private:
  static constexpr std::size_t kBlock = 4096;     // new frames per block
  static constexpr int kDelay = kJigDelayFrames;  // room for the filter's lead-in
  static constexpr std::size_t kCushion = 1024;   // against the two threads' jitter
  static constexpr std::size_t kMaxDesign = std::size_t{1} << 21;
  static constexpr std::size_t kMaxFilter = std::size_t{1} << 20;
  static constexpr double kNegligible = 1e-10;  // of the impulse response, full scale 1

  // The circuit's analytic response at f Hz, with the right input's gain and delay.
  std::complex<double> Response(double f) const {
    const double w = 2 * kPi * f;
    std::complex<double> zx(r_, w * l_);
    if (c_ > 0) {
      if (w == 0) return 0;  // the capacitor blocks a constant voltage
      zx += std::complex<double>(0, -1 / (w * c_));
    }
    if (cpar_ > 0) zx /= 1.0 + std::complex<double>(0, w * cpar_) * zx;
    return gain2_ * shunt_ / (zx + shunt_) * std::polar(1.0, -w * delay2_);
  }

  // 1 up to 0.427 of the rate, falling as a Gaussian edge to 1e-11 at half the rate, so that
  // the impulse response dies out within a few hundred frames either side.
  double Taper(double f) const {
    const double nyquist = rate_ / 2.0;
    const double pass = 0.427 * rate_;
    const double half_width = (nyquist - pass) / 2;
    return 0.5 * std::erfc((f - pass - half_width) / (half_width / 4.8));
  }

  // The impulse response from the response on a frequency grid fine enough that it has died
  // out in the grid's second half, then its transform at the length of the convolution.
  void Design() {
    std::vector<double> h;
    for (std::size_t n = std::size_t{1} << 15;; n *= 2) {
      RealFft grid(n);
      for (std::size_t k = 0; k <= n / 2; ++k) {
        const double f = static_cast<double>(k) * rate_ / static_cast<double>(n);
        grid.spectrum()[k] =
            Response(f) * Taper(f) * std::polar(1.0, -2 * kPi * f * kDelay / rate_);
      }
      grid.spectrum()[n / 2] = grid.spectrum()[n / 2].real();
      grid.Inverse();
      double tail = 0;
      for (std::size_t i = n / 2; i < n; ++i) tail = std::max(tail, std::fabs(grid.time()[i]));
      if (tail / static_cast<double>(n) < kNegligible || n == kMaxDesign) {
        h.assign(grid.time(), grid.time() + n / 2);
        for (double& v : h) v /= static_cast<double>(n);
        break;
      }
    }
    std::size_t length = kDelay + 1;
    for (std::size_t i = length; i < h.size(); ++i) {
      if (std::fabs(h[i]) >= kNegligible) length = i + 1;
    }
    std::size_t size = 2 * kBlock;
    while (size < length + kBlock && size < kMaxFilter) size *= 2;
    length = std::min(length, size - kBlock);  // beyond the longest filter: cut
    fft_ = std::make_unique<RealFft>(size);
    std::fill_n(fft_->time(), size, 0.0);
    std::copy_n(h.begin(), length, fft_->time());
    fft_->Forward();
    response_.assign(fft_->spectrum(), fft_->spectrum() + size / 2 + 1);
  }

  void ProcessBlock() {
    const std::size_t size = history_.size();
    std::copy(history_.begin(), history_.end(), fft_->time());
    fft_->Forward();
    for (std::size_t k = 0; k < response_.size(); ++k) fft_->spectrum()[k] *= response_[k];
    fft_->Inverse();
    if (!primed_ && real_time_) {  // playback (re)starts: keep a margin against the clocks' jitter
      output_.insert(output_.end(), kCushion, StereoFrame{0, 0});
    }
    primed_ = true;
    for (std::size_t j = 0; j < kBlock; ++j) {
      const std::size_t at = size - kBlock + j;
      const double left = history_[at - kDelay];
      const double right = fft_->time()[at] / static_cast<double>(size);
      const std::int16_t heard_left = ToSample(left + Noise());
      const std::int16_t heard_right = ToSample(right + Noise());
      output_.push_back(swap_ ? StereoFrame{heard_right, heard_left}
                              : StereoFrame{heard_left, heard_right});
    }
    std::copy(history_.begin() + kBlock, history_.end(), history_.begin());
    filled_ = 0;
    if (real_time_ && output_.size() > 4 * kBlock + kCushion) {  // nobody records: keep the latest
      output_.erase(output_.begin(), output_.end() - static_cast<std::ptrdiff_t>(2 * kBlock));
    }
  }

  double Noise() { return noise_ > 0 ? gauss_(random_) * noise_ : 0; }

  const double r_;
  const double c_;
  const double l_;
  const double cpar_;
  const double gain2_;
  const double delay2_;
  const double noise_;
  const bool swap_;  // the inputs crossed
  const bool real_time_;
  double shunt_ = 0;
  std::mutex mutex_;
  std::int32_t rate_ = 0;
  std::unique_ptr<RealFft> fft_;
  std::vector<std::complex<double>> response_;  // of the filter, at the convolution's length
  std::vector<double> history_;
  std::size_t filled_ = 0;
  std::deque<StereoFrame> output_;
  bool primed_ = false;
  std::mt19937 random_{12345};
  std::normal_distribution<double> gauss_{0, 1};
};

// A simulated card, like a real one, refuses a rate that no card plausibly works at; the
// error, or none.
std::optional<AppError> RefusedRate(std::int32_t rate) {
  if (rate >= kLowestCardRate && rate <= kHighestCardRate) return std::nullopt;
  return AppError::WithWindowText(
      "the simulated sound card does not work at " + std::to_string(rate) + " Hz; it takes " +
          std::to_string(kLowestCardRate) + " to " + std::to_string(kHighestCardRate) + " Hz",
      "Звуковая карта не поддерживает частоту дискретизации " + std::to_string(rate) + " Гц",
      AppError::Kind::kRateRefused);
}

class JigSource : public FrameSource {
 public:
  explicit JigSource(std::shared_ptr<Jig> jig) : jig_(std::move(jig)) {}
  bool Open(std::int32_t rate) override {
    error_ = RefusedRate(rate);
    if (error_) return false;
    jig_->SetRate(rate);
    pacer_.Start(rate);
    return true;
  }
  std::size_t Read(StereoFrame* out, std::size_t frames) override {
    if (!pacer_.Advance(frames)) return 0;
    jig_->Pull(out, frames);
    return frames;
  }
  void Interrupt() override { pacer_.Interrupt(); }
  void Close() override {}
  std::optional<AppError> Error() const override { return error_; }

 private:
  std::shared_ptr<Jig> jig_;
  Pacer pacer_;
  std::optional<AppError> error_;
};

class JigSink : public FrameSink {
 public:
  explicit JigSink(std::shared_ptr<Jig> jig) : jig_(std::move(jig)) {}
  bool Exists() override { return true; }
  bool Open(std::int32_t rate) override {
    error_ = RefusedRate(rate);
    if (error_) return false;
    jig_->SetRate(rate);
    pacer_.Start(rate);
    return true;
  }
  // The whole buffer goes into the circuit when it starts to play, so that the inputs hear
  // it as it plays; what a reset cuts off is taken back.
  void Play(const StereoFrame* frames, std::size_t count,
            const std::function<bool()>& abort) override {
    jig_->Push(frames, count);
    constexpr std::size_t kSlice = 256;
    std::size_t done = 0;
    for (; done < count && !abort(); done += kSlice) pacer_.Advance(std::min(kSlice, count - done));
    if (done < count) jig_->TakeBack(count - done);
  }
  void Interrupt() override { pacer_.Interrupt(); }
  void Close() override {}
  std::optional<AppError> Error() const override { return error_; }

 private:
  std::shared_ptr<Jig> jig_;
  Pacer pacer_;
  std::optional<AppError> error_;
};

// A sink that plays nothing, in real time.
class SilentSink : public FrameSink {
 public:
  bool Exists() override { return true; }
  bool Open(std::int32_t rate) override {
    error_ = RefusedRate(rate);
    if (error_) return false;
    pacer_.Start(rate);
    return true;
  }
  void Play(const StereoFrame*, std::size_t count, const std::function<bool()>& abort) override {
    constexpr std::size_t kSlice = 256;
    for (std::size_t done = 0; done < count && !abort(); done += kSlice) {
      pacer_.Advance(std::min(kSlice, count - done));
    }
  }
  void Interrupt() override { pacer_.Interrupt(); }
  void Close() override {}
  std::optional<AppError> Error() const override { return error_; }

 private:
  Pacer pacer_;
  std::optional<AppError> error_;
};

// Two independent test signals for the frequency meter, paced in real time.
class SignalSource : public FrameSource {
 public:
  explicit SignalSource(const std::string& keys) : signal_(keys) {}

  bool Open(std::int32_t rate) override {
    error_ = RefusedRate(rate);
    if (error_) return false;
    signal_.Start(rate);
    pacer_.Start(rate);
    return true;
  }
  std::size_t Read(StereoFrame* out, std::size_t frames) override {
    if (!pacer_.Advance(frames)) return 0;
    signal_.Fill(out, frames);
    return frames;
  }
  void Interrupt() override { pacer_.Interrupt(); }
  void Close() override {}
  std::optional<AppError> Error() const override { return error_; }

 private:
  SimSignal signal_;
  Pacer pacer_;
  std::optional<AppError> error_;
};

}  // namespace

// The card's clock runs fast by `ppm` (plus `drift` ppm per minute), so frame n is recorded
// at the true time t(n) = n / (rate (1 + ppm 1e-6)) - k (n / rate)^2 / 2, k the drift per
// second; a tone of f Hz is at f t(n) cycles then. The whole cycles are dropped before any
// rounding, so the phase keeps double precision however long the run.
SimSignal::SimSignal(const std::string& keys) {
  const SimSettings s = ParseSettings(keys);
  tones_ = {{{s.Get("f1", 1000), s.Get("a1", 10000)}, {s.Get("f2", 440), s.Get("a2", 10000)}}};
  noise_ = s.Get("noise", 0);
  ppm_ = s.Get("ppm", 0);
  drift_ = s.Get("drift", 0) * 1e-6 / 60;
  h2_ = s.Get("h2", 0);
  h3_ = s.Get("h3", 0);
  duty_ = s.Get("duty", 0.1);
  wave_ = s.wave == "square"     ? Shape::kSquare
          : s.wave == "triangle" ? Shape::kTriangle
          : s.wave == "pulse"    ? Shape::kPulse
                                 : Shape::kSine;
}

void SimSignal::Start(std::int32_t rate, std::uint64_t first_frame) {
  rate_ = rate;
  frame_ = first_frame;
}

void SimSignal::Fill(StereoFrame* out, std::size_t frames) {
  std::array<double, 2> start{};
  std::array<double, 2> step{};
  const auto n = static_cast<double>(frame_);  // exact below 2^53 frames
  for (std::size_t c = 0; c < 2; ++c) {
    step[c] = tones_[c].frequency / (rate_ * (1 + ppm_ * 1e-6));  // cycles per frame
    const double whole = n * step[c];
    start[c] = (whole - std::floor(whole)) + std::fma(n, step[c], -whole);
  }
  for (std::size_t i = 0; i < frames; ++i, ++frame_) {
    const double t = static_cast<double>(frame_) / rate_;
    std::array<double, 2> value{};
    for (std::size_t c = 0; c < 2; ++c) {
      double cycles = start[c] + static_cast<double>(i) * step[c];
      if (drift_ != 0) cycles -= tones_[c].frequency * drift_ * t * t / 2;
      value[c] = Wave(cycles - std::floor(cycles)) * tones_[c].amplitude + Noise();
    }
    out[i] = {ToSample(value[0]), ToSample(value[1])};
  }
}

double SimSignal::Wave(double c) const {
  double v = 0;
  switch (wave_) {
    case Shape::kSine:
      v = std::sin(2 * kPi * c);
      break;
    case Shape::kSquare:
      v = c < 0.5 ? 1 : -1;
      break;
    case Shape::kTriangle:
      v = c < 0.25 ? 4 * c : c < 0.75 ? 2 - 4 * c : 4 * c - 4;
      break;
    case Shape::kPulse:
      v = c < duty_ ? 1 : -1;
      break;
  }
  if (h2_ != 0) v += h2_ * std::sin(4 * kPi * c);
  if (h3_ != 0) v += h3_ * std::sin(6 * kPi * c);
  return v;
}

double SimSignal::Noise() {
  return noise_ > 0 ? gauss_(random_) * noise_ : 0;
}

std::map<std::string, double> ParseSimSettings(const std::string& keys) {
  return ParseSettings(keys).numbers;
}

SimCard MakeSimCard(const std::string& keys) {
  const SimSettings settings = ParseSettings(keys);
  const bool signal =
      settings.wave_given || std::any_of(std::begin(kSignalKeys), std::end(kSignalKeys),
                                         [&](const char* key) { return settings.Has(key); });
  if (signal) return {std::make_unique<SignalSource>(keys), std::make_unique<SilentSink>()};
  auto jig = std::make_shared<Jig>(settings);
  return {std::make_unique<JigSource>(jig), std::make_unique<JigSink>(jig)};
}

std::vector<StereoFrame> RunJig(const std::string& keys, std::int32_t rate,
                                const std::vector<StereoFrame>& played) {
  Jig jig(ParseSettings(keys), false);
  jig.SetRate(rate);
  jig.Push(played.data(), played.size());
  std::vector<StereoFrame> recorded(jig.Available());
  jig.Pull(recorded.data(), recorded.size());
  return recorded;
}

std::unique_ptr<FrameSink> MakeSilentSink() {
  return std::make_unique<SilentSink>();
}

}  // namespace meters
