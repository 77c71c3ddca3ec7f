#include "ommix/core/wiring.h"

#include <cmath>
#include <complex>
#include <numbers>

#include "common/quantity.h"
#include "ommix/core/error_network.h"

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
// Joined leads differ from the short they were calibrated with by their contacts'
// resistance, tens of milliohms; what differs from that short by more is a part, however small.
constexpr double kJoinedLeadsOhms = 0.05;
// What open leads and clamps hold across them: a few picofarads. Less than that (or than the
// crosstalk's kOpenRatio) in the clamps is taken for open leads.
constexpr double kOpenLeadsFarads = 10e-12;

// x to one significant digit, rounded up or down, so that a bound stated with it stays true.
double OneDigit(double x, bool up) {
  const double step = std::pow(10.0, std::floor(std::log10(x)));
  const double digits = x / step;
  return (up ? std::ceil(digits - 1e-9) : std::floor(digits + 1e-9)) * step;
}

std::string Ohms(double ohms) {
  meters::QuantityStyle style;
  style.significant = 1;
  return meters::FormatQuantity({ohms, 0, meters::UnitText(meters::Unit::kOhm)}, style);
}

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
  // Whether the channels' own mismatch is known; until then it may be as large as
  // kSwapTolerance, and a short cannot be told from a small part.
  const bool short_known = r.short_measured || gain != 1 || delay != 0;
  const std::complex<double> right = r.right.phasor / channel;
  const double right_variance = r.right.variance / std::norm(channel);
  const double right_noise = kNoiseSigmas * std::sqrt(right_variance);
  if (!(std::abs(right) > right_noise && std::abs(right) >= kOpenRatio * left)) {
    return {WiringFault::kOpen, "Выводы разомкнуты: на правом входе нет сигнала"};
  }
  // The typed shunt, within its tolerance, stands for the card's: the bounds said are true
  // for any shunt within it.
  const double shunt = r.shunt > 0 ? r.shunt : 1000;
  const double tolerance = TypedTolerance(SlotOf(r.mode));
  // What open leads let through: the crosstalk and their few picofarads through the shunt.
  const double open_share =
      kOpenRatio + 2 * std::numbers::pi * r.frequency * kOpenLeadsFarads * shunt * (1 + tolerance);
  // The right input hears g * shunt / (Zx + shunt) of the left, the channels' g within
  // kSwapTolerance of 1 (or measured), so |Zx| lies above `least` for any shunt within its
  // tolerance; none where the noise leaves no bound.
  const double least =
      shunt * (1 - tolerance) * ((1 - kSwapTolerance) / (open_share + right_noise / left) - 1);
  if (std::abs(right) <= open_share * left + right_noise && least > 0) {
    return {WiringFault::kOpen,
            "Выводы разомкнуты (или в зажимах больше " + Ohms(OneDigit(least, false)) + ")"};
  }
  // The difference of the two carries the noise of both.
  const double both_noise = kNoiseSigmas * std::sqrt(r.left.variance + right_variance);
  if (std::abs(right) > left * (1 + kSwapTolerance) + both_noise) {
    return {WiringFault::kSwapped, "Входы перепутаны: правый канал больше левого"};
  }
  // Compared as phasors, so that a small reactance, which barely changes the magnitude,
  // is not taken for a short.
  const double apart = std::abs(right - r.left.phasor);
  if (short_known) {
    if (apart <= left * kJoinedLeadsOhms / shunt + both_noise) {
      return {WiringFault::kShorted, "Выводы замкнуты: правый канал равен левому"};
    }
  } else if (apart <= left * kSwapTolerance + both_noise) {
    // With the channels' g within m = kSwapTolerance of 1 and the divider d = shunt / (Zx +
    // shunt), |g d - 1| <= a gives the part's share |1 - d| = |Zx / (Zx + shunt)| at most
    // (m + a) / (1 - m), and so |Zx| at most share / (1 - share) of the largest shunt.
    const double apart_most = kSwapTolerance + both_noise / left;
    const double share = (kSwapTolerance + apart_most) / (1 - kSwapTolerance);
    if (!(share < 1)) return {WiringFault::kUnknown, "Сигнал слишком слаб, чтобы проверить выводы"};
    const double most = shunt * (1 + tolerance) * share / (1 - share);
    return {WiringFault::kShorted, "Выводы замкнуты (или меньше " + Ohms(OneDigit(most, true)) +
                                       "): откалибруйте «Замкнуто»"};
  }
  return {WiringFault::kNone, "Подключение в порядке"};
}

}  // namespace ommix
