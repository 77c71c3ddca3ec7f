// Number parsing with the programs' own rules. Well-formed text gives its value; malformed
// text is not an error but gives the digits read before the first character that does not
// fit, with neither sign, decimal point nor exponent applied ("1,5" gives 1, "1.5 " gives 15,
// "-50x" gives 50, "" gives 0). Where an integer is read strictly, malformed text is an error.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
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

// A suffix a typed value may carry and the factor it stands for.
struct ValueSuffix {
  std::string_view text;
  double scale;
};
// The suffixes of the simulated jig's values: p n u m k M, case as written.
inline constexpr ValueSuffix kSiSuffixes[] = {{"p", 1e-12}, {"n", 1e-9}, {"u", 1e-6},
                                              {"m", 1e-3},  {"k", 1e3},  {"M", 1e6}};

struct SuffixedParse {
  std::optional<double> value;  // empty when the text is no such value
  // For a text refused: the byte of the letter after a well-formed number that is none of the
  // suffixes ("4.7q"); npos when the text goes wrong otherwise.
  std::size_t bad_suffix = std::string_view::npos;
};

// The one reading of a typed value with a suffix, wherever one is typed: a number as
// ParseRealChecked reads it, optionally followed by one of `suffixes` ("4.7k", "100n", "1e3",
// "22.7 k"; the first of them that fits), or digits with the suffix in place of the decimal
// point ("4k7", "2u2", "1M5").
SuffixedParse ParseSuffixed(std::string_view text, std::span<const ValueSuffix> suffixes);

// A resistance an operator types in ohm (UTF-8): "1000", "998.7", "4,7k", "4k7", "1.5M", "1 кОм",
// "100 ohm"; a decimal comma or point; k/к for kilo and M/М for mega, after the number or in
// place of its decimal point (read by ParseSuffixed). Empty for anything else, and for a value
// that is not above 0.
std::optional<double> ParseOhms(std::string_view text);

// A plain number an operator types in a field (UTF-8, the blanks around it taken off): an
// optional sign, digits with a decimal point or comma that may also stand first or last
// ("0,1", ".5", "5."), an optional exponent ("1e-3"). Empty for anything else, and for a value
// beyond the range of a double either way (no value is taken for 0 or for infinity).
std::optional<double> ParseTypedNumber(std::string_view text);

}  // namespace meters
