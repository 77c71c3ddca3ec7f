// Formatting, rounding, short texts and error texts shared by both programs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "common/error.h"
#include "common/format.h"
#include "common/parse.h"
#include "common/short_text.h"

namespace meters {
namespace {

// One row of the table below: `width` is a least width, filled with spaces on the left, and
// `expected` is the whole text, padding included.
struct FixedCase {
  double value;
  int width;
  int decimals;
  const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FixedCase; otherwise a failing case is shown as raw bytes.
void PrintTo(const FixedCase& c, std::ostream* os) {
  *os << c.value << "," << c.width << "," << c.decimals;
}

class FixedFormatTest : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FixedFormatTest, RoundsPadsAndNeverCuts) {
  const FixedCase& c = GetParam();
  EXPECT_EQ(FixedFormat(c.value, c.width, c.decimals), c.expected);
}

// 999.97 without decimals rounds up to 1000 and just fills its width of 4. 1000 with two decimals
// takes seven characters, and a width of 6 cuts none of them. Negative zero loses its sign.
INSTANTIATE_TEST_SUITE_P(
    Cases, FixedFormatTest,
    ::testing::Values(FixedCase{999.97, 4, 0, "1000"}, FixedCase{0, 4, 0, "   0"},
                      FixedCase{0.979167 * 1000, 6, 1, " 979.2"}, FixedCase{1, 6, 4, "1.0000"},
                      FixedCase{-2, 6, 4, "-2.0000"}, FixedCase{0.01, 6, 4, "0.0100"},
                      FixedCase{1000, 6, 2, "1000.00"}, FixedCase{-979.167, 6, 1, "-979.2"},
                      FixedCase{-0.0, 4, 2, "0.00"}, FixedCase{5.1, 6, 1, "   5.1"},
                      FixedCase{1234567.0, 3, 0, "1234567"}));

TEST(FixedFormat, LongNumbersAreCutToAShortText) {
  // 1e300 has 301 digits; with the point and two decimals that makes 304 characters, more than a
  // short text holds.
  EXPECT_EQ(FixedFormat(1e300, 6, 2).size(), ShortText::kMaxLength);
  // The largest double with many decimals still shows its own digits before the cut.
  const std::string text = FixedFormat(-std::numeric_limits<double>::max(), 0, 100);
  EXPECT_EQ(text.size(), ShortText::kMaxLength);
  // The sign and the 17 significant digits of the largest double.
  EXPECT_EQ(text.substr(0, 18), "-17976931348623157");
}

// The length is fixed: a sign or space, one digit, the point, 14 decimals, E, the exponent's sign
// and four exponent digits make 23.
TEST(DefaultRealFormat, WritesTwentyThreeCharacters) {
  EXPECT_EQ(DefaultRealFormat(1000), " 1.00000000000000E+0003");
  EXPECT_EQ(DefaultRealFormat(-0.5), "-5.00000000000000E-0001");
  EXPECT_EQ(DefaultRealFormat(0), " 0.00000000000000E+0000");
  EXPECT_EQ(DefaultRealFormat(1.25e-300), " 1.25000000000000E-0300");
  EXPECT_EQ(DefaultRealFormat(47.123456789012345).size(), 23u);
}

// Every finite value written reads back as itself rounded to 15 digits, with its sign; near
// the largest double, where 15 digits would round past it, the largest 15-digit value is
// written instead.
TEST(DefaultRealFormat, EveryFiniteValueReadsBackToFifteenDigits) {
  // Its digits go on as 1.7976931348623157, so plain rounding to 15 digits would end in 232, a
  // number too large for a double to read back.
  const double max = std::numeric_limits<double>::max();
  const double min_sub = std::numeric_limits<double>::denorm_min();
  const struct {
    double value;
    const char* text;
    double read;
  } cases[] = {
      {max, " 1.79769313486231E+0308", 1.79769313486231e308},
      {-max, "-1.79769313486231E+0308", -1.79769313486231e308},
      {1.797693134862315e308, " 1.79769313486231E+0308", 1.79769313486231e308},
      {1.79769313486231e308, " 1.79769313486231E+0308", 1.79769313486231e308},
      {1.79769313486230e308, " 1.79769313486230E+0308", 1.79769313486230e308},
      {min_sub, " 4.94065645841247E-0324", min_sub},
      {-min_sub, "-4.94065645841247E-0324", -min_sub},
      {0.999000999000999, " 9.99000999000999E-0001", 0.999000999000999},
      {1.0 / 3, " 3.33333333333333E-0001", 0.333333333333333},
  };
  for (const auto& c : cases) {
    const std::string text = DefaultRealFormat(c.value);
    EXPECT_EQ(text, c.text) << c.value;
    const RealParse back = ParseRealChecked(text);
    EXPECT_TRUE(back.well_formed) << text;
    // Exact comparison works because `read` is the 15-digit literal, not the original value: 1.0 /
    // 3 comes back as 0.333333333333333.
    EXPECT_EQ(back.value, c.read) << text;
  }
}

// Converting a double outside the int32 range is undefined in C++, so the limits must be applied
// before the conversion. 2147483646.6 reaches INT32_MAX by rounding alone, 1e300 by the limit, and
// NaN gives 0.
TEST(RoundToInt32, RoundsHalvesToEvenAndHoldsAtTheLimits) {
  const std::pair<double, std::int32_t> cases[] = {
      {2.5, 2},
      {-3.5, -4},
      {2147483646.6, INT32_MAX},
      {1e300, INT32_MAX},
      {-1e300, INT32_MIN},
      {-2147483648.4, INT32_MIN},
      {-6.9e14, INT32_MIN},
      {std::numeric_limits<double>::infinity(), INT32_MAX},
      {std::nan(""), 0}};
  for (auto [in, out] : cases) EXPECT_EQ(RoundToInt32(in), out) << in;
}

// 2.4999 and 2.5001 show that only exact halves go to the even side. Zeros compare equal whatever
// their sign, so -0.5 may give either.
TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
  const std::pair<double, double> cases[] = {{0.5, 0},    {1.5, 2},      {2.5, 2},
                                             {-0.5, -0},  {-1.5, -2},    {2.4999, 2},
                                             {2.5001, 3}, {327.68, 328}, {3.0, 3}};
  for (auto [in, out] : cases) EXPECT_EQ(RoundHalfEven(in), out) << in;
}

TEST(ShortText, CutsAt255Bytes) {
  const std::string long_text(300, 'a');
  EXPECT_EQ(ShortText(long_text).size(), 255u);
  EXPECT_EQ(ShortText("abc").str(), "abc");
}

TEST(Cp1251, RoundTripsCyrillicAndMarksWhatItLacks) {
  const std::string utf8 = "Частотомер №1 «OK»";
  const std::string bytes = Utf8ToCp1251(utf8);
  EXPECT_EQ(bytes.size(), 18u);  // one byte a character
  // Without the cast a signed char would be negative here and never equal 0xD7.
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xD7);
  EXPECT_EQ(Cp1251ToUtf8(bytes), utf8);
  // Each byte of the broken sequence gets its own mark, while the complete three-byte character
  // below gets a single one.
  EXPECT_EQ(Utf8ToCp1251("a\xE2\x82"), "a??");  // a sequence cut short
  EXPECT_EQ(Utf8ToCp1251("漢"), "?");
}

// The last byte decides: above "." adds a full stop, "." itself or lower does not. Cyrillic ends
// in a byte above 0x7F, which must count as unsigned to sort after the point. An empty text has no
// last byte and stays empty.
TEST(ErrorBoxText, AddsAFullStopAfterCharactersThatSortAfterThePoint) {
  EXPECT_EQ(ErrorBoxText("File not found"), "File not found.");
  EXPECT_EQ(ErrorBoxText("'x' is not a valid integer value"), "'x' is not a valid integer value.");
  EXPECT_EQ(ErrorBoxText("Done."), "Done.");
  EXPECT_EQ(ErrorBoxText("50%"), "50%");  // "%" sorts before "."
  EXPECT_EQ(ErrorBoxText("Ошибка аудиоустройства"), "Ошибка аудиоустройства.");
  EXPECT_EQ(ErrorBoxText(""), "");
}

TEST(IoErrorText, NamesTheKnownCodes) {
  EXPECT_EQ(IoErrorText(2), "File not found");
  EXPECT_EQ(IoErrorText(3), "Invalid filename");
  EXPECT_EQ(IoErrorText(4), "Too many open files");
  EXPECT_EQ(IoErrorText(5), "File access denied");
  EXPECT_EQ(IoErrorText(100), "Read beyond end of file");
  EXPECT_EQ(IoErrorText(101), "Disk full");
  EXPECT_EQ(IoErrorText(106), "Invalid numeric input");
  // A code without a text of its own is told by its number.
  EXPECT_EQ(IoErrorText(32), "I/O error 32");
}

}  // namespace
}  // namespace meters
