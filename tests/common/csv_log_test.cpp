// The CSV log: record quoting, number and time texts, and a log that stays whole when a write
// fails part way or its file is removed, and that goes on in numbered files.
#include "common/csv_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <optional>

#include "common/error.h"
#include "common/format.h"
#include "tests/support/files.h"

namespace meters {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;

// `record` is the complete expected text, with the CR LF that ends it.
struct RecordCase {
  std::vector<std::string> fields;
  std::string record;
};

class CsvRecordTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(CsvRecordTest, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(CsvRecord(GetParam().fields), GetParam().record);
}

// A comma, a quote, a CR or an LF makes a field quoted, and quotes inside it are doubled: a lone
// quote becomes four, the outer pair around a doubled one. Leading spaces and non-ASCII letters
// need no quotes.
INSTANTIATE_TEST_SUITE_P(Records, CsvRecordTest,
                         ::testing::Values(RecordCase{{"a", "b"}, "a,b\r\n"},
                                           RecordCase{{}, "\r\n"}, RecordCase{{"", ""}, ",\r\n"},
                                           // A blank line would read as no field at all.
                                           RecordCase{{""}, "\"\"\r\n"},
                                           RecordCase{{" 4.70", "кОм", "<<"}, " 4.70,кОм,<<\r\n"},
                                           RecordCase{{"1,5", "x"}, "\"1,5\",x\r\n"},
                                           RecordCase{{"say \"hi\""}, "\"say \"\"hi\"\"\"\r\n"},
                                           RecordCase{{"\"", "a\rb", "c\nd"},
                                                      "\"\"\"\",\"a\rb\",\"c\nd\"\r\n"}));

struct NumberCase {
  double value;
  std::string text;  // empty: only that it is plain and reads back exactly
};

class PlainDecimalTest : public ::testing::TestWithParam<NumberCase> {};

// Non-finite values must give an empty text. Others must contain no exponent and must give the
// identical double through strtod, hence the exact comparison.
TEST_P(PlainDecimalTest, ShortestPlainTextThatReadsBack) {
  const double value = GetParam().value;
  const std::string text = PlainDecimal(value);
  if (!GetParam().text.empty()) {
    EXPECT_EQ(text, GetParam().text);
  }
  if (!std::isfinite(value)) {
    EXPECT_EQ(text, "");
    return;
  }
  EXPECT_EQ(text.find_first_not_of("-0123456789."), std::string::npos) << text;
  EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
}

// The extremes leave `text` empty because their plain form runs to hundreds of digits; the
// character and read-back checks still cover them.
INSTANTIATE_TEST_SUITE_P(
    Numbers, PlainDecimalTest,
    ::testing::Values(NumberCase{0, "0"}, NumberCase{4700, "4700"}, NumberCase{0.1, "0.1"},
                      NumberCase{-2.5, "-2.5"}, NumberCase{1e-7, "0.0000001"},
                      NumberCase{1e21, "1000000000000000000000"},
                      NumberCase{1.0 / 3, "0.3333333333333333"},
                      NumberCase{100.0001e-9, "0.0000001000001"},
                      NumberCase{std::numeric_limits<double>::denorm_min(), ""},
                      NumberCase{-std::numeric_limits<double>::max(), ""},
                      NumberCase{std::numeric_limits<double>::quiet_NaN(), ""},
                      NumberCase{std::numeric_limits<double>::infinity(), ""},
                      NumberCase{-std::numeric_limits<double>::infinity(), ""}));

struct TimeCase {
  const char* tz;  // POSIX rules, so that no zone database is needed
  std::chrono::nanoseconds since_epoch;
  std::string text;
};

// TZ belongs to the whole process, so each case sets it and puts the old state back afterwards.
// tzset must follow each change for the C library to take up the new zone.
class IsoTimeTest : public ::testing::TestWithParam<TimeCase> {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) old_tz_ = tz;
    setenv("TZ", GetParam().tz, 1);
    tzset();
  }
  void TearDown() override {
    // A variable that was unset is removed again, since one set to an empty text is a different
    // state.
    if (old_tz_) {
      setenv("TZ", old_tz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  std::optional<std::string> old_tz_;
};

TEST_P(IsoTimeTest, LocalTimeWithMillisecondsAndOffset) {
  // The cast is explicit because the clock's own duration may be coarser than nanoseconds, and
  // such a conversion is not implicit.
  const std::chrono::system_clock::time_point when(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(GetParam().since_epoch));
  EXPECT_EQ(IsoLocalTime(when, true), GetParam().text);
}

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
// POSIX counts offsets west of Greenwich as positive, so `CET-1` prints +01:00 and `<-0330>3:30`
// prints -03:30. For the latter, 23:59:59.999 UTC becomes 20:29:59.999. One millisecond before
// 1970 must round down to second 59 with 999 ms, not towards zero.
INSTANTIATE_TEST_SUITE_P(
    Times, IsoTimeTest,
    ::testing::Values(
        TimeCase{"UTC0", milliseconds(0), "1970-01-01T00:00:00.000+00:00"},
        TimeCase{"CET-1", milliseconds(1797395462123), "2026-12-16T05:31:02.123+01:00"},
        TimeCase{"<-0330>3:30", milliseconds(1709251199999), "2024-02-29T20:29:59.999-03:30"},
        // Milliseconds are cut, never rounded into the next second, also before 1970.
        TimeCase{"<+0545>-5:45", nanoseconds(1709251199999999999), "2024-03-01T05:44:59.999+05:45"},
        TimeCase{"UTC0", milliseconds(-1), "1969-12-31T23:59:59.999+00:00"}));

// The UTF-8 byte order mark, expected at the start of each log file.
const std::string kMark = "\xEF\xBB\xBF";
const std::vector<std::string> kHeader = {"time", "value"};
const std::string kHead = kMark + "time,value\r\n";

std::vector<std::string> Row(int i) {
  return {"row " + std::to_string(i), std::to_string(i * 1000)};
}

class CsvLogTest : public ::testing::Test {
 protected:
  testing::WorkDir dir_{"csv_log"};
};

TEST_F(CsvLogTest, WritesMarkHeaderAndEachRecordAtOnce) {
  // The old content is longer than the new header, so a file that was overwritten without being
  // emptied would keep a visible tail.
  testing::WriteFile("log.csv", "an older, longer run that is replaced\r\n");
  CsvLog log("log.csv", kHeader);
  EXPECT_EQ(ReadFile("log.csv"), kHead);
  log.Write({"a,b", "1"});
  EXPECT_EQ(ReadFile("log.csv"), kHead + "\"a,b\",1\r\n");  // on disk without a flush
  // Counts records; the header is not one of them.
  EXPECT_EQ(log.rows(), 1);
  EXPECT_EQ(log.path(), "log.csv");
  EXPECT_FALSE(log.failed());

  try {
    CsvLog missing("no/such/folder.csv", kHeader);
    FAIL() << "created";
  } catch (const AppError& e) {
    EXPECT_STREQ(e.what(), "File not found");
    EXPECT_EQ(e.file(), "no/such/folder.csv");
  }
}

// Writes until the log fails; returns the errors' texts.
std::vector<std::string> WriteRows(CsvLog& log, int count) {
  std::vector<std::string> errors;
  // Goes on after an error, so a log that reported its failure at each later write would give
  // several entries instead of one.
  for (int i = 0; i < count; ++i) {
    try {
      log.Write(Row(i));
    } catch (const AppError& e) {
      errors.push_back(e.file() + ": " + e.what());
    }
  }
  return errors;
}

TEST_F(CsvLogTest, AFailedWriteKeepsEveryWholeRecordAndIsToldOnce) {
  // Records are 11 to 16 bytes: the limit falls inside the fifth.
  std::string whole = kHead;
  for (int i = 0; i < 4; ++i) whole += CsvRecord(Row(i));
  // The mark, header and four records make 60 bytes. The fifth record, `row 4,4000` with its line
  // end, has 12, so 7 of them fit and 5 do not.
  const rlim_t limit = whole.size() + 7;
  std::vector<std::string> errors;
  long rows = 0;
  // The log lives and is closed under the limit; its errors and count are copied out to be checked
  // afterwards.
  testing::WithFileSizeLimit(limit, [&] {
    CsvLog log("log.csv", kHeader);
    errors = WriteRows(log, 10);
    rows = log.rows();
    EXPECT_TRUE(log.failed());
  });
  EXPECT_EQ(errors, std::vector<std::string>{"log.csv: Logging stopped: File too large"});
  EXPECT_EQ(rows, 4);
  // The 7 bytes that did fit have been cut off again, so the file ends with a whole record.
  EXPECT_EQ(ReadFile("log.csv"), whole);

  // A header that does not fit leaves an empty file.
  std::string refused;
  // The mark and header need 15 bytes, so the constructor itself throws.
  testing::WithFileSizeLimit(5, [&] {
    try {
      CsvLog log("small.csv", kHeader);
    } catch (const AppError& e) {
      refused = e.file() + ": " + e.what();
    }
  });
  EXPECT_EQ(refused, "small.csv: File too large");
  EXPECT_EQ(fs::file_size("small.csv"), 0u);
}

TEST_F(CsvLogTest, ARemovedFolderStopsTheLog) {
  fs::create_directory("run");
  CsvLog log("run/log.csv", kHeader);
  log.Write(Row(1));
  // On POSIX systems an open file stays writable after its name is gone, so the writes alone would
  // not fail; the log has to notice the removal.
  fs::remove_all("run");
  EXPECT_EQ(WriteRows(log, 3),
            std::vector<std::string>{"run/log.csv: Logging stopped: the file was removed"});
  EXPECT_TRUE(log.failed());
  EXPECT_EQ(log.rows(), 1);
  // The log must not create the folder again.
  EXPECT_FALSE(fs::exists("run"));
}

TEST_F(CsvLogTest, GoesOnInNumberedFilesEachWithItsHeader) {
  fs::create_directory("a.b");
  // The second name has a dot in its folder but no extension, so the number must go at the very
  // end and not before that dot.
  for (const std::string& first : {std::string("log.csv"), std::string("a.b/run")}) {
    // With 2 records to a file, five records fill two files and put one in the third. rows()
    // counts across all of them, and path() gives the file in use.
    CsvLog log(first, kHeader, 2);
    EXPECT_TRUE(WriteRows(log, 5).empty());
    EXPECT_EQ(log.rows(), 5);
    // Where the number goes in: index 3 gives `log-2.csv`, the full length gives `a.b/run-2`.
    const std::size_t dot = first == "log.csv" ? 3 : first.size();
    const auto numbered = [&](int n) {
      return first.substr(0, dot) + "-" + std::to_string(n) + first.substr(dot);
    };
    EXPECT_EQ(log.path(), numbered(3));
    EXPECT_EQ(ReadFile(first), kHead + CsvRecord(Row(0)) + CsvRecord(Row(1)));
    EXPECT_EQ(ReadFile(numbered(2)), kHead + CsvRecord(Row(2)) + CsvRecord(Row(3)));
    EXPECT_EQ(ReadFile(numbered(3)), kHead + CsvRecord(Row(4)));
    EXPECT_FALSE(fs::exists(numbered(4)));
  }
}

}  // namespace
}  // namespace meters
