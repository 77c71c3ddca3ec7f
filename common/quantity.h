// The one writer of measured quantities for both programs' windows, consoles and logs: a value
// in its unit, with the SI prefix that brings it to 1..1000 and its standard uncertainty, to as
// many decimals as two significant digits of the uncertainty need ("4.70123 ± 0.00012 кОм").
// The styles differ in the small things that the windows and the consoles have always written
// differently: the minus sign, how an exact half rounds, the text of a value that is no number
// and whether the uncertainty is written.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace meters {

// The SI units the meters measure in, and their texts as the windows, the consoles and the logs
// write them ("Ом", "Ф", "Гн", "Гц", "с").
enum class Unit { kOhm, kFarad, kHenry, kHertz, kSecond };
const char* UnitText(Unit unit);

// A value with its standard uncertainty (0 or not finite: none) in `unit`.
struct Quantity {
  double value = 0;
  double uncertainty = 0;
  std::string_view unit;
};

struct QuantityStyle {
  // The SI prefix п, н, мк, м, к, М or Г that brings the value to 1..1000, held at п and Г
  // beyond them, and none for 0. Without it the value is written in the unit itself, and a
  // quantity without a unit is a bare number.
  bool prefix = true;
  // The prefix is the one this value would take rather than the quantity's own, so that the
  // figures of one line share one ("мин 0.99999 кОм   макс 1.0000 кОм"); ignored when not
  // finite.
  std::optional<double> prefix_of = std::nullopt;
  // As many decimals as two significant digits of the uncertainty need, at most
  // `max_decimals`; `decimals` without an uncertainty. With `significant`, that many
  // significant digits of the value instead (no decimals where the whole part has more).
  int decimals = 4;
  int max_decimals = 9;
  std::optional<int> significant = std::nullopt;
  // With an uncertainty, the value to at most this many significant digits, for a field of a
  // fixed width; the uncertainty is then rounded up to the value's last digit, so that what is
  // written never understates it.
  std::optional<int> most_significant = std::nullopt;
  // As printf's %g writes a number, in place of the decimals above: this many significant
  // digits, trailing zeros dropped, and a power of ten ("1.235e+04", "1e-05") where the
  // exponent is below -4 or not below the digits. With `short_exponent` the power has neither
  // "+" nor leading zeros ("1.007e-5", "9.926e4").
  std::optional<int> general = std::nullopt;
  bool short_exponent = false;
  // Written between the value and the uncertainty, when there is one or, with
  // `always_uncertainty`, whatever it is. Null: the uncertainty only sets the decimals.
  const char* plus_minus = nullptr;
  bool always_uncertainty = false;
  // A "+" before a value that is not negative.
  bool plus = false;
  // Written between the number and the prefix with the unit: "" for "12.500°".
  const char* before_unit = " ";
  // A number that is not finite, or not below `largest` once in the prefix's unit, is written
  // as `no_number` and the rest of the text as usual; null: as FixedFormat writes it ("Nan",
  // "+Inf", "-Inf").
  const char* no_number = nullptr;
  double largest = HUGE_VAL;
  // The windows' form: the whole text is `no_number` for a value that is not finite, the minus
  // is U+2212, exact halves round away from zero as the toolkit's number texts do, and the
  // prefix follows the value's decimal logarithm, which takes a few doubles just below a power
  // of 1000 to the larger prefix. Otherwise the digits are FixedFormat's (halves to the even
  // neighbour, each number cut at 255 characters) and the prefix is found by comparing with the
  // powers of 1000. With `general`, the window's form writes no minus before a zero, as the
  // toolkit does, where printf writes "-0".
  bool window = false;
  // The window's form with the plain "-" of the toolkit's own number texts, for the texts that
  // have always shown it (a calibration's delay, a typed load).
  bool hyphen_minus = false;
};

// The quantity as UTF-8 text: the value, then the uncertainty after `plus_minus`, then a blank,
// the prefix and the unit.
std::string FormatQuantity(const Quantity& quantity, const QuantityStyle& style);

// The figures of one line, written in one prefix: the one of the largest magnitude among them,
// each otherwise as `style` writes it ("мин 0.99999 кОм", "макс 1.0000 кОм").
std::vector<std::string> FormatQuantities(const std::vector<Quantity>& quantities,
                                          QuantityStyle style);

// The SI prefix the windows write a value with (the windows' form of QuantityStyle::prefix), for
// a plot's axis that shows many values in one unit: "к" and 1e3 for 4700.
struct SiPrefix {
  double scale = 1;
  const char* text = "";
};
SiPrefix WindowPrefixOf(double value);

}  // namespace meters
