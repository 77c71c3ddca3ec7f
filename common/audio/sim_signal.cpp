// The frequency meter's simulated test signal, SimSignal (declared in sim_devices.h): two tones
// of any wave on a card's clock that may run fast and drift.
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "common/audio/sim_devices.h"
#include "common/audio/sim_settings.h"

namespace meters {
namespace {

constexpr double kPi = std::numbers::pi;

}  // namespace

// The card's clock runs fast by `ppm` (plus `drift` ppm per minute), so frame n is recorded
// at the true time t(n) = n / (rate (1 + ppm 1e-6)) - k (n / rate)^2 / 2, k the drift per
// second; a tone of f Hz is at f t(n) cycles then. The whole cycles are dropped before any
// rounding, so the phase keeps double precision however long the run.
SimSignal::SimSignal(const std::string& keys) {
  const SimSettings s = ParseSettings(keys);
  tones_ = {{{s.Get("f1", 1000), s.Get("a1", 10000)},
             {s.Get("f2", 440), s.Get("a2", 10000), s.Get("ph2", 0) / 360}}};
  noise_ = s.Get("noise", 0);
  ppm_ = s.Get("ppm", 0);
  drift_ = s.Get("drift", 0) * 1e-6 / 60;
  h2_ = s.Get("h2", 0);
  h3_ = s.Get("h3", 0);
  h5_ = s.Get("h5", 0);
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
    start[c] = (whole - std::floor(whole)) + std::fma(n, step[c], -whole) + tones_[c].phase;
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
  if (h5_ != 0) v += h5_ * std::sin(10 * kPi * c);
  return v;
}

double SimSignal::Noise() {
  return noise_ > 0 ? gauss_(random_) * noise_ : 0;
}

}  // namespace meters
