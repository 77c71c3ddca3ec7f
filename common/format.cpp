#include "common/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/short_text.h"

namespace meters {
namespace {

std::string NonFiniteText(double value) {
  if (std::isnan(value)) return "Nan";
  return value > 0 ? "+Inf" : "-Inf";
}

}  // namespace

std::string FixedFormat(double value, int width, int decimals) {
  if (value == 0) value = 0;  // no "-0"
  std::string text;
  if (!std::isfinite(value)) {
    text = NonFiniteText(value);
  } else {
    // to_chars, unlike printf, ignores the locale: the point is always ".".
    char buf[400];
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed,
                                      std::max(decimals, 0));
    text.assign(buf, result.ptr);
  }
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), ' ');
  return ShortText(text).str();
}

std::string DefaultRealFormat(double value) {
  if (value == 0) value = 0;
  if (!std::isfinite(value)) return " " + NonFiniteText(value);
  char buf[48];
  const auto result =
      std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  // buf is "[-]d.dddddddddddddde<sign><digits>"; widen the exponent to four digits.
  const std::string text(buf, result.ptr);
  const std::size_t e = text.find('e');
  std::string exponent = text.substr(e + 2);
  exponent.insert(0, 4 - std::min<std::size_t>(4, exponent.size()), '0');
  std::string mantissa = text.substr(0, e);
  if (mantissa[0] != '-') mantissa.insert(0, 1, ' ');
  return mantissa + "E" + text[e + 1] + exponent;
}

double RoundHalfEven(double value) {
  if (!std::isfinite(value)) return value;
  const double low = std::floor(value);
  const double diff = value - low;  // exact for every double
  if (diff > 0.5) return low + 1;
  if (diff < 0.5) return low;
  return std::fmod(low, 2.0) == 0 ? low : low + 1;
}

}  // namespace meters
