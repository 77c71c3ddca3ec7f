#include "hertzo/core/precise_text.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>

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
  // The value to the place of the second significant digit of its uncertainty in Hz, within
  // twelve significant digits (all twelve without an uncertainty). A coefficient of 0 gives no
  // number.
  const double f = channel.frequency;
  int most_decimals = 0;
  if (std::isfinite(f)) {
    const int integer_digits =
        std::abs(f) >= 1 ? static_cast<int>(std::floor(std::log10(std::abs(f)))) + 1 : 1;
    most_decimals = std::clamp(12 - integer_digits, 0, 12);
  }
  const double uncertainty = std::abs(f) * channel.uncertainty_ppm * 1e-6;
  return meters::FormatQuantity(
      {f, uncertainty, meters::UnitText(meters::Unit::kHertz)},
      {.prefix = false, .decimals = most_decimals, .max_decimals = most_decimals});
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

namespace {

constexpr const char* kNoValue = "—";

// Signed, with the uncertainty, in the windows' form or the console's.
std::string Signed(double value, double sd, std::string_view unit,
                   PairTextForm form = PairTextForm::kWindow) {
  const bool window = form == PairTextForm::kWindow;
  if (!window && !(std::isfinite(value) && std::isfinite(sd))) return "";
  return meters::FormatQuantity({value, sd, unit}, {.prefix = false,
                                                    .plus_minus = " ± ",
                                                    .plus = true,
                                                    .no_number = kNoValue,
                                                    .window = window});
}

// What the phase and the delay read without a number.
const char* NoPairValue(PairTextForm form) {
  return form == PairTextForm::kWindow ? kNoValue : "";
}

}  // namespace

std::string RatioText(const ChannelPair& pair) {
  if (!pair.has_ratio) return kNoValue;
  return meters::FormatQuantity({pair.ratio, pair.ratio * pair.ratio_uncertainty_ppm * 1e-6, ""},
                                {.prefix = false,
                                 .max_decimals = 12,
                                 .plus_minus = " ± ",
                                 .no_number = kNoValue,
                                 .window = true});
}

std::string PhaseText(const ChannelPair& pair, PairTextForm form) {
  if (!pair.same_frequency || !pair.has_phase) return NoPairValue(form);
  const std::string text = Signed(pair.phase_degrees, pair.phase_sd, "", form);
  return text == kNoValue || text.empty() ? text : text + "°";
}

std::string DelayText(const ChannelPair& pair, PairTextForm form) {
  if (!pair.same_frequency || !pair.has_phase) return NoPairValue(form);
  // The prefix of the larger of the two, so that a time about 0 keeps its digits.
  struct Unit {
    double scale;
    const char* name;
  };
  constexpr Unit kUnits[] = {{1, "с"}, {1e-3, "мс"}, {1e-6, "мкс"}, {1e-9, "нс"}, {1e-12, "пс"}};
  const double size = std::max(std::abs(pair.delay), std::abs(pair.delay_sd));
  std::size_t u = 0;
  while (u + 1 < std::size(kUnits) && size < kUnits[u].scale) ++u;
  return Signed(pair.delay / kUnits[u].scale, pair.delay_sd / kUnits[u].scale, kUnits[u].name,
                form);
}

std::string MeasuredClockText(const MeasuredClock& clock) {
  return Signed(clock.ppm, clock.uncertainty_ppm, "ppm");
}

}  // namespace hertzo
