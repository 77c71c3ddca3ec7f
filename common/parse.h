// Number parsing with the programs' own rules. Well-formed text gives its value; malformed
// text is not an error but gives the digits read before the first character that does not
// fit, with neither sign, decimal point nor exponent applied ("1,5" gives 1, "1.5 " gives 15,
// "-50x" gives 50, "" gives 0). Where an integer is read strictly, malformed text is an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace meters {

struct RealParse {
  double value;
  bool well_formed;
};

struct IntParse {
  std::int32_t value;
  bool well_formed;
};

// Leading blanks, an optional sign, digits, optionally "." and digits, optionally "E" or "e"
// with an optional sign and at least one digit, then the end of the text.
RealParse ParseRealChecked(std::string_view text);
double ParseReal(std::string_view text);

// Leading blanks, an optional sign, decimal digits or hexadecimal digits after "$", "x", "X",
// "0x" or "0X", then the end of the text; the value must fit a signed 32-bit integer.
IntParse ParseIntChecked(std::string_view text);
std::int32_t ParseInt(std::string_view text);

// The strict reading: malformed text throws AppError "'%s' is not a valid integer value".
// The text is code page 1251 bytes; the error's text is UTF-8, with control bytes as \xNN.
std::int32_t ParseIntStrict(std::string_view text);

// A resistance an operator types in ohm (UTF-8): "1000", "998.7", "4,7k", "4k7", "1.5M", "1 кОм",
// "100 ohm"; a decimal comma or point; k/к for kilo and M/М for mega, after the number or in
// place of its decimal point. Empty for anything else, and for a value that is not above 0.
std::optional<double> ParseOhms(std::string_view text);

}  // namespace meters
