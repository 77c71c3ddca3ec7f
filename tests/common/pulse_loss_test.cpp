// Both programs' console modes on a sound card that is not there, and through a private sound
// server that dies under them: each ends at once, or within 2 s of the loss, with status 1 and
// one line, uses next to no CPU meanwhile, and nothing of the sound libraries' chatter reaches
// standard error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>

#include "hertzo/app/console_command.h"
#include "ommix/app/console_command.h"
#include "tests/support/command.h"
#include "tests/support/cpu_time.h"
#include "tests/support/files.h"
#include "tests/support/pulse_server.h"

namespace meters {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Counts the lines written to it, for a test thread to watch while the console runs.
class LineCounter : public std::streambuf {
 public:
  std::atomic<int> lines{0};

 protected:
  int overflow(int c) override {
    if (c == '\n') ++lines;
    return c;
  }
};

// Standard error (the file descriptor) goes to a file while this lives.
class CapturedStderr {
 public:
  explicit CapturedStderr(const fs::path& path) : path_(path) {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(file, STDERR_FILENO);
    close(file);
  }
  ~CapturedStderr() { Restore(); }
  std::string Restore() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      dup2(saved_, STDERR_FILENO);
      close(saved_);
      saved_ = -1;
    }
    return testing::ReadFile(path_);
  }

 private:
  fs::path path_;
  int saved_ = -1;
};

TEST(SoundCard, AMissingCardEndsEachConsoleAtOnce) {
  using Command = testing::CommandRun::Command;
  struct Case {
    const char* program;
    Command command;
    const char* err;
  };
  for (const Case& c : {Case{"ommix", ommix::RunConsoleCommand,
                             "ommix: Ошибка аудиоустройства\n"
                             "ommix: recording device 'nosuchcard' not found.\n"},
                        Case{"hertzo", hertzo::RunConsoleCommand,
                             "hertzo: recording device 'nosuchcard' not found.\n"}}) {
    SCOPED_TRACE(c.program);
    testing::WorkDir dir("meters_card");
    for (const char* name : {"ommix.dat", "ommix_r.dat", "rang", "hz.dat"}) {
      fs::copy_file(fs::path(METERS_DATA_DIR) / name, dir.path() / name);
    }
    CapturedStderr library(dir.path() / "stderr.txt");
    testing::CommandRun command(c.command);
    const auto start = Clock::now();
    EXPECT_EQ(command.Run({"--console", "--device", "nosuchcard", "--blocks", "3"}), 1);
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_EQ(command.err(), c.err);
    EXPECT_EQ(library.Restore(), "");
  }
}

TEST(SoundServerLoss, EachConsoleEndsWithinTwoSecondsWithOneLine) {
  using Command = testing::CommandRun::Command;
  struct Case {
    const char* program;
    Command command;
  };
  for (const Case& c :
       {Case{"ommix", ommix::RunConsoleCommand}, Case{"hertzo", hertzo::RunConsoleCommand}}) {
    SCOPED_TRACE(c.program);
    testing::WorkDir dir("meters_loss");
    for (const char* name : {"ommix.dat", "ommix_r.dat", "rang", "hz.dat"}) {
      fs::copy_file(fs::path(METERS_DATA_DIR) / name, dir.path() / name);
    }
    testing::PulseServer server;
    ASSERT_EQ(server.Start(), "");

    LineCounter counter;
    std::ostream out(&counter);
    std::ostringstream err;
    CapturedStderr library(dir.path() / "stderr.txt");
    const std::vector<std::string> args = {"--console"};
    auto run = std::async(std::launch::async, [&] { return c.command(args, out, err); });
    const auto deadline = Clock::now() + 20s;
    while (counter.lines < 3 && Clock::now() < deadline &&
           run.wait_for(10ms) == std::future_status::timeout) {
    }
    ASSERT_GE(counter.lines, 3) << err.str();

    const auto cpu = testing::ProcessCpuTime();
    const auto killed = Clock::now();
    server.Stop(SIGKILL);
    ASSERT_EQ(run.wait_for(5s), std::future_status::ready) << "the console did not end";
    const int status = run.get();
    EXPECT_LT(Clock::now() - killed, 2s);
    std::this_thread::sleep_until(killed + 1s);
    EXPECT_LT(testing::ProcessCpuTime() - cpu, 300ms);
    const std::string chatter = library.Restore();

    EXPECT_EQ(status, 1);
    // The start line, then one line for the loss.
    const auto lines = testing::Split(err.str(), '\n');
    ASSERT_EQ(lines.size(), 2u) << err.str();
    EXPECT_NE(lines[0].find("measuring on the default device"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind(std::string(c.program) + ": ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("device 'default' stopped working"), std::string::npos) << lines[1];
    EXPECT_EQ(chatter, "");
  }
}

}  // namespace
}  // namespace meters
