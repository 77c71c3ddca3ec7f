#include "common/parse.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "common/error.h"
#include "common/short_text.h"

namespace meters {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::size_t SkipBlanks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  return i;
}

// The decimal exponent of the leading non-zero digit of a well-formed real, or far below zero
// when every digit is zero; the exponent saturates so that no count can overflow.
long long DecimalMagnitude(std::string_view text) {
  constexpr long long kFar = 1LL << 40;
  std::size_t i = 0;
  if (text[i] == '-' || text[i] == '+') ++i;
  long long integer_digits = 0;  // from the first non-zero one
  long long leading_zeros = 0;   // of the fraction, before its first non-zero digit
  bool nonzero = false;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    if (nonzero || text[i] != '0') {
      nonzero = true;
      ++integer_digits;
    }
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && IsDigit(text[i]); ++i) {
      if (!nonzero && text[i] == '0') ++leading_zeros;
      if (text[i] != '0') nonzero = true;
    }
  }
  if (!nonzero) return -kFar;
  long long exponent = 0;
  if (i < text.size()) {  // "E" or "e", a sign, digits
    ++i;
    const bool negative = text[i] == '-';
    if (text[i] == '-' || text[i] == '+') ++i;
    // The cap is applied after each digit, so the largest value formed is 2^40 * 10 + 9, far
    // inside 64 bits.
    for (; i < text.size(); ++i) exponent = std::min(exponent * 10 + (text[i] - '0'), kFar);
    if (negative) exponent = -exponent;
  }
  // "123e5" has three integer digits, giving 2 + 5 = 7; "0.0012e-400" has two leading zeros,
  // giving -3 - 400 = -403.
  return (integer_digits > 0 ? integer_digits - 1 : -leading_zeros - 1) + exponent;
}

}  // namespace

RealParse ParseRealChecked(std::string_view text) {
  std::size_t i = SkipBlanks(text);
  const std::size_t start = i;
  double digits_value = 0;  // mantissa digits run together, for malformed text
  auto take_digits = [&]() {
    std::size_t n = 0;
    while (i < text.size() && IsDigit(text[i])) {
      digits_value = digits_value * 10 + (text[i] - '0');
      ++i;
      ++n;
    }
    return n;
  };
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  if (take_digits() == 0) return {digits_value, false};
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (take_digits() == 0) return {digits_value, false};
  }
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    // Exponent digits are counted here rather than through take_digits, so that "1.5e3x" yields 15
    // and not 153.
    std::size_t n = 0;
    while (i < text.size() && IsDigit(text[i])) {
      ++i;
      ++n;
    }
    if (n == 0) return {digits_value, false};
  }
  if (i != text.size()) return {digits_value, false};

  // from_chars takes no leading "+"; it is locale-independent, unlike strtod.
  std::size_t from = start;
  if (text[from] == '+') ++from;
  double value = 0;
  const auto result = std::from_chars(text.data() + from, text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // Beyond the range of a double: tiny values become zero (keeping the sign), huge ones are
    // not a number.
    if (DecimalMagnitude(text.substr(from)) < 0) return {text[start] == '-' ? -0.0 : 0.0, true};
    // "1e400" ends here and gives its mantissa digits, 1, as malformed.
    return {digits_value, false};
  }
  return {value, true};
}

double ParseReal(std::string_view text) {
  return ParseRealChecked(text).value;
}

IntParse ParseIntChecked(std::string_view text) {
  std::size_t i = SkipBlanks(text);
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // The negative side reaches one further: -2147483648 is accepted, 2147483648 is not. Hexadecimal
  // has the same limits, so "$FFFFFFFF" is malformed rather than -1.
  const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
  std::int64_t magnitude = 0;
  std::size_t digits = 0;
  while (i < text.size()) {
    const int d = base == 16 ? HexValue(text[i]) : (IsDigit(text[i]) ? text[i] - '0' : -1);
    if (d < 0) break;
    const std::int64_t next = magnitude * base + d;
    if (next > limit) break;  // the digit that would overflow does not fit
    magnitude = next;
    ++digits;
    ++i;
  }
  // A digit that overflows leaves i short of the end: "2147483648" is malformed and gives
  // 214748364.
  if (digits == 0 || i != text.size()) {
    // "-2147483648x" leaves a magnitude of 2147483648, which does not fit without its sign, so it
    // is held at the maximum.
    const std::int64_t shown = magnitude > INT32_MAX ? INT32_MAX : magnitude;
    return {static_cast<std::int32_t>(shown), false};
  }
  // Negated while still 64 bits wide, since 2147483648 has no positive 32-bit form.
  return {static_cast<std::int32_t>(negative ? -magnitude : magnitude), true};
}

std::int32_t ParseInt(std::string_view text) {
  return ParseIntChecked(text).value;
}

std::int32_t ParseIntStrict(std::string_view text) {
  const IntParse parsed = ParseIntChecked(text);
  if (!parsed.well_formed) {
    // The text may hold any bytes of a file: control bytes (a NUL would end the message) are
    // shown escaped.
    throw AppError("'" + EscapeForTerminal(Cp1251ToUtf8(text)) + "' is not a valid integer value");
  }
  return parsed.value;
}

SuffixedParse ParseSuffixed(std::string_view text, std::span<const ValueSuffix> suffixes) {
  const RealParse plain = ParseRealChecked(text);
  if (plain.well_formed) return {plain.value};
  for (const ValueSuffix& suffix : suffixes) {
    if (text.size() <= suffix.text.size() || !text.ends_with(suffix.text)) continue;
    // Blanks may stand between the number and its suffix ("22.7 k").
    std::string_view number = text.substr(0, text.size() - suffix.text.size());
    while (!number.empty() && number.back() == ' ') number.remove_suffix(1);
    const RealParse parsed = ParseRealChecked(number);
    if (parsed.well_formed) return {parsed.value * suffix.scale};
  }
  // Digits, the suffix, digits: "4k7" is 4.7k.
  std::size_t first = SkipBlanks(text);
  if (first < text.size() && (text[first] == '-' || text[first] == '+')) ++first;
  std::size_t at = first;
  while (at < text.size() && IsDigit(text[at])) ++at;
  if (at > first) {
    for (const ValueSuffix& suffix : suffixes) {
      if (text.substr(at, suffix.text.size()) != suffix.text) continue;
      const std::string_view fraction = text.substr(at + suffix.text.size());
      if (fraction.empty() || !std::all_of(fraction.begin(), fraction.end(), IsDigit)) continue;
      const std::string number = std::string(text.substr(0, at)) + '.' + std::string(fraction);
      const RealParse parsed = ParseRealChecked(number);
      if (parsed.well_formed) return {parsed.value * suffix.scale};
    }
  }
  // A letter after a well-formed number that begins no suffix: a suffix mistyped. An "e" may
  // begin an exponent.
  for (std::size_t i = first; i < text.size(); ++i) {
    const char c = text[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter) continue;
    if (!ParseRealChecked(text.substr(0, i)).well_formed) break;
    const bool exponent = (c == 'e' || c == 'E') && i + 1 < text.size() &&
                          (IsDigit(text[i + 1]) || text[i + 1] == '-' || text[i + 1] == '+');
    if (exponent) continue;
    const auto starts_suffix = [&](const ValueSuffix& suffix) {
      return text.substr(i).starts_with(suffix.text);
    };
    if (std::any_of(suffixes.begin(), suffixes.end(), starts_suffix)) break;
    return {std::nullopt, i};
  }
  return {};
}

std::optional<double> ParseOhms(std::string_view text) {
  std::string t(text);
  const auto trim = [&t] {
    while (!t.empty() && t.front() == ' ') t.erase(t.begin());
    while (!t.empty() && t.back() == ' ') t.pop_back();
  };
  trim();
  for (const std::string unit : {"Ом", "ом", "ohm", "Ohm", "OHM"}) {
    if (t.size() >= unit.size() && t.compare(t.size() - unit.size(), unit.size(), unit) == 0) {
      t.erase(t.size() - unit.size());
      break;
    }
  }
  trim();
  std::replace(t.begin(), t.end(), ',', '.');
  // The prefixes as they are typed, in either alphabet.
  static constexpr ValueSuffix kOhmPrefixes[] = {{"k", 1e3}, {"K", 1e3}, {"к", 1e3},
                                                 {"К", 1e3}, {"M", 1e6}, {"М", 1e6}};
  if (t.empty() || t.front() == '+' || t.front() == '-') return std::nullopt;
  const std::optional<double> ohms = ParseSuffixed(t, kOhmPrefixes).value;
  if (!ohms || !std::isfinite(*ohms) || !(*ohms > 0)) return std::nullopt;
  return ohms;
}

std::optional<double> ParseTypedNumber(std::string_view text) {
  std::string number(text);
  std::replace(number.begin(), number.end(), ',', '.');
  const std::string_view mantissa = std::string_view(number).substr(0, number.find_first_of("eE"));
  if (std::none_of(mantissa.begin(), mantissa.end(), IsDigit)) return std::nullopt;
  const bool nonzero =
      std::any_of(mantissa.begin(), mantissa.end(), [](char c) { return c >= '1' && c <= '9'; });
  // Digits on one side of the point are enough: a zero stands in for the other side's.
  // Built by appending: GCC 12 at -O3 warns falsely about inserting within the string.
  if (const std::size_t point = number.find('.'); point != std::string::npos) {
    std::string filled(number, 0, point);
    if (point == 0 || !IsDigit(number[point - 1])) filled += '0';
    filled += '.';
    if (point + 1 == number.size() || !IsDigit(number[point + 1])) filled += '0';
    filled.append(number, point + 1, std::string::npos);
    number = std::move(filled);
  }
  if (number.front() == ' ') return std::nullopt;
  const RealParse parsed = ParseRealChecked(number);
  // A value too small for a double reads as 0: no number either.
  if (!parsed.well_formed || !std::isfinite(parsed.value) || (parsed.value == 0 && nonzero)) {
    return std::nullopt;
  }
  return parsed.value;
}

}  // namespace meters
