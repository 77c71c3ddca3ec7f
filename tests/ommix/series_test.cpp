// Loading the standard series and matching a value against it.
#include "ommix/core/series.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "common/error.h"

namespace ommix {
namespace {

namespace fs = std::filesystem;

// Write puts the given bytes at a path that carries the process id, so test processes running side
// by side do not share a file. Binary mode keeps each line end as the test spells it, and the
// temporary stream closes the file before the path is returned for loading. A later call replaces
// the content, and TearDown removes the file.
class SeriesFileTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& bytes) {
    path_ = (fs::temp_directory_path() / ("rang_" + std::to_string(getpid()))).string();
    std::ofstream(path_, std::ios::binary) << bytes;
    return path_;
  }
  void TearDown() override { fs::remove(path_); }
  std::string path_;
};

TEST_F(SeriesFileTest, ReadsMantissasAndShortMarks) {
  MeterState state;
  // The number is the text before the plus, and what follows the plus is ignored. A leading space
  // and hexadecimal with $ are accepted ($2F is 47). Values are stored in one byte, so 300 becomes
  // 300 - 256 = 44 and -1 becomes 255. The last line needs no line end.
  LoadSeries(state, Write("10+\r\n11\n 47+ anything\n300\n-1\n$2F+"));
  ASSERT_EQ(state.SeriesCount, 6);
  const std::uint8_t values[] = {10, 11, 47, 44, 255, 47};
  const std::int32_t shorts[] = {kTrue, kFalse, kTrue, kFalse, kFalse, kTrue};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(state.SeriesValues[i], values[i]) << i;
    EXPECT_EQ(state.SeriesShort[i], shorts[i]) << i;
  }
}

TEST_F(SeriesFileTest, BadNumbersStopTheLoadWithTheNumbersText) {
  struct Case {
    const char* file;
    const char* error;
  };
  // A space before the plus belongs to the number and spoils it, and a plus in front leaves an
  // empty number. An empty line is an entry too, even at the end of the file, so a second line end
  // after the last number is an error.
  const Case cases[] = {{"10+\n47 +\n", "'47 ' is not a valid integer value"},
                        {"10\n\n47\n", "'' is not a valid integer value"},
                        {"10\n+47\n", "'' is not a valid integer value"},
                        {"10\n47\n\n", "'' is not a valid integer value"},
                        {"10\n4x7\n", "'4x7' is not a valid integer value"}};
  for (const Case& c : cases) {
    MeterState state;
    try {
      LoadSeries(state, Write(c.file));
      ADD_FAILURE() << c.file;
    } catch (const meters::AppError& e) {
      EXPECT_STREQ(e.what(), c.error);
      EXPECT_EQ(e.file(), path_);
    }
    // The valid 10 before the bad line is not counted either.
    EXPECT_EQ(state.SeriesCount, 0);
  }
}

TEST_F(SeriesFileTest, EmptyFileLongFileAndMissingFile) {
  MeterState state;
  LoadSeries(state, Write(""));
  EXPECT_EQ(state.SeriesCount, 0);

  std::string lines;
  // Writes 10 to 73, so the 64th entry is 10 + 63 = 73. The text line added after them would be an
  // error if it were still parsed.
  for (int i = 0; i < 64; ++i) lines += std::to_string(10 + i) + "\n";
  LoadSeries(state, Write(lines + "99\nnot a number\n"));  // past the 64th: ignored
  EXPECT_EQ(state.SeriesCount, 64);
  EXPECT_EQ(state.SeriesValues[63], 73);

  try {
    LoadSeries(state, "/nonexistent/rang");
    FAIL();
  } catch (const meters::AppError& e) {
    EXPECT_STREQ(e.what(), "File not found");
    EXPECT_EQ(e.file(), "/nonexistent/rang");
  }
  EXPECT_EQ(state.SeriesCount, 64);  // unchanged by a failed load
}

// The helpers set every input of the search anew before each call, because FindStandardValue may
// change DisplayDecimals. The scale turns kOhm or uF into the displayed unit: 0.5 kOhm with 1000
// is shown in ohms. The display is shared by the calls of a test, so an empty result also shows
// that the previous text was cleared.
class MatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Part of an E24-like series; 10, 47 and 91 are short-series entries.
    const std::uint8_t values[] = {10, 15, 47, 51, 91};
    const std::int32_t shorts[] = {kTrue, kFalse, kTrue, kFalse, kTrue};
    for (int i = 0; i < 5; ++i) {
      state.SeriesValues[i] = values[i];
      state.SeriesShort[i] = shorts[i];
    }
    state.SeriesCount = 5;
    state.FullSeries = kTrue;
  }
  std::string MatchResistance(MeasureMode mode, double kohm, double scale, int decimals) {
    state.Mode = mode;
    state.LastResistance = kohm;
    state.DisplayScale = scale;
    state.DisplayDecimals = static_cast<std::uint8_t>(decimals);
    FindStandardValue(state, display);
    return display.Label10.text;
  }
  std::string MatchCapacitance(double farads, double scale, int decimals) {
    state.Mode = MeasureMode::CxLow;
    state.CapFarads = farads;
    state.DisplayScale = scale;
    state.DisplayDecimals = static_cast<std::uint8_t>(decimals);
    FindStandardValue(state, display);
    return display.Label10.text;
  }
  MeterState state;
  MeterDisplay display;
};

TEST_F(MatchTest, NearestValueInTheMainValuesUnit) {
  EXPECT_EQ(MatchResistance(MeasureMode::RxLow, 4.75, 1, 2), "  4.70");
  // 500 ohm is 10 away from 510 but 30 away from 470.
  EXPECT_EQ(MatchResistance(MeasureMode::RxLow, 0.5, 1000, 1), " 510.0");
  EXPECT_EQ(MatchResistance(MeasureMode::RxHigh, 1500, 0.001, 1), "   1.5");
  EXPECT_EQ(MatchCapacitance(0.023461e-6, 1, 3), " 0.015");  // 23461 pF: 15000 beats 47000
}

TEST_F(MatchTest, OverflowNegativeAndZero) {
  // The limit depends on the mode: 1000.5 kOhm shows nothing in RxLow but finds 1.0 MOhm in
  // RxHigh.
  EXPECT_EQ(MatchResistance(MeasureMode::RxLow, 1000.5, 1, 1), "");
  EXPECT_EQ(MatchResistance(MeasureMode::RxHigh, 5100.5, 0.001, 1), "");
  EXPECT_EQ(MatchResistance(MeasureMode::RxHigh, 1000.5, 0.001, 1), "   1.0");
  // Values of zero or below show a plain 0, and the decimals asked for are reset to 0.
  EXPECT_EQ(MatchResistance(MeasureMode::RxLow, -0.3, 1000, 1), "     0");
  EXPECT_EQ(state.DisplayDecimals, 0);
  EXPECT_EQ(MatchCapacitance(0, 1000000, 0), "     0");
}

// A capacitance zero far below the raw value (a stored -1.7E+0308) makes the value to match
// infinite, or the largest finite values: neither has a candidate within reach.
TEST_F(MatchTest, ValuesBeyondEveryCandidateShowNothing) {
  const double max = std::numeric_limits<double>::max();
  EXPECT_EQ(MatchCapacitance(1.7e302, 1, 3), "");  // 1.7e314 pF: beyond every double
  EXPECT_EQ(MatchCapacitance(std::numeric_limits<double>::infinity(), 1, 3), "");
  EXPECT_EQ(MatchCapacitance(max / 1e12, 1, 3), "");
  EXPECT_EQ(MatchResistance(MeasureMode::RxLow, -max, 1000, 1), "     0");
  // NaN ends up as 0, like a negative value, and not as an empty text.
  EXPECT_EQ(MatchCapacitance(std::nan(""), 1, 3), "     0");
}

TEST_F(MatchTest, ValuesJustBelowAPowerOfTenFindTheNextDecade) {
  // 99.99 pF lies in decade 1 by the 0.4343 rule, yet 100 is nearer than 91.
  EXPECT_EQ(MatchCapacitance(99.99e-12, 1000000, 0), "   100");
  // 0.4343 is log10(e) rounded up: times ln(99.99) it gives 1.99998, but times ln(99.995) it gives
  // 2.000004. The two cases lie on either side of the step between decades and must agree.
  EXPECT_EQ(MatchCapacitance(99.995e-12, 1000000, 0), "   100");
  // 99.9 nF, shown in uF: 100 nF, not 91 nF.
  EXPECT_EQ(MatchCapacitance(99.9e-9, 1, 3), " 0.100");
  // 95 is nearer to 91 than to 100 and stays there.
  EXPECT_EQ(MatchCapacitance(95e-12, 1000000, 0), "    91");
}

TEST_F(MatchTest, DecadeZeroShowsOneDecimal) {
  // With the 0 decimals asked for, 4.7 would be shown as 5, which is not in the series.
  EXPECT_EQ(MatchCapacitance(4.7e-12, 1000000, 0), "   4.7");
  EXPECT_EQ(state.DisplayDecimals, 1);
}

// A later entry wins only with a smaller difference, so the order of the table decides a tie.
TEST_F(MatchTest, EqualDifferencesKeepTheEarlierEntry) {
  state.SeriesValues[2] = 51;  // 10 15 51 47 91: 49 is 2 away from both 51 and 47
  state.SeriesValues[3] = 47;
  EXPECT_EQ(MatchCapacitance(49e-12, 1000000, 0), "    51");
}

TEST_F(MatchTest, ShortSeriesAndNoEligibleEntry) {
  state.FullSeries = kFalse;
  EXPECT_EQ(MatchResistance(MeasureMode::RxLow, 5.0, 1, 2), "  4.70");  // 51 is not short
  // With no entry allowed the result is empty, which differs from the 0 shown for a zero value. An
  // empty series gives the same.
  for (auto& s : state.SeriesShort) s = kFalse;
  EXPECT_EQ(MatchResistance(MeasureMode::RxLow, 5.0, 1, 2), "");
  state.SeriesCount = 0;
  state.FullSeries = kTrue;
  EXPECT_EQ(MatchResistance(MeasureMode::RxLow, 5.0, 1, 2), "");
}

}  // namespace
}  // namespace ommix
