#include "common/quantity.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <vector>

#include "common/format.h"

namespace meters {
namespace {

struct Prefix {
  double scale;
  const char* text;
};

// From the largest, 10^9, down by powers of 1000; kNone is the unit itself.
constexpr Prefix kPrefixes[] = {{1e9, "Г"},  {1e6, "М"},   {1e3, "к"},  {1, ""},
                                {1e-3, "м"}, {1e-6, "мк"}, {1e-9, "н"}, {1e-12, "п"}};
constexpr std::size_t kNone = 3;

const Prefix& PrefixFor(double value, bool by_logarithm) {
  if (value == 0) return kPrefixes[kNone];
  if (by_logarithm) {
    const int exponent =
        std::clamp(static_cast<int>(std::floor(std::log10(std::fabs(value)) / 3)) * 3, -12, 9);
    return kPrefixes[static_cast<std::size_t>((9 - exponent) / 3)];
  }
  // A value that is no number fails every comparison and stays at the first.
  std::size_t i = 0;
  while (i + 1 < std::size(kPrefixes) && std::fabs(value) < kPrefixes[i].scale) ++i;
  return kPrefixes[i];
}

// A finite value's digits as the toolkit writes them: to_chars's, except that an exact half
// rounds away from zero; the minus sign is U+2212 and 0 has none.
std::string WindowDigits(double value, int decimals) {
  decimals = std::max(decimals, 0);
  const double magnitude = std::fabs(value);
  // An exact half at `decimals` places is an odd multiple of 2^-(decimals + 1), whose digits end
  // in that 5 one place further.
  const double halves = std::ldexp(magnitude, decimals + 1);
  const bool half = std::floor(halves) == halves && std::fmod(halves, 2.0) == 1;
  const int places = half ? decimals + 1 : decimals;
  std::vector<char> buf(320 + static_cast<std::size_t>(places));
  const auto result = std::to_chars(buf.data(), buf.data() + buf.size(), magnitude,
                                    std::chars_format::fixed, places);
  std::string digits(buf.data(), result.ptr);
  if (half) {
    digits.pop_back();                     // the 5
    if (decimals == 0) digits.pop_back();  // and the point before it
    std::size_t i = digits.size();
    bool carry = true;
    while (carry && i > 0) {
      char& digit = digits[--i];
      if (digit == '.') continue;
      carry = digit == '9';
      digit = carry ? '0' : static_cast<char>(digit + 1);
    }
    if (carry) digits.insert(0, 1, '1');
  }
  return value < 0 ? "\u2212" + digits : digits;
}

// Whether a finite value lies exactly halfway between two neighbours `digits` significant
// digits apart, its leading digit at 10^exponent.
bool IsHalfway(double value, int digits, int exponent) {
  const double magnitude = std::fabs(value);
  const int decimals = digits - 1 - exponent;
  if (decimals >= 0) {
    // As in WindowDigits: an odd multiple of 2^-(decimals + 1).
    const double halves = std::ldexp(magnitude, decimals + 1);
    return std::floor(halves) == halves && std::fmod(halves, 2.0) == 1;
  }
  // A whole number halfway between multiples of 10^-decimals; beyond 10^22 none is a double.
  if (-decimals > 22) return false;
  const double step = std::pow(10.0, -decimals);
  return std::fmod(magnitude, step) == step / 2;
}

// %g's digits of a finite value to `digits` significant digits; with `window`, halves away from
// zero and the minus U+2212 (none before a zero) as the toolkit writes them.
std::string GeneralDigits(double value, int digits, bool window, bool short_exponent) {
  digits = std::max(digits, 1);
  char buf[400];
  const auto scientific = [&](double v) {
    return std::string(
        buf,
        std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, digits - 1).ptr);
  };
  const auto exponent_of = [](const std::string& text) {
    return std::stoi(text.substr(text.find('e') + 1));
  };
  std::string text = scientific(value);
  if (window && IsHalfway(value, digits, exponent_of(text))) {
    // The next double away from zero rounds as the half does.
    value = std::nextafter(value, std::copysign(HUGE_VAL, value));
    text = scientific(value);
  }
  const int exponent = exponent_of(text);
  const auto drop_zeros = [](std::string number) {
    if (number.find('.') == std::string::npos) return number;
    while (number.back() == '0') number.pop_back();
    if (number.back() == '.') number.pop_back();
    return number;
  };
  if (exponent < -4 || exponent >= digits) {
    text = drop_zeros(text.substr(0, text.find('e'))) + 'e';
    if (exponent < 0) text += '-';
    const std::string power = std::to_string(std::abs(exponent));
    if (!short_exponent) {
      if (exponent >= 0) text += '+';
      if (power.size() < 2) text += '0';
    }
    text += power;
  } else {
    text =
        drop_zeros(std::string(buf, std::to_chars(buf, buf + sizeof buf, value,
                                                  std::chars_format::fixed, digits - 1 - exponent)
                                        .ptr));
  }
  if (!window) return text;
  if (value == 0) return "0";
  std::string written;
  for (char c : text) {
    if (c == '-') {
      written += "\u2212";
    } else {
      written += c;
    }
  }
  return written;
}

std::string Number(double value, int decimals, const QuantityStyle& style) {
  // Not finite fails the comparison too.
  if (!(std::fabs(value) < style.largest) && style.no_number != nullptr) return style.no_number;
  std::string text;
  if (style.general && std::isfinite(value)) {
    text = GeneralDigits(value, *style.general, style.window, style.short_exponent);
  } else if (style.window && std::isfinite(value)) {
    text = WindowDigits(value, decimals);
  } else {
    return FixedFormat(value, 0, decimals);
  }
  if (style.hyphen_minus) {
    // Built by appending: GCC 12 at -O3 warns falsely about replacing within the string.
    constexpr std::string_view kMinus = "\u2212";
    std::string plain;
    for (std::size_t from = 0;;) {
      const std::size_t at = text.find(kMinus, from);
      plain.append(text, from, at == std::string::npos ? std::string::npos : at - from);
      if (at == std::string::npos) break;
      plain += '-';
      from = at + kMinus.size();
    }
    return plain;
  }
  return text;
}

}  // namespace

const char* UnitText(Unit unit) {
  switch (unit) {
    case Unit::kFarad:
      return "Ф";
    case Unit::kHenry:
      return "Гн";
    case Unit::kHertz:
      return "Гц";
    case Unit::kSecond:
      return "с";
    case Unit::kOhm:
      break;
  }
  return "Ом";
}

std::string FormatQuantity(const Quantity& quantity, const QuantityStyle& style) {
  if (style.window && !std::isfinite(quantity.value)) return Number(quantity.value, 0, style);
  const double prefix_of =
      style.prefix_of && std::isfinite(*style.prefix_of) ? *style.prefix_of : quantity.value;
  const Prefix& prefix = style.prefix ? PrefixFor(prefix_of, style.window) : kPrefixes[kNone];
  const double value = quantity.value / prefix.scale;
  const double uncertainty = quantity.uncertainty / prefix.scale;
  const bool known = std::isfinite(uncertainty) && uncertainty > 0;
  const int whole = value == 0 || !std::isfinite(value)
                        ? 1
                        : static_cast<int>(std::floor(std::log10(std::fabs(value)))) + 1;
  int decimals = style.decimals;
  double written_uncertainty = uncertainty;
  if (style.general) {
    // The digits do not follow the uncertainty.
  } else if (style.significant) {
    decimals = std::max(0, *style.significant - whole);
  } else if (known) {
    decimals = std::clamp(1 - static_cast<int>(std::floor(std::log10(uncertainty))), 0,
                          style.max_decimals);
    if (style.most_significant && decimals > *style.most_significant - whole) {
      decimals = std::max(0, *style.most_significant - whole);
      // Up to the last digit written, less a millionth of a digit, so that an uncertainty
      // already on a whole digit is not taken one digit up by a rounding error.
      const double step = std::pow(10.0, -decimals);
      written_uncertainty = std::ceil(uncertainty / step - 1e-6) * step;
    }
  }
  std::string text = style.plus && quantity.value >= 0 ? "+" : "";
  text += Number(value, decimals, style);
  if (style.plus_minus != nullptr && (known || style.always_uncertainty)) {
    text += style.plus_minus;
    text += Number(written_uncertainty, decimals, style);
  }
  if (style.prefix || !quantity.unit.empty()) {
    text += style.before_unit;
    text += prefix.text;
    text += quantity.unit;
  }
  return text;
}

std::vector<std::string> FormatQuantities(const std::vector<Quantity>& quantities,
                                          QuantityStyle style) {
  double largest = 0;
  for (const Quantity& q : quantities) {
    if (std::isfinite(q.value) && std::fabs(q.value) > std::fabs(largest)) largest = q.value;
  }
  if (largest != 0) style.prefix_of = largest;
  std::vector<std::string> texts;
  texts.reserve(quantities.size());
  for (const Quantity& q : quantities) texts.push_back(FormatQuantity(q, style));
  return texts;
}

SiPrefix WindowPrefixOf(double value) {
  if (!std::isfinite(value)) return {};
  const Prefix& prefix = PrefixFor(value, true);
  return {prefix.scale, prefix.text};
}

}  // namespace meters
