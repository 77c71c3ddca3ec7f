#include "common/audio/jig.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace meters {
namespace {

constexpr double kPi = std::numbers::pi;

}  // namespace

void Jig::SetRate(std::int32_t rate) {
  std::lock_guard lock(mutex_);
  if (rate == rate_) return;
  rate_ = rate;
  heard_ = 0;
  Design();
  history_.assign(fft_->size(), 0);
  filled_ = 0;
  output_.clear();
}

void Jig::Push(const StereoFrame* frames, std::size_t count) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < count; ++i) {
    history_[history_.size() - kBlock + filled_] = frames[i].left;
    if (++filled_ == kBlock) ProcessBlock();
  }
}

void Jig::TakeBack(std::size_t count) {
  std::lock_guard lock(mutex_);
  output_.erase(output_.end() - static_cast<std::ptrdiff_t>(std::min(count, output_.size())),
                output_.end());
}

void Jig::Pull(StereoFrame* out, std::size_t count) {
  std::lock_guard lock(mutex_);
  const std::size_t have = std::min(count, output_.size());
  std::copy_n(output_.begin(), have, out);
  output_.erase(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(have));
  std::fill(out + have, out + count, StereoFrame{0, 0});
  if (have < count) primed_ = false;
}

std::size_t Jig::Available() {
  std::lock_guard lock(mutex_);
  return output_.size();
}

inline double Jig::Taper(double f) const {
  const double nyquist = rate_ / 2.0;
  const double pass = 0.427 * rate_;
  const double half_width = (nyquist - pass) / 2;
  return 0.5 * std::erfc((f - pass - half_width) / (half_width / 4.8));
}

inline std::complex<double> Jig::OneLess(std::complex<double> pole, double w) {
  const double angle = pole.imag() - w;
  const double half = std::sin(angle / 2);
  const double real = std::expm1(pole.real()) * std::cos(angle) - 2 * half * half;
  return -std::complex<double>(real, std::exp(pole.real()) * std::sin(angle));
}

inline std::complex<double> Jig::Recursions(const Input& input, double f) const {
  std::complex<double> sum = 0;
  const double w = 2 * kPi * f / rate_;
  for (const Recursion& r : input.recursions) {
    sum += r.c / OneLess(r.pole, w);
    if (r.pair) sum += std::conj(r.c) / OneLess(std::conj(r.pole), w);
  }
  return sum;
}

template <typename Target>
std::vector<double> Jig::ImpulseResponse(const Target& target) const {
  std::vector<double> h;
  for (std::size_t n = std::size_t{1} << 15;; n *= 2) {
    RealFft grid(n);
    for (std::size_t k = 0; k <= n / 2; ++k) {
      grid.spectrum()[k] = target(static_cast<double>(k) * rate_ / static_cast<double>(n));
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
  h.resize(length);
  return h;
}

inline void Jig::Design() {
  const double period = 1.0 / rate_;
  const auto slow = [&](std::complex<double> p) {
    const double decay = -p.real() * period;  // per frame
    return decay > 0 && decay < 1 / kSlow && std::fabs(p.imag()) < 2 * kPi * 0.35 * rate_;
  };
  std::size_t size = 2 * kBlock;
  for (int i = 0; i < 2; ++i) {
    Input& input = inputs_[i];
    input = Input{};
    input.filtered = i == 1 || !circuit_.LeftIsDirect();
    if (!input.filtered) continue;
    if (!circuit_.plain()) {
      if (const auto poles = circuit_.Poles(i, slow)) {
        for (const JigCircuit::Pole& p : *poles) {
          const std::complex<double> z = std::exp(p.at * period);
          // A pole that a zero cancels, or one too slow for its decay to survive rounding, is
          // left to the FIR, where it is negligible.
          if (std::abs(p.residue / p.at) < 1e-13 || std::abs(z) >= 1) continue;
          input.recursions.push_back({p.at * period, z, p.residue * period, p.at.imag() != 0, 0.0});
        }
      }
    }
    const auto delay = [&](double f) { return std::polar(1.0, -2 * kPi * f * kDelay / rate_); };
    if (circuit_.plain()) {
      input.taps =
          ImpulseResponse([&](double f) { return circuit_.Heard(i, f) * Taper(f) * delay(f); });
    } else {
      input.taps = ImpulseResponse([&](double f) {
        return (circuit_.Heard(i, f) * Taper(f) - Recursions(input, f)) * delay(f);
      });
    }
    while (size < input.taps.size() + kBlock && size < kMaxFilter) size *= 2;
  }
  fft_ = std::make_unique<RealFft>(size);
  for (Input& input : inputs_) {
    if (!input.filtered) continue;
    const std::size_t length = std::min(input.taps.size(), size - kBlock);  // beyond: cut
    std::fill_n(fft_->time(), size, 0.0);
    std::copy_n(input.taps.begin(), length, fft_->time());
    fft_->Forward();
    input.response.assign(fft_->spectrum(), fft_->spectrum() + size / 2 + 1);
    input.taps = {};
    input.block.assign(kBlock, 0.0);
  }
  spectrum_.assign(size / 2 + 1, 0.0);
}

inline void Jig::ProcessBlock() {
  const std::size_t size = history_.size();
  std::copy(history_.begin(), history_.end(), fft_->time());
  fft_->Forward();
  const bool both = inputs_[0].filtered && inputs_[1].filtered;
  if (both) std::copy_n(fft_->spectrum(), spectrum_.size(), spectrum_.begin());
  for (int i = 0; i < 2; ++i) {
    Input& input = inputs_[i];
    if (!input.filtered) continue;
    if (both && i == 1) std::copy(spectrum_.begin(), spectrum_.end(), fft_->spectrum());
    for (std::size_t k = 0; k < input.response.size(); ++k) {
      fft_->spectrum()[k] *= input.response[k];
    }
    fft_->Inverse();
    for (std::size_t j = 0; j < kBlock; ++j) {
      input.block[j] = fft_->time()[size - kBlock + j] / static_cast<double>(size);
    }
  }
  if (!primed_ && real_time_) {  // playback (re)starts: keep a margin against the clocks' jitter
    output_.insert(output_.end(), kCushion, StereoFrame{0, 0});
  }
  primed_ = true;
  for (std::size_t j = 0; j < kBlock; ++j) {
    const double played = history_[size - kBlock + j - kDelay];
    const double left = Hears(inputs_[0], j, played);
    const double right = Hears(inputs_[1], j, played);
    const double hum = Hum();
    ++heard_;
    const std::int16_t heard_left = ToSample(left + hum_[0] * hum + Noise());
    const std::int16_t heard_right = ToSample(right + hum_[1] * hum + Noise());
    output_.push_back(swap_ ? StereoFrame{heard_right, heard_left}
                            : StereoFrame{heard_left, heard_right});
  }
  std::copy(history_.begin() + kBlock, history_.end(), history_.begin());
  filled_ = 0;
  if (real_time_ && output_.size() > 4 * kBlock + kCushion) {  // nobody records: keep the latest
    output_.erase(output_.begin(), output_.end() - static_cast<std::ptrdiff_t>(2 * kBlock));
  }
}

inline double Jig::Hears(Input& input, std::size_t j, double played) {
  if (!input.filtered) return played;
  double value = input.block[j];
  for (Recursion& r : input.recursions) {
    r.state = r.z * r.state + r.c * played;
    value += r.pair ? 2 * r.state.real() : r.state.real();
  }
  return value;
}

inline double Jig::Hum() const {
  if (hum_[0] == 0 && hum_[1] == 0) return 0;
  const double cycles = std::fmod(static_cast<double>(heard_) * hum_frequency_, rate_) / rate_;
  double sum = 0;
  for (int k = 0; k < 4; ++k) {
    if (hum_harmonics_[k] != 0) {
      sum += hum_harmonics_[k] * std::sin(2 * kPi * std::fmod((2 * k + 1) * cycles, 1.0));
    }
  }
  return sum;
}

}  // namespace meters
