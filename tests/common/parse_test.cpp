// The lenient and strict number readers.
#include "common/parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace meters {
namespace {

// The value is checked for malformed text as well: the reader still returns a number then, and
// well_formed tells whether it stands for the whole text.
struct RealCase {
  const char* text;
  double value;
  bool well_formed;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RealCase. Failures then show the text and not the raw bytes of the struct.
void PrintTo(const RealCase& c, std::ostream* os) {
  *os << "'" << c.text << "'";
}

class ParseRealTest : public ::testing::TestWithParam<RealCase> {};

TEST_P(ParseRealTest, ValueAndForm) {
  const RealCase& c = GetParam();
  const RealParse parsed = ParseRealChecked(c.text);
  // Compares within 4 units in the last place and takes 0 and -0 as equal.
  EXPECT_DOUBLE_EQ(parsed.value, c.value) << c.text;
  EXPECT_EQ(parsed.well_formed, c.well_formed) << c.text;
}

// In malformed text the sign and the point are lost: "1.5 " stops at the blank and gives 15,
// "2.5e" gives 25. An exponent that is too large counts as malformed too: 1e21 times 1e290 is
// 1e311, above the largest double of about 1.8e308, so the digits before the "e" remain. A value
// too small for a double is well formed and reads as 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseRealTest,
    ::testing::Values(RealCase{"47", 47, true}, RealCase{"  0.9980", 0.998, true},
                      RealCase{"-2.5", -2.5, true}, RealCase{"+3", 3, true},
                      RealCase{"1E3", 1000, true}, RealCase{"1.5e-2", 0.015, true},
                      RealCase{" 1.00000000000000E+0003", 1000, true},
                      // malformed: the digits before the misfit, run together, unsigned
                      RealCase{"1,5", 1, false}, RealCase{"1.5 ", 15, false},
                      RealCase{"-50x", 50, false}, RealCase{"", 0, false},
                      RealCase{"abc", 0, false}, RealCase{"1.", 1, false}, RealCase{".5", 0, false},
                      RealCase{"2.5e", 25, false}, RealCase{"1e999", 1, false},
                      RealCase{"1e-999", 0, true}, RealCase{"-1e-999", -0.0, true},
                      // the extremes that the settings files write read back as themselves
                      RealCase{"-1.79769313486231E+0308", -1.79769313486231e308, true},
                      RealCase{" 4.94065645841247E-0324", 4.94065645841247e-324, true},
                      RealCase{"0.0000000000000000000001e-310", 0, true},
                      RealCase{"1000000000000000000000e290", 1e21, false}));

// Whether a value beyond the range of a double is tiny (zero) or huge (not a number) depends
// on its digits as well as on its exponent's sign.
TEST(ParseReal, TheMantissaCountsInTellingTinyFromHuge) {
  // This is 1e320 times 1e-1, so 1e319: too large in spite of the negative exponent. The digits
  // alone, 1e320, do not fit a double either, hence the infinity.
  const RealParse huge = ParseRealChecked("1" + std::string(320, '0') + "e-1");
  EXPECT_FALSE(huge.well_formed);
  EXPECT_TRUE(std::isinf(huge.value));  // the digits run together
  // This is 1e-401 times 1e50, so 1e-351: below the smallest double of about 4.9e-324 in spite of
  // the positive exponent.
  const RealParse tiny = ParseRealChecked("0." + std::string(400, '0') + "1e50");
  EXPECT_TRUE(tiny.well_formed);
  EXPECT_EQ(tiny.value, 0);
}

struct IntCase {
  const char* text;
  std::int32_t value;
  bool well_formed;
};

void PrintTo(const IntCase& c, std::ostream* os) {
  *os << "'" << c.text << "'";
}

class ParseIntTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(ParseIntTest, ValueAndForm) {
  const IntCase& c = GetParam();
  const IntParse parsed = ParseIntChecked(c.text);
  EXPECT_EQ(parsed.value, c.value) << c.text;
  EXPECT_EQ(parsed.well_formed, c.well_formed) << c.text;
}

// "$", "0x" and "X" start a hexadecimal number, and a sign may come before them. In 2147483648 the
// last digit is the one that no longer fits, so 214748364 is left, while -2147483648 is still in
// range. As with reals, malformed text loses its sign: "-50x" gives 50.
INSTANTIATE_TEST_SUITE_P(Cases, ParseIntTest,
                         ::testing::Values(IntCase{"48000", 48000, true}, IntCase{" -1", -1, true},
                                           IntCase{"+7", 7, true}, IntCase{"$2F", 47, true},
                                           IntCase{"0x10", 16, true}, IntCase{"X1f", 31, true},
                                           IntCase{"-$10", -16, true},
                                           IntCase{"2147483647", 2147483647, true},
                                           IntCase{"-2147483648", INT32_MIN, true},
                                           IntCase{"2147483648", 214748364, false},
                                           IntCase{"47 ", 47, false}, IntCase{"-50x", 50, false},
                                           IntCase{"", 0, false}, IntCase{"+", 0, false},
                                           IntCase{"1.5", 1, false}, IntCase{"0x", 0, false}));

TEST(ParseIntStrict, NamesTheTextInItsError) {
  EXPECT_EQ(ParseIntStrict("96000"), 96000);
  // The lenient reader returns a number for "", "47 " and "+"; the strict one has to throw
  // instead.
  for (const char* bad : {"", "47 ", "9600a", "+"}) {
    try {
      ParseIntStrict(bad);
      // Unlike FAIL this does not leave the test, so the remaining texts are still tried.
      ADD_FAILURE() << "no error for '" << bad << "'";
    } catch (const AppError& e) {
      EXPECT_EQ(e.what(), "'" + std::string(bad) + "' is not a valid integer value");
    }
  }  // A file's bytes: control bytes escaped (a NUL no longer ends the message), code page 1251
  // letters as UTF-8.
  try {
    // The length is given because the text holds a NUL, at which a plain C string would end. The
    // seven bytes are "4.7", NUL, 7F, C2 and the line feed; C2 is the Cyrillic В in code page
    // 1251.
    ParseIntStrict(std::string_view("4.7\0\x7f\xc2\n", 7));
    ADD_FAILURE() << "no error";
  } catch (const AppError& e) {
    EXPECT_STREQ(e.what(), "'4.7\\x00\\x7fВ\\x0a' is not a valid integer value");
  }
}

// One reading of a value with a suffix, wherever one is typed: after the number or in place of
// its decimal point; where it goes wrong, the letter that is no suffix.
TEST(ParseSuffixed, SuffixAfterTheNumberOrForItsPoint) {
  const struct {
    const char* text;
    std::optional<double> value;
    std::size_t bad_suffix = std::string_view::npos;
  } cases[] = {
      {"4k7", 4700},
      {"4.7k", 4700},
      {"4700", 4700},
      {"1M5", 1.5e6},
      {"100n", 100e-9},
      {"2u2", 2.2e-6},
      {"1e3", 1000},
      {"1e-3k", 1},
      {"-1m", -1e-3},
      {"-1m5", -1.5e-3},
      {"47p", 47e-12},
      {"0.5", 0.5},
      {"4.7k7", std::nullopt},
      {"4k7.1", std::nullopt},
      {"k7", std::nullopt},
      {"", std::nullopt},
      {"4kk", std::nullopt},
      {"1..2", std::nullopt},
      {"abc", std::nullopt},
      {"4.7K", std::nullopt, 3},
      {"4.7q", std::nullopt, 3},
      {"1e5x", std::nullopt, 3},
      {"4K7", std::nullopt, 1},
  };
  for (const auto& c : cases) {
    const SuffixedParse got = ParseSuffixed(c.text, kSiSuffixes);
    EXPECT_EQ(got.value.has_value(), c.value.has_value()) << c.text;
    if (got.value && c.value) {
      EXPECT_NEAR(*got.value, *c.value, 1e-9 * std::fabs(*c.value)) << c.text;
    }
    EXPECT_EQ(got.bad_suffix, c.bad_suffix) << c.text;
  }
}

TEST(ParseOhms, TheWaysAnOperatorTypesAResistance) {
  const struct {
    const char* text;
    std::optional<double> ohms;
  } cases[] = {
      {"1000", 1000},       {" 998.7 ", 998.7},      {"4,7k", 4700},     {"4k7", 4700},
      {"1.5M", 1.5e6},      {"1 кОм", 1000},         {"22,7 к", 22700},  {"100 ohm", 100},
      {"10 Ом", 10},        {"2М2", 2.2e6},          {"", std::nullopt}, {"0", std::nullopt},
      {"-5", std::nullopt}, {"4.7k7", std::nullopt}, {"1e3", 1000},      {"ten", std::nullopt},
      {"1x", std::nullopt}, {"4к7", 4700},           {"1М5 Ом", 1.5e6},  {"1m", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<double> got = meters::ParseOhms(c.text);
    EXPECT_EQ(got.has_value(), c.ohms.has_value()) << c.text;
    if (got && c.ohms) {
      EXPECT_NEAR(*got, *c.ohms, 1e-9 * *c.ohms) << c.text;
    }
  }
}

// What the toolkit's C locale read from a field, beside the decimal comma.
TEST(ParseTypedNumber, TheNumbersAFieldTakes) {
  const struct {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"0.1", 0.1},
      {"0,05", 0.05},
      {".5", 0.5},
      {"5.", 5},
      {"+5", 5},
      {"-5", -5},
      {"1e3", 1000},
      {"1E+3", 1000},
      {"+.5", 0.5},
      {"-,5e1", -5},
      {"0005", 5},
      {"0", 0},
      {"1e", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"0x10", std::nullopt},
      {"1 000", std::nullopt},
      {"5%", std::nullopt},
      {"1.5.", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {".", std::nullopt},
      {"1e400", std::nullopt},
      {"1e-400", std::nullopt},
      {"5e+", std::nullopt},
      {" 5", std::nullopt},
      {"1,0,0", std::nullopt},
      {"e5", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<double> got = meters::ParseTypedNumber(c.text);
    EXPECT_EQ(got.has_value(), c.value.has_value()) << c.text;
    if (got && c.value) {
      EXPECT_DOUBLE_EQ(*got, *c.value) << c.text;
    }
  }
}

}  // namespace
}  // namespace meters
