// Formatting, rounding, short texts and error texts shared by both programs.
#include <gtest/gtest.h>

#include <string>

#include "common/error.h"
#include "common/format.h"
#include "common/short_text.h"

namespace meters {
namespace {

struct FixedCase {
  double value;
  int width;
  int decimals;
  const char* expected;
};

void PrintTo(const FixedCase& c, std::ostream* os) {
  *os << c.value << "," << c.width << "," << c.decimals;
}

class FixedFormatTest : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FixedFormatTest, RoundsPadsAndNeverCuts) {
  const FixedCase& c = GetParam();
  EXPECT_EQ(FixedFormat(c.value, c.width, c.decimals), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FixedFormatTest,
    ::testing::Values(FixedCase{999.97, 4, 0, "1000"}, FixedCase{0, 4, 0, "   0"},
                      FixedCase{0.979167 * 1000, 6, 1, " 979.2"}, FixedCase{1, 6, 4, "1.0000"},
                      FixedCase{-2, 6, 4, "-2.0000"}, FixedCase{0.01, 6, 4, "0.0100"},
                      FixedCase{1000, 6, 2, "1000.00"}, FixedCase{-979.167, 6, 1, "-979.2"},
                      FixedCase{-0.0, 4, 2, "0.00"}, FixedCase{5.1, 6, 1, "   5.1"},
                      FixedCase{1234567.0, 3, 0, "1234567"}));

TEST(FixedFormat, LongNumbersAreCutToAShortText) {
  EXPECT_EQ(FixedFormat(1e300, 6, 2).size(), ShortText::kMaxLength);
}

TEST(DefaultRealFormat, WritesTwentyThreeCharacters) {
  EXPECT_EQ(DefaultRealFormat(1000), " 1.00000000000000E+0003");
  EXPECT_EQ(DefaultRealFormat(-0.5), "-5.00000000000000E-0001");
  EXPECT_EQ(DefaultRealFormat(0), " 0.00000000000000E+0000");
  EXPECT_EQ(DefaultRealFormat(1.25e-300), " 1.25000000000000E-0300");
  EXPECT_EQ(DefaultRealFormat(47.123456789012345).size(), 23u);
}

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
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xD7);
  EXPECT_EQ(Cp1251ToUtf8(bytes), utf8);
  EXPECT_EQ(Utf8ToCp1251("a\xE2\x82"), "a??");  // a sequence cut short
  EXPECT_EQ(Utf8ToCp1251("漢"), "?");
}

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
  EXPECT_EQ(IoErrorText(32), "I/O error 32");
}

}  // namespace
}  // namespace meters
