#include "ommix/core/wiring.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace ommix {
namespace {

// How far a sine must stand above the fit's noise to count: the magnitude of a phasor of pure
// noise, each part with standard deviation s, exceeds 5 s in about 4 blocks of a million.
constexpr double kNoiseSigmas = 5;
// Below this amplitude, sample units, a sine counts as none even in a noiseless recording
// (-70 dBFS, about ten counts: no card's generator output is that quiet when connected).
constexpr double kLeftFloor = 32768 * 3.1622776601683794e-4;
// Below this part of the left, the right input hears nothing the meter could read (-80 dB: a
// megohm through the 1 kOhm reference still lets through 1e-3), which leaves room for a
// card's crosstalk between its inputs.
constexpr double kOpenRatio = 1e-4;
// A card's two inputs differ by a percent or two before the short calibration corrects them;
// the right input must exceed the left by more than that to be taken as swapped.
constexpr double kSwapTolerance = 0.03;
// Equal within this part of the left, beyond the noise, is a short: nothing the meter can
// measure lies between the terminals.
constexpr double kShortTolerance = 1e-3;

}  // namespace

WiringCheck CheckWiring(const PreciseReading& r, const Calibration& calibration) {
  if (!r.settled) return {};
  if (r.left.clipped || r.right.clipped || r.left_clipped || r.right_clipped) {
    return {WiringFault::kClipped, "Перегрузка входа: уменьшите громкость или уровень записи"};
  }
  const double left = std::abs(r.left.phasor);
  const double left_noise = kNoiseSigmas * std::sqrt(r.left.variance);
  if (!(left > left_noise && left >= kLeftFloor)) {
    return {WiringFault::kNoSignal,
            "Нет сигнала на левом входе: выход не подключён или звук выключен"};
  }
  // The right input as the left would hear it: the card's channels taken off, as the short
  // calibration across frequency found them, or by the older gain and delay.
  const double gain =
      calibration.gain > 0 && std::isfinite(calibration.gain) ? calibration.gain : 1;
  const double delay = std::isfinite(calibration.delay) ? calibration.delay : 0;
  const bool measured = std::abs(r.short_ratio) > 0.1 && std::abs(r.short_ratio) < 10;
  const std::complex<double> channel =
      measured ? r.short_ratio
               : gain * std::polar(1.0, -2 * std::numbers::pi * r.frequency * delay);
  const std::complex<double> right = r.right.phasor / channel;
  const double right_variance = r.right.variance / std::norm(channel);
  const double right_noise = kNoiseSigmas * std::sqrt(right_variance);
  if (!(std::abs(right) > right_noise && std::abs(right) >= kOpenRatio * left)) {
    return {WiringFault::kOpen, "Выводы разомкнуты: на правом входе нет сигнала"};
  }
  // The difference of the two carries the noise of both.
  const double both_noise = kNoiseSigmas * std::sqrt(r.left.variance + right_variance);
  if (std::abs(right) > left * (1 + kSwapTolerance) + both_noise) {
    return {WiringFault::kSwapped, "Входы перепутаны: правый канал больше левого"};
  }
  // Compared as phasors, so that a small reactance, which barely changes the magnitude,
  // is not taken for a short.
  if (std::abs(right - r.left.phasor) <= left * kShortTolerance + both_noise) {
    return {WiringFault::kShorted, "Выводы замкнуты: правый канал равен левому"};
  }
  return {WiringFault::kNone, "Подключение в порядке"};
}

}  // namespace ommix
