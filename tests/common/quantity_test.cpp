// The one writer of quantities in each of its callers' styles: the prefix and where it is held,
// the decimals from the uncertainty or from significant digits, no uncertainty, zero, negative
// values, exact halves and values that are no number.
#include "common/quantity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace meters {
namespace {

// The windows' value with its uncertainty, and with significant digits.
constexpr QuantityStyle kWindow = {.plus_minus = " ± ", .no_number = "—", .window = true};
// A field of a fixed width: at most six significant digits of the value.
constexpr QuantityStyle kField = {
    .most_significant = 6, .plus_minus = " ± ", .no_number = "—", .window = true};
constexpr QuantityStyle WindowDigits(int digits) {
  return {.significant = digits, .no_number = "—", .window = true};
}
// The R,C,L meter's console: the value with its deviation, a value rounded by a deviation that
// is not written, and a bare number.
constexpr QuantityStyle kConsole = {
    .plus_minus = " ±", .always_uncertainty = true, .no_number = "-", .largest = 1e18};
constexpr QuantityStyle kConsoleRounded = {.no_number = "-", .largest = 1e18};
constexpr QuantityStyle kConsoleBare = {.prefix = false, .no_number = "-", .largest = 1e18};
// The frequency meter's texts: fixed decimals, two digits of the value itself, a signed value.
constexpr QuantityStyle kFixed(int decimals) {
  return {.prefix = false, .decimals = decimals};
}
constexpr QuantityStyle kPpm = {.prefix = false, .decimals = 0, .max_decimals = 15};
constexpr QuantityStyle kSigned = {.prefix = false, .decimals = 3, .plus = true};

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct QuantityCase {
  const char* what;
  Quantity quantity;
  QuantityStyle style;
  const char* expected;
};

void PrintTo(const QuantityCase& c, std::ostream* os) {
  *os << c.what;
}

class FormatQuantityTest : public ::testing::TestWithParam<QuantityCase> {};

TEST_P(FormatQuantityTest, WritesTheCallersText) {
  const QuantityCase& c = GetParam();
  EXPECT_EQ(FormatQuantity(c.quantity, c.style), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatQuantityTest,
    ::testing::Values(
        // The prefix brings the value to 1..1000 and is held at п and Г beyond them.
        QuantityCase{"kilo", {4701.23, 0.12, "Ом"}, kWindow, "4.70123 ± 0.00012 кОм"},
        QuantityCase{"micro", {12.3e-6, 0, "Ом"}, WindowDigits(3), "12.3 мкОм"},
        QuantityCase{"below pico", {1e-15, 0, "Ф"}, kWindow, "0.0010 пФ"},
        QuantityCase{"above giga", {5e12, 0, "Гц"}, WindowDigits(5), "5000.0 ГГц"},
        QuantityCase{"console below pico", {2e-15, 3e-16, "Ф"}, kConsole, "0.00200 ±0.00030 пФ"},
        QuantityCase{"console above giga", {5e12, 0, "Гц"}, kConsoleRounded, "5000.0000 ГГц"},
        QuantityCase{"at 1000", {1000, 0, "Ом"}, kConsoleRounded, "1.0000 кОм"},
        // Just below 1000 the windows' logarithm already takes the larger prefix.
        QuantityCase{
            "window below 1000", {std::nextafter(1000.0, 0.0), 0, "Ом"}, kWindow, "1.0000 кОм"},
        QuantityCase{"console below 1000",
                     {std::nextafter(1000.0, 0.0), 0, "Ом"},
                     kConsoleRounded,
                     "1000.0000 Ом"},
        // Decimals: two digits of the uncertainty, held at 9 (15 for ppm); four without one.
        QuantityCase{"two digits", {4.70012, 0.00023, "кОм"}, kConsoleBare, "4.70012 кОм"},
        QuantityCase{"coarse", {123.4, 56, "Ом"}, kWindow, "123 ± 56 Ом"},
        QuantityCase{"at most nine", {1, 1e-12, "Ом"}, kWindow, "1.000000000 ± 0.000000000 Ом"},
        QuantityCase{"ppm", {0.0013, 0.0013, "ppm"}, kPpm, "0.0013 ppm"},
        QuantityCase{"ppm at most fifteen", {1e-20, 1e-20, "ppm"}, kPpm, "0.000000000000000 ppm"},
        // A field of six digits: the uncertainty rounded up to the value's last digit, never
        // down; a value whose digits fit is written as ever.
        QuantityCase{"field cut", {7957.675, 0.034, "Ом"}, kField, "7.95768 ± 0.00004 кОм"},
        QuantityCase{"field cut at a whole digit",
                     {100.0009e-9, 0.001e-9, "Ф"},
                     kField,
                     "100.001 ± 0.001 нФ"},
        QuantityCase{"field fits", {4701.23, 0.12, "Ом"}, kField, "4.70123 ± 0.00012 кОм"},
        QuantityCase{"field coarse", {123.4, 56, "Ом"}, kField, "123 ± 56 Ом"},
        QuantityCase{"no uncertainty", {4.7, 0, "Ом"}, kWindow, "4.7000 Ом"},
        QuantityCase{"uncertainty no number", {4.7, kNan, "Ом"}, kWindow, "4.7000 Ом"},
        QuantityCase{"console always writes it", {4.7, 0, "Ом"}, kConsole, "4.7000 ±0.0000 Ом"},
        QuantityCase{"console deviation no number", {4.7, kNan, "Ом"}, kConsole, "4.7000 ±- Ом"},
        QuantityCase{"significant", {0.047, 0, "Ф"}, WindowDigits(2), "47 мФ"},
        QuantityCase{"whole part longer", {123456, 0, "Ом"}, WindowDigits(2), "123 кОм"},
        QuantityCase{"fixed", {1000.000123, 0, "Гц"}, kFixed(6), "1000.000123 Гц"},
        // Zero has no prefix and no sign.
        QuantityCase{"zero", {0, 0, "Ом"}, kWindow, "0.0000 Ом"},
        QuantityCase{"negative zero", {-0.0, 0, "Ом"}, WindowDigits(3), "0.00 Ом"},
        QuantityCase{"console zero", {0, 0, "Ф"}, kConsole, "0.0000 ±0.0000 Ф"},
        QuantityCase{"signed zero", {0, 0, "ppm"}, kSigned, "+0.000 ppm"},
        // The windows' minus is U+2212, the consoles' "-".
        QuantityCase{"negative", {-0.0047, 0.00002, "Ом"}, kWindow, "−4.700 ± 0.020 мОм"},
        QuantityCase{"negative rounded to 0", {-1e-16, 1e-12, "Ом"}, kWindow, "−0.0 ± 1.0 пОм"},
        QuantityCase{"console negative", {-4700, 2, "Ом"}, kConsole, "-4.7000 ±0.0020 кОм"},
        QuantityCase{"signed negative", {-5.5, 0, "ppm"}, kSigned, "-5.500 ppm"},
        QuantityCase{"signed", {37, 0, "ppm"}, kSigned, "+37.000 ppm"},
        // Exact halves: away from zero in the windows, to the even neighbour elsewhere.
        QuantityCase{"window half", {1.0625, 0, "В"}, WindowDigits(4), "1.063 В"},
        QuantityCase{"window half carries", {9.5, 0, "В"}, WindowDigits(1), "10 В"},
        QuantityCase{"window negative half", {-2.5, 0, "В"}, WindowDigits(1), "−3 В"},
        QuantityCase{"half to even", {1.0625, 0, "ppm"}, kSigned, "+1.062 ppm"},
        // Values that are no number.
        QuantityCase{"window no number", {kNan, 1, "Ом"}, kWindow, "—"},
        QuantityCase{"window infinite", {-kInf, 0, "Ф"}, WindowDigits(4), "—"},
        QuantityCase{"console no number", {kNan, 0, "Ф"}, kConsole, "- ±0.0000 ГФ"},
        QuantityCase{"console too large", {2e27, 0, "Ом"}, kConsoleRounded, "- ГОм"},
        QuantityCase{"bare infinite", {kInf, 0, ""}, kConsoleBare, "-"},
        QuantityCase{"bare", {0.0123456, 0.0005, ""}, kConsoleBare, "0.01235"},
        QuantityCase{"fixed infinite", {kInf, 0, "Гц"}, kFixed(3), "+Inf Гц"},
        QuantityCase{"signed no number", {kNan, 0, "ppm"}, kSigned, "Nan ppm"}));

// The cores' numbers are short texts, cut at 255 characters; the windows' are not.
TEST(FormatQuantity, OnlyTheCoresCutLongNumbers) {
  const std::string core = FormatQuantity({1e300, 0, "Гц"}, kFixed(0));
  EXPECT_EQ(core.size(), 255 + std::string(" Гц").size());
  EXPECT_EQ(core.substr(0, 17), "10000000000000000");
  // 10^291 in gigaohms, all its digits.
  EXPECT_EQ(FormatQuantity({1e300, 0, "Ом"}, WindowDigits(4)).size(),
            292 + std::string(" ГОм").size());
}

// The figures of one line share the prefix of the largest; zero and a value that is no number
// take it too, and none of them moves it.
TEST(FormatQuantities, OneLineSharesOnePrefix) {
  constexpr QuantityStyle kFive = {.significant = 5, .no_number = "—", .window = true};
  struct Case {
    const char* name;
    std::vector<Quantity> quantities;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"below and above a kilohm",
       {{999.99, 0, "Ом"}, {1000, 0, "Ом"}},
       {"0.99999 кОм", "1.0000 кОм"}},
      {"the largest is negative",
       {{-2e-6, 0, "Ф"}, {5e-9, 0, "Ф"}},
       {"−2.0000 мкФ", "0.0050000 мкФ"}},
      {"zero and no number",
       {{0, 0, "Ом"}, {kNan, 0, "Ом"}, {4700, 0, "Ом"}},
       {"0.0000 кОм", "—", "4.7000 кОм"}},
      {"all zero", {{0, 0, "Ом"}, {0, 0, "Ом"}}, {"0.0000 Ом", "0.0000 Ом"}},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatQuantities(c.quantities, kFive), c.texts) << c.name;
}

}  // namespace
}  // namespace meters
