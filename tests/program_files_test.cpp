// Both built programs run as a user runs them, in a child process: a file size limit that a
// log meets (the signal at its default action, as in a shell), and FIFOs and folders where a
// data file, a recording or a log is expected, refused at once rather than waited on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/csv_file.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
using meters::testing::ProgramRun;
using meters::testing::RunProgram;

// A folder that holds both programs' shipped data.
class ProgramFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"ommix.dat", "ommix_r.dat", "rang", "hz.dat"}) {
      fs::copy_file(fs::path(METERS_DATA_DIR) / name, dir_.path() / name);
    }
  }
  meters::testing::WorkDir dir_{"program_files"};
};

std::string Describe(const ProgramRun& run) {
  return "status " + std::to_string(run.status) + ", signal " + std::to_string(run.signal) + "\n" +
         run.err;
}

// A log that meets the limit part way through a record: told once, cut back to its last whole
// record, the measuring goes on to its end and the status is 1.
TEST_F(ProgramFilesTest, AFileSizeLimitCutsTheLogBackToItsLastWholeRecord) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::size_t lines;  // on standard output
  };
  const Case cases[] = {
      {OMMIX_PROGRAM,
       {"--console", "--device", "sim:r=4.7k", "--blocks", "8", "--precise", "--csv", "u.csv"},
       8},
      {HERTZO_PROGRAM,
       {"--console", "--device", "sim:f1=1500", "--blocks", "8", "--precise", "--csv", "u.csv"},
       8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    fs::remove("u.csv");
    // The header and about two records fit.
    const ProgramRun run = RunProgram(c.program, c.args, 1000);
    ASSERT_EQ(run.signal, 0) << Describe(run);
    EXPECT_EQ(run.status, 1) << Describe(run);
    const std::string told = "u.csv: Logging stopped: File too large.\n";
    EXPECT_NE(run.err.find(told), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(told), run.err.rfind(told)) << run.err;
    EXPECT_EQ(meters::testing::Split(run.out, '\n').size(), c.lines);
    const std::string log = meters::testing::ReadFile("u.csv");
    ASSERT_GE(log.size(), 2u);
    EXPECT_LE(log.size(), 1000u);
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
    std::string error;
    const auto records = meters::testing::ReadCsv("u.csv", error);
    ASSERT_GE(records.size(), 2u) << error;
    for (const auto& record : records) EXPECT_EQ(record.size(), records[0].size());
  }
}

// Every file either program opens, made a FIFO with nobody at its other end, or a folder: the
// start is refused at once, naming the file (a FIFO would hold it for ever, deaf to Ctrl-C).
TEST_F(ProgramFilesTest, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
  const auto fifo = [](const char* name) {
    return [name] {
      fs::remove(name);
      ASSERT_EQ(mkfifo(name, 0644), 0);
    };
  };
  const auto folder = [](const char* name) {
    return [name] {
      fs::remove(name);
      fs::create_directory(name);
    };
  };
  struct Case {
    const char* program;
    std::function<void()> make;
    std::vector<std::string> args;
    int status;
    std::string told;
  };
  const std::vector<std::string> ommix = {"--console", "--device", "sim:r=1k", "--blocks", "1"};
  const std::vector<std::string> hertzo = {"--console", "--device", "sim:f1=1000", "--blocks", "1"};
  auto with = [](std::vector<std::string> args, std::vector<std::string> more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const Case cases[] = {
      {OMMIX_PROGRAM, fifo("ommix.dat"), ommix, 1, "ommix: ommix.dat: Not a regular file.\n"},
      {OMMIX_PROGRAM, fifo("ommix_r.dat"), ommix, 1, "ommix: ommix_r.dat: Not a regular file.\n"},
      {OMMIX_PROGRAM, fifo("rang"), ommix, 1, "ommix: rang: Not a regular file.\n"},
      // The calibration file's trouble is told, and the meter measures uncorrected.
      {OMMIX_PROGRAM, fifo("ommix_cal.dat"), ommix, 0,
       "ommix: ommix_cal.dat: Not a regular file.\n"},
      {OMMIX_PROGRAM,
       fifo("rec.wav"),
       {"--console", "--device", "file:rec.wav", "--blocks", "1"},
       1,
       "ommix: rec.wav: Not a regular file.\n"},
      {OMMIX_PROGRAM, fifo("log.csv"), with(ommix, {"--csv", "log.csv"}), 1,
       "ommix: log.csv: Not a regular file.\n"},
      {OMMIX_PROGRAM,
       fifo("rec.wav"),
       {"--analyze", "rec.wav", "--mode", "rxlow", "--freq", "1000"},
       1,
       "ommix: rec.wav: Not a regular file.\n"},
      {OMMIX_PROGRAM, folder("ommix.dat"), ommix, 1, "ommix: ommix.dat: File access denied.\n"},
      {OMMIX_PROGRAM, folder("log.csv"), with(ommix, {"--csv", "log.csv"}), 1,
       "ommix: log.csv: File access denied.\n"},
      {HERTZO_PROGRAM, fifo("hz.dat"), hertzo, 1, "hertzo: hz.dat: Not a regular file.\n"},
      {HERTZO_PROGRAM,
       fifo("rec.wav"),
       {"--console", "--device", "file:rec.wav", "--blocks", "1"},
       1,
       "hertzo: rec.wav: Not a regular file.\n"},
      {HERTZO_PROGRAM, fifo("log.csv"), with(hertzo, {"--csv", "log.csv"}), 1,
       "hertzo: log.csv: Not a regular file.\n"},
      {HERTZO_PROGRAM,
       fifo("rec.wav"),
       {"--measure", "rec.wav"},
       1,
       "hertzo: rec.wav: Not a regular file.\n"},
      {HERTZO_PROGRAM, folder("hz.dat"), hertzo, 1, "hertzo: hz.dat: File access denied.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.told);
    for (const char* name : {"ommix.dat", "ommix_r.dat", "rang", "hz.dat"}) {
      fs::remove_all(name);
      fs::copy_file(fs::path(METERS_DATA_DIR) / name, name);
    }
    for (const char* name : {"ommix_cal.dat", "rec.wav", "log.csv"}) fs::remove_all(name);
    c.make();
    const ProgramRun run = RunProgram(c.program, c.args, RLIM_INFINITY, 10);
    EXPECT_NE(run.signal, SIGALRM) << "still waiting after 10 s";
    EXPECT_EQ(run.status, c.status) << Describe(run);
    EXPECT_NE(run.err.find(c.told), std::string::npos) << run.err;
  }
}

}  // namespace
