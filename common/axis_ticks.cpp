#include "common/axis_ticks.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/quantity.h"

namespace meters {
namespace {

// Decimals that write a multiple of `step` (1, 2 or 5 times a power of ten) exactly.
int DecimalsOf(double step) {
  return std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
}

// The smallest step of 1, 2 or 5 times a power of ten that is not below `rough`.
double RoundStep(double rough) {
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double factor : {1.0, 2.0, 5.0}) {
    if (factor * power >= rough * (1 - 1e-9)) return factor * power;
  }
  return 10 * power;
}

// The next step of 1, 2 or 5 times a power of ten above `step`.
double NextStep(double step) {
  return RoundStep(step * 1.5);
}

std::string Bare(double value, int decimals, std::string_view unit) {
  return FormatQuantity({value, 0, unit}, {.prefix = false, .decimals = decimals, .window = true});
}

}  // namespace

AxisLayout LinearAxis(double low, double high, const LinearAxisOptions& options) {
  AxisLayout axis;
  if (!std::isfinite(low) || !std::isfinite(high)) return axis;
  if (low > high) std::swap(low, high);
  const double middle = low / 2 + high / 2;
  double least = options.least_span;
  if (high - low == 0 && least <= 0) least = middle == 0 ? 2 : std::fabs(middle) * 2e-3;
  // Below a billionth of the value the steps would not be written apart.
  least = std::max(least, std::fabs(middle) * 1e-9);
  if (high - low < least) {
    low = middle - least / 2;
    high = middle + least / 2;
  }
  if (!std::isfinite(high - low)) return axis;
  if (options.widen) {
    // Room for a marker at either end.
    const double margin = (high - low) * 0.02;
    low -= margin;
    high += margin;
  }
  // Widened about 0, a range holds 0 and a tick on either side of it.
  const int most = std::max(options.most_ticks, options.widen && low < 0 && high > 0 ? 3 : 2);
  // The finest step that leaves no more than `most` ticks.
  double step = RoundStep((high - low) / (4.0 * most));
  double first = 0;
  double last = 0;
  for (;;) {
    if (options.widen) {
      first = std::floor(low / step);
      last = std::ceil(high / step);
    } else {
      first = std::ceil(low / step - 1e-9);
      last = std::floor(high / step + 1e-9);
    }
    if (last - first + 1 <= most) break;
    step = NextStep(step);
  }
  if (options.widen) {
    low = first * step;
    high = last * step;
  }
  axis.low = low;
  axis.high = high;
  if (options.prefix) {
    const SiPrefix prefix = WindowPrefixOf(std::max(std::fabs(low), std::fabs(high)));
    axis.prefix = prefix.text;
    axis.scale = prefix.scale;
  }
  const int decimals = DecimalsOf(step / axis.scale);
  for (double k = first; k <= last; ++k) {
    const double value = k == 0 ? 0 : k * step;
    axis.ticks.push_back({value, Bare(value / axis.scale, decimals, {})});
  }
  return axis;
}

namespace {

// The values 1, 2 and 5 times the powers of ten (`every` 0), or the powers of ten whose exponent
// is a multiple of `every`, from `low` to `high`.
std::vector<double> LogValues(double low, double high, int every) {
  std::vector<double> out;
  const int first = static_cast<int>(std::floor(std::log10(low)));
  const int last = static_cast<int>(std::ceil(std::log10(high)));
  for (int e = first; e <= last; ++e) {
    if (every > 1 && ((e % every) + every) % every != 0) continue;
    for (const int d : {1, 2, 5}) {
      if (d != 1 && every != 0) continue;
      const double v = d * std::pow(10.0, e);
      if (v >= low * (1 - 1e-9) && v <= high * (1 + 1e-9)) out.push_back(v);
    }
  }
  return out;
}

// 0 for 1, 2 and 5 times the powers of ten, else every how many powers of ten a label can stand
// on an axis of `per_decade` pixels a decade.
int LogEvery(double per_decade, double room) {
  if (per_decade * std::log10(2.0) >= room) return 0;
  int every = 1;
  while (every < 12 && per_decade * every < room) ++every;
  return every;
}

// The nearest value of the set at or below `v` (`down`), or at or above.
double LogOut(double v, int every, bool down) {
  const int e = static_cast<int>(std::floor(std::log10(v) + 1e-12));
  const int step = std::max(every, 1);
  if (every == 0) {
    const double power = std::pow(10.0, e);
    const double digits[] = {1, 2, 5, 10};
    if (down) {
      for (int i = 3; i >= 0; --i) {
        if (digits[i] * power <= v * (1 + 1e-9)) return digits[i] * power;
      }
      return power / 2;
    }
    for (const double d : digits) {
      if (d * power >= v * (1 - 1e-9)) return d * power;
    }
    return 10 * power;
  }
  int at = static_cast<int>(std::floor(static_cast<double>(e) / step)) * step;
  if (!down && std::pow(10.0, at) < v * (1 - 1e-9)) at += step;
  return std::pow(10.0, at);
}

}  // namespace

AxisLayout LogAxis(double low, double high, const LogAxisOptions& options) {
  AxisLayout axis;
  if (!std::isfinite(low) || !std::isfinite(high) || !(low > 0) || !(high > 0)) return axis;
  if (low > high) std::swap(low, high);
  const double least = std::max(options.least_ratio, 1.0);
  if (options.widen && high / low < least) {
    const double middle = std::sqrt(low) * std::sqrt(high);
    low = middle / std::sqrt(least);
    high = middle * std::sqrt(least);
  }
  if (!(low > 0) || !std::isfinite(high / low) || !(high > low)) return axis;
  const double room = std::max(options.label_room, 1.0);
  const auto every_for = [&](double a, double b) {
    return LogEvery(std::max(options.length, 1.0) / std::log10(b / a), room);
  };
  int every = every_for(low, high);
  if (options.widen) {
    // Out to the set's values about the data; a wider range may leave room for fewer labels.
    for (int pass = 0; pass < 4; ++pass) {
      const double out_low = LogOut(low, every, true);
      const double out_high = LogOut(high, every, false);
      const int coarser = every_for(out_low, out_high);
      if (coarser == every || pass == 3) {
        low = out_low;
        high = out_high;
        break;
      }
      every = coarser;
    }
  }
  std::vector<double> values = LogValues(low, high, every);
  // A span that holds fewer than two of them takes every digit times the powers of ten.
  if (values.size() < 2) {
    values.clear();
    const int first = static_cast<int>(std::floor(std::log10(low)));
    const int last = static_cast<int>(std::ceil(std::log10(high)));
    for (int e = first; e <= last; ++e) {
      for (int d = 1; d <= 9; ++d) {
        const double v = d * std::pow(10.0, e);
        if (v >= low * (1 - 1e-9) && v <= high * (1 + 1e-9)) values.push_back(v);
      }
    }
  }
  axis.low = low;
  axis.high = high;
  for (const double v : values) {
    const double scale = options.prefix ? WindowPrefixOf(v).scale : 1;
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(v / scale) + 1e-9)));
    const std::string label =
        options.prefix
            ? FormatQuantity({v, 0, options.unit}, {.decimals = decimals, .window = true})
            : Bare(v, decimals, options.unit);
    axis.ticks.push_back({v, label});
  }
  return axis;
}

}  // namespace meters
