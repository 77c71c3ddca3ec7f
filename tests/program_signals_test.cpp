// Both built programs ended from outside while they measure, in a child process as a user runs
// them: SIGHUP (a closed terminal) ends a sweep or a console as SIGTERM does, with status 0,
// every point or row measured kept and a sweep's points not measured listed; SIGKILL leaves
// every line and every CSV record written before it whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/csv_file.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
using meters::testing::ProgramRun;
using meters::testing::RunProgram;
using meters::testing::Split;

class ProgramSignalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"ommix.dat", "ommix_r.dat", "rang", "hz.dat"}) {
      fs::copy_file(fs::path(METERS_DATA_DIR) / name, dir_.path() / name);
    }
  }
  // Runs the program and sends it `signal` once `lines` lines are on its standard output.
  static ProgramRun RunUntil(const char* program, const std::vector<std::string>& args, int signal,
                             std::size_t lines) {
    bool sent = false;
    return RunProgram(program, args, RLIM_INFINITY, 30, [&](pid_t pid, const ProgramRun& run) {
      if (!sent &&
          static_cast<std::size_t>(std::count(run.out.begin(), run.out.end(), '\n')) >= lines) {
        sent = true;
        kill(pid, signal);
      }
    });
  }
  // The log's records, each whole: the file ends with a record's end and every record has as
  // many fields as the header.
  static std::vector<std::vector<std::string>> WholeRecords(const std::string& path) {
    const std::string text = meters::testing::ReadFile(path);
    EXPECT_TRUE(text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") << text;
    std::string error;
    auto records = meters::testing::ReadCsv(path, error);
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_FALSE(records.empty());
    for (const auto& r : records) EXPECT_EQ(r.size(), records.front().size());
    return records;
  }

  meters::testing::WorkDir dir_{"program_signals"};
};

std::string Describe(const ProgramRun& run) {
  return "status " + std::to_string(run.status) + ", signal " + std::to_string(run.signal) + "\n" +
         run.out + run.err;
}

// A sweep of 8 points, ended after 3: each point went out as it was measured, on standard
// output and in the log alike.
TEST_F(ProgramSignalsTest, ASweepEndedFromOutsideKeepsEveryPointItMeasured) {
  const std::vector<std::string> args = {"--sweep", "--device", "sim:r=4.7k", "--from",
                                         "100",     "--to",     "2000",       "--points",
                                         "8",       "--csv",    "z.csv"};
  for (const int signal : {SIGHUP, SIGKILL}) {
    SCOPED_TRACE(signal);
    fs::remove("z.csv");
    const ProgramRun run = RunUntil(OMMIX_PROGRAM, args, signal, 4);  // the header, 3 points
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.back(), '\n') << run.out;
    const std::vector<std::string> lines = Split(run.out, '\n');
    ASSERT_GE(lines.size(), 4u) << Describe(run);
    EXPECT_EQ(lines[0], "f/Hz\tR/ohm\tX/ohm\t|Z|/ohm\tphase/deg\tsigma/ohm\tsigma/deg\treading");
    const auto records = WholeRecords("z.csv");
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0][0], "frequency_hz");
    // The points measured: whole, good readings of the resistor, the same in the log.
    std::size_t measured = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const std::vector<std::string> fields = Split(lines[i], '\t');
      ASSERT_EQ(fields.size(), 8u) << lines[i];
      if (fields[1] == "-") break;
      ++measured;
      EXPECT_NEAR(std::stod(fields[3]), 4700, 5) << lines[i];
      EXPECT_EQ(fields[7], "ok");
      if (i < records.size()) {
        EXPECT_EQ(std::stod(records[i][0]), std::stod(fields[0]));
        EXPECT_EQ(records[i][7], "1");
      }
    }
    EXPECT_GE(measured, 3u);
    EXPECT_LT(measured, 8u) << "the sweep ended before the signal";
    if (signal == SIGKILL) {
      EXPECT_EQ(run.signal, SIGKILL) << Describe(run);
      EXPECT_EQ(lines.size(), 1 + measured);
      // Each point is printed, then logged.
      EXPECT_GE(records.size(), measured);
      EXPECT_LE(records.size(), 1 + measured);
      continue;
    }
    // SIGHUP: as SIGTERM, the sweep stops with status 0 and lists the points it did not come
    // to, on standard output and in the log.
    EXPECT_EQ(run.signal, 0) << Describe(run);
    EXPECT_EQ(run.status, 0) << Describe(run);
    EXPECT_NE(run.err.find("ommix: the sweep stopped after " + std::to_string(measured) +
                           " of 8 points\n"),
              std::string::npos)
        << run.err;
    ASSERT_EQ(lines.size(), 9u) << run.out;
    ASSERT_EQ(records.size(), 9u);
    double before = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const std::vector<std::string> fields = Split(lines[i], '\t');
      EXPECT_GT(std::stod(fields[0]), before);  // each frequency once, ascending
      before = std::stod(fields[0]);
      EXPECT_EQ(std::stod(records[i][0]), before);
      if (i <= measured) continue;
      EXPECT_EQ(lines[i], fields[0] + "\t-\t-\t-\t-\t-\t-\tnot measured: the sweep stopped");
      EXPECT_EQ(records[i][3], "");
      EXPECT_EQ(records[i][7], "0");
      EXPECT_EQ(records[i][8], "not measured: the sweep stopped");
    }
  }
}

// The consoles' logs: SIGTERM and SIGHUP end them with status 0 and a record for every line;
// SIGKILL leaves every record before it whole.
TEST_F(ProgramSignalsTest, AConsoleLogKeepsEveryRowWhole) {
  const struct {
    const char* program;
    const char* device;
    int signal;
  } cases[] = {
      {OMMIX_PROGRAM, "sim:r=4.7k", SIGTERM},   {OMMIX_PROGRAM, "sim:r=4.7k", SIGHUP},
      {HERTZO_PROGRAM, "sim:f1=1500", SIGHUP},  {OMMIX_PROGRAM, "sim:r=4.7k", SIGKILL},
      {HERTZO_PROGRAM, "sim:f1=1500", SIGKILL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + std::to_string(c.signal));
    fs::remove("c.csv");
    const ProgramRun run =
        RunUntil(c.program, {"--console", "--device", c.device, "--csv", "c.csv"}, c.signal, 5);
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.back(), '\n');
    const std::size_t lines = Split(run.out, '\n').size();
    EXPECT_GE(lines, 5u);
    const auto records = WholeRecords("c.csv");
    if (c.signal == SIGKILL) {
      EXPECT_EQ(run.signal, SIGKILL) << Describe(run);
      // Each block is printed, then logged.
      EXPECT_GE(records.size(), lines);
      EXPECT_LE(records.size(), lines + 1);
    } else {
      EXPECT_EQ(run.signal, 0) << Describe(run);
      EXPECT_EQ(run.status, 0) << Describe(run);
      EXPECT_EQ(records.size(), lines + 1);
    }
  }
}

}  // namespace
