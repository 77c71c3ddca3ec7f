#include "common/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <vector>

#include "common/short_text.h"

namespace meters {
namespace {

std::string NonFiniteText(double value) {
  if (std::isnan(value)) return "Nan";
  return value > 0 ? "+Inf" : "-Inf";
}

// The largest value of 15 significant digits that a double holds (a double just below it is
// written with these digits too).
constexpr double kLargestDigits15 = 1.79769313486231e308;

}  // namespace

std::string FixedFormat(double value, int width, int decimals) {
  if (value == 0) value = 0;  // no "-0"
  std::string text;
  if (!std::isfinite(value)) {
    text = NonFiniteText(value);
  } else {
    // to_chars, unlike printf, ignores the locale: the point is always ".". The largest double
    // has 309 integer digits; the buffer holds them, the sign, the point and the decimals.
    const int places = std::max(decimals, 0);
    std::vector<char> buf(320 + static_cast<std::size_t>(places));
    const auto result =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, places);
    text.assign(buf.data(), result.ptr);
  }
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), ' ');
  return ShortText(text).str();
}

std::string DefaultRealFormat(double value) {
  if (value == 0) value = 0;
  if (!std::isfinite(value)) {
    std::string text(1, ' ');
    text += NonFiniteText(value);
    return text;
  }
  char buf[48];
  auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  // Near the largest double, 15 digits round up to 1.79769313486232e308, which is beyond it
  // and would not read back; the largest 15-digit value below it is written instead.
  double check = 0;
  if (std::fabs(value) > 1 &&
      std::from_chars(buf, result.ptr, check).ec == std::errc::result_out_of_range) {
    result = std::to_chars(buf, buf + sizeof buf, std::copysign(kLargestDigits15, value),
                           std::chars_format::scientific, 14);
  }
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

std::int32_t RoundToInt32(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = RoundHalfEven(value);
  if (rounded <= std::numeric_limits<std::int32_t>::min()) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (rounded >= std::numeric_limits<std::int32_t>::max()) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(rounded);
}

std::string IsoLocalTime(std::chrono::system_clock::time_point when, bool milliseconds) {
  // Whole seconds and milliseconds rounded down, so that a time before 1970 keeps its second.
  const long long ms =
      std::chrono::floor<std::chrono::milliseconds>(when.time_since_epoch()).count();
  long long seconds = ms / 1000;
  long long milli = ms % 1000;
  if (milli < 0) {
    milli += 1000;
    --seconds;
  }
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return {};
  char date[64];
  if (std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local) == 0) return {};
  const long offset = local.tm_gmtoff;
  const long minutes = std::labs(offset) / 60;
  char rest[32];
  if (milliseconds) {
    std::snprintf(rest, sizeof rest, ".%03lld%c%02ld:%02ld", milli, offset < 0 ? '-' : '+',
                  minutes / 60, minutes % 60);
  } else {
    std::snprintf(rest, sizeof rest, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
  }
  return std::string(date) + rest;
}

}  // namespace meters
