#include "hertzo/core/precise_text.h"

#include <algorithm>
#include <cmath>

#include "common/quantity.h"

namespace hertzo {

void PreciseDisplay(const PreciseReading& reading, const FreqMeterState& state,
                    FreqDisplay& display) {
  for (std::size_t c = 0; c < 2; ++c) {
    const PreciseChannel& channel = reading.channels[c];
    std::string& period = c == 0 ? display.Label4 : display.Label9;
    std::string& frequency = c == 0 ? display.Label2 : display.Label1;
    if (channel.valid) {
      RangedTexts(channel.period * 1e6, period, frequency);
    } else {
      period.clear();
      frequency.clear();
    }
    if (channel.peak_to_peak < state.Threshold) period = frequency = "<<";
  }
}

std::string PreciseFrequencyText(const PreciseChannel& channel, std::int32_t threshold) {
  if (channel.peak_to_peak < threshold) return "<<";
  if (!channel.valid) return "";
  // The last digit shown is the first power of ten at or above the uncertainty, within
  // twelve significant digits. A coefficient of 0 gives no number.
  const double f = channel.frequency;
  int decimals = 0;
  if (std::isfinite(f)) {
    const double uncertainty = std::abs(f) * channel.uncertainty_ppm * 1e-6;
    const int integer_digits =
        std::abs(f) >= 1 ? static_cast<int>(std::floor(std::log10(std::abs(f)))) + 1 : 1;
    decimals = 12 - integer_digits;
    if (uncertainty > 0 && std::isfinite(uncertainty)) {
      decimals = std::min(decimals, -static_cast<int>(std::ceil(std::log10(uncertainty))));
    }
    decimals = std::clamp(decimals, 0, 12);
  }
  return meters::FormatQuantity({f, 0, "Гц"}, {.prefix = false, .decimals = decimals});
}

std::string PreciseUncertaintyText(const PreciseChannel& channel, std::int32_t threshold) {
  if (channel.peak_to_peak < threshold || !channel.valid) return "";
  // Two significant digits of itself.
  const double u = channel.uncertainty_ppm;
  return meters::FormatQuantity({u, u, "ppm"},
                                {.prefix = false, .decimals = 0, .max_decimals = 15});
}

std::string ClockErrorText(double ppm) {
  return meters::FormatQuantity({ppm, 0, "ppm"}, {.prefix = false, .decimals = 3, .plus = true});
}

}  // namespace hertzo
