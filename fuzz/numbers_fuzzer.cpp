// Fuzzes the number readers and writers. Any text goes through the real and integer readers;
// the first bytes, taken as a double, a width and a number of decimals, go through the
// writers and back. A settings file must read back every finite real it writes as that real
// rounded to 15 digits, with its sign, and never beyond the range of a double; a shown number
// must read back as itself.
#include <charconv>
#include <cmath>
#include <string>

#include "common/error.h"
#include "common/format.h"
#include "common/parse.h"
#include "fuzz/fuzz_input.h"

namespace {

using meters::fuzz::Finding;

// The settings files' 15 digits as the standard library rounds them; the few values whose
// rounding passes the largest double stay at the largest 15-digit value.
double RoundedTo15Digits(double value) {
  char buf[64];
  const auto written =
      std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  double rounded = 0;
  if (std::from_chars(buf, written.ptr, rounded).ec == std::errc::result_out_of_range) {
    return std::copysign(1.79769313486231e308, value);
  }
  return rounded;
}

void CheckTextReaders(std::string_view text) {
  const meters::RealParse real = meters::ParseRealChecked(text);
  if (real.well_formed && !std::isfinite(real.value)) Finding("well-formed real not finite");
  if (!real.well_formed && real.value < 0) Finding("malformed real has a sign");

  const meters::IntParse integer = meters::ParseIntChecked(text);
  if (integer.well_formed) {
    const meters::IntParse again = meters::ParseIntChecked(std::to_string(integer.value));
    if (!again.well_formed || again.value != integer.value) Finding("integer does not read back");
  } else if (integer.value < 0) {
    Finding("malformed integer has a sign");
  }
  try {
    if (meters::ParseIntStrict(text) != integer.value) Finding("strict and lenient differ");
    if (!integer.well_formed) Finding("strict reading accepted malformed text");
  } catch (const meters::AppError&) {
    if (integer.well_formed) Finding("strict reading refused well-formed text");
  }
}

void CheckSettingsReal(double value) {
  const std::string text = meters::DefaultRealFormat(value);
  if (!std::isfinite(value)) return;
  if (text.size() != 23) Finding("settings real not 23 characters: " + text);
  const meters::RealParse back = meters::ParseRealChecked(text);
  if (!back.well_formed || !std::isfinite(back.value)) Finding("settings real unreadable: " + text);
  if (back.value != RoundedTo15Digits(value)) Finding("settings real reads back changed: " + text);
  if (value != 0 && std::signbit(back.value) != std::signbit(value)) {
    Finding("settings real lost its sign: " + text);
  }
  if (meters::DefaultRealFormat(back.value) != text) Finding("settings real not stable: " + text);
}

void CheckShownNumber(double value, int width, int decimals) {
  const std::string text = meters::FixedFormat(value, width, decimals);
  if (!std::isfinite(value)) {
    if (text.find(std::isnan(value) ? "Nan" : "Inf") == std::string::npos) {
      Finding("non-finite shown as " + text);
    }
    return;
  }
  if (text.size() < static_cast<std::size_t>(std::min(width, 255))) Finding("not padded: " + text);
  if (text.size() >= 255) return;  // cut to a short text
  const meters::RealParse back = meters::ParseRealChecked(text);
  if (!back.well_formed) Finding("shown number unreadable: " + text);
  if (decimals == 0 && text.find('.') != std::string::npos) Finding("point without decimals");
  // A negative value that rounds to zero keeps its minus sign ("-0.00"), which reads back as
  // a zero without one; every other number is shown again as it was.
  if (back.value == 0) {
    if (text.find_first_not_of(" -0.") != std::string::npos) Finding("zero shown as " + text);
  } else if (meters::FixedFormat(back.value, width, decimals) != text) {
    Finding("shown number not stable: " + text);
  }
}

void CheckRounding(double value) {
  const double r = meters::RoundHalfEven(value);
  if (!std::isfinite(value)) return;
  if (r != std::floor(r) || std::fabs(r - value) > 0.5) Finding("not the nearest integer");
  if (std::fabs(r - value) == 0.5 && std::fmod(r, 2.0) != 0) Finding("half not to even");
  const std::int32_t i = meters::RoundToInt32(value);
  if (r >= -2147483648.0 && r <= 2147483647.0 && i != r) Finding("int32 rounding differs");
  if (r > 2147483647.0 && i != INT32_MAX) Finding("int32 rounding not held at the top");
  if (r < -2147483648.0 && i != INT32_MIN) Finding("int32 rounding not held at the bottom");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckTextReaders({reinterpret_cast<const char*>(data), size});
  if (size < 10) return 0;
  meters::fuzz::Input in(data, size);
  const double value = in.Take<double>();
  const int width = in.Take<std::uint8_t>();
  const int decimals = in.Take<std::uint8_t>() % 40;
  CheckSettingsReal(value);
  CheckShownNumber(value, width, decimals);
  CheckRounding(value);
  // The value as read from text, too: the readers' values are what the writers meet.
  const double read = meters::ParseReal(in.Rest());
  CheckSettingsReal(read);
  CheckShownNumber(read, width, decimals);
  return 0;
}
