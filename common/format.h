// Number formatting shared by both programs: FixedFormat for everything shown, the settings
// files' DefaultRealFormat for reals, and rounding with halves to the even neighbour.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace meters {

// value rounded to `decimals` places after a "." (no point when 0), a leading "-" when
// negative, right-aligned with blanks to at least `width` characters; never cut below 255.
std::string FixedFormat(double value, int width, int decimals);

// The settings files' form of a real: a sign position (blank or "-"), one digit, ".",
// 14 digits, "E", the exponent's sign and four digits: 1000 is " 1.00000000000000E+0003".
// Every finite value is written so that it reads back as itself rounded to 15 digits; the
// few values nearest the largest double, whose rounding would pass it, are written as
// 1.79769313486231E+0308 with their sign.
std::string DefaultRealFormat(double value);

// Nearest integer, halves to the even one (2.5 gives 2, 3.5 gives 4), as a double so that
// callers can clamp values beyond the integer range before converting.
double RoundHalfEven(double value);

// RoundHalfEven to a 32-bit integer, held at the integer's limits beyond them; not a number
// gives 0. For values that the callers' ranges normally keep small but that a file or an
// entry can push beyond any integer.
std::int32_t RoundToInt32(double value);

// `when` as local time in ISO 8601 with the zone's offset, in whole seconds
// ("2026-12-16T05:31:02+01:00") or with milliseconds ("2026-12-16T05:31:02.123+01:00"), the
// fraction rounded down; "" when the time has no local form.
std::string IsoLocalTime(std::chrono::system_clock::time_point when, bool milliseconds = false);

}  // namespace meters
