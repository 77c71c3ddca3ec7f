// Both programs' console modes on a sound card that is not there, and through a private sound
// server that dies under them: each ends at once, or within 2 s of the loss, with status 1 and
// one line, uses next to no CPU meanwhile, and nothing of the sound libraries' chatter reaches
// standard error. A server that freezes instead (stopped, not dead) holds neither: the consoles
// end after their silence or on Ctrl-C within the device limits, telling the devices that do not
// answer, and the programs that the windows drive tell the silence once, stay responsive and
// close within the limits. Every thread that had to be left behind ends once the server goes on.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "common/audio/device_waits.h"
#include "common/event_loop.h"
#include "hertzo/app/console_command.h"
#include "hertzo/core/program.h"
#include "ommix/app/console_command.h"
#include "ommix/core/program.h"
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
                             "ommix: playback device 'nosuchcard' not found.\n"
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
    // The start line and the columns' names, then one line for the loss.
    const auto lines = testing::Split(err.str(), '\n');
    ASSERT_EQ(lines.size(), 3u) << err.str();
    EXPECT_NE(lines[0].find("measuring on the default device"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind(std::string(c.program) + ": columns: ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind(std::string(c.program) + ": ", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find("device 'default' stopped working"), std::string::npos) << lines[2];
    EXPECT_EQ(chatter, "");
  }
}

// Starts a private server in a scratch folder with both programs' files; thaws and ends it when
// done, whatever happened, and then waits for the threads left behind to end.
class FrozenServer {
 public:
  explicit FrozenServer(const char* name) : dir_(name) {
    for (const char* file : {"ommix.dat", "ommix_r.dat", "rang", "hz.dat"}) {
      fs::copy_file(fs::path(METERS_DATA_DIR) / file, dir_.path() / file);
    }
    started_ = server_.Start();
  }
  ~FrozenServer() {
    server_.Thaw();
    server_.Stop();
    for (int i = 0; i < 1000 && StuckDeviceThreads() > 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(StuckDeviceThreads(), 0) << "a thread left behind did not end";
    TakeLeftBehindReports();
  }
  const std::string& started() const { return started_; }
  void Freeze() { server_.Freeze(); }
  void Thaw() { server_.Thaw(); }

 private:
  testing::WorkDir dir_;
  testing::PulseServer server_;
  std::string started_;
};

TEST(SoundServerFreeze, EachConsoleEndsWithinTheLimitsAndTellsTheDevicesThatDoNotAnswer) {
  using Command = testing::CommandRun::Command;
  struct Case {
    const char* program;
    Command command;
    bool interrupt;  // Ctrl-C a second after the freeze, else the console's silence ends it
  };
  for (const Case& c : {Case{"ommix", ommix::RunConsoleCommand, false},
                        Case{"ommix", ommix::RunConsoleCommand, true},
                        Case{"hertzo", hertzo::RunConsoleCommand, true}}) {
    SCOPED_TRACE(std::string(c.program) + (c.interrupt ? ", Ctrl-C" : ", silence"));
    FrozenServer server("meters_freeze");
    ASSERT_EQ(server.started(), "");
    LineCounter counter;
    std::ostream out(&counter);
    std::ostringstream err;
    CapturedStderr library(fs::current_path() / "stderr.txt");
    const std::vector<std::string> args = {"--console"};
    auto run = std::async(std::launch::async, [&] { return c.command(args, out, err); });
    // A console that hangs fails the test: the server goes on before the run is waited for.
    struct ThawFirst {
      FrozenServer& server;
      ~ThawFirst() { server.Thaw(); }
    } thaw_first{server};
    const auto deadline = Clock::now() + 20s;
    while (counter.lines < 3 && Clock::now() < deadline &&
           run.wait_for(10ms) == std::future_status::timeout) {
    }
    ASSERT_GE(counter.lines, 3) << err.str();

    server.Freeze();
    auto from = Clock::now();
    if (c.interrupt) {
      std::this_thread::sleep_for(1s);
      from = Clock::now();
      kill(getpid(), SIGINT);
    }
    // The silence is told after 10 s, looked for once a second; then the devices stop.
    const auto limit =
        (c.interrupt ? 1s : kSilenceLimit + 1s) + kDeviceStopLimit + kDeviceShortLimit + 2s;
    ASSERT_EQ(run.wait_for(limit + 5s), std::future_status::ready) << "the console did not end";
    const int status = run.get();
    EXPECT_LT(Clock::now() - from, limit);
    library.Restore();

    EXPECT_EQ(status, 1);
    const auto lines = testing::Split(err.str(), '\n');
    ASSERT_GE(lines.size(), 2u) << err.str();
    EXPECT_NE(lines[0].find("measuring on the default device"), std::string::npos) << lines[0];
    for (const std::string& line : lines) {
      EXPECT_EQ(line.rfind(std::string(c.program) + ": ", 0), 0u) << line;
    }
    const std::string text = err.str();
    EXPECT_EQ(text.find("nothing came from recording device 'default'") != std::string::npos,
              !c.interrupt)
        << text;
    EXPECT_NE(text.find("recording device 'default' does not answer."), std::string::npos) << text;
  }
}

// What a window does on a frozen server, through the program that it drives: the window's watch
// (CaptureDevice::CheckSilence on a timer of its loop) tells the silence once while the loop
// goes on, the operator's way to record again (`again`) comes back within the limits, and so
// does the close (`close`). `blocks` counts the program's blocks, `losses` its device errors.
void FreezeUnderTheWindow(FrozenServer& server, EventLoop& loop, CaptureDevice& capture,
                          const int& blocks, const std::vector<std::string>& losses,
                          const std::function<void()>& again, const std::function<void()>& close) {
  ASSERT_FALSE(capture.error());
  ASSERT_TRUE(loop.RunUntil([&] { return blocks >= 3; }, Clock::now() + 20s));

  server.Freeze();
  int ticks = 0;
  loop.AddTimer(100ms, [&] {
    ++ticks;
    capture.CheckSilence(1s);
  });
  auto start = Clock::now();
  ASSERT_TRUE(loop.RunUntil([&] { return !losses.empty(); }, start + 5s));
  loop.RunUntil(nullptr, Clock::now() + 1s);  // the loop goes on, and tells nothing more
  EXPECT_GT(ticks, 15);
  ASSERT_EQ(losses.size(), 1u);
  EXPECT_NE(losses[0].find("nothing came from recording device 'default'"), std::string::npos)
      << losses[0];

  start = Clock::now();
  again();
  EXPECT_LT(Clock::now() - start, kDeviceStopLimit + kDeviceStuckOpenLimit + 2s);
  start = Clock::now();
  close();
  EXPECT_LT(Clock::now() - start, kDeviceStopLimit + 1s);
  const std::vector<AppError> reports = TakeLeftBehindReports();
  ASSERT_FALSE(reports.empty());
  EXPECT_STREQ(reports[0].what(), "recording device 'default' does not answer");
}

TEST(SoundServerFreeze, TheRclMeterProgramTellsTheSilenceOnceAndClosesWithinTheLimits) {
  FrozenServer server("meters_freeze_ommix");
  ASSERT_EQ(server.started(), "");
  CapturedStderr library(fs::current_path() / "stderr.txt");
  EventLoop loop;
  int blocks = 0;
  std::vector<std::string> losses;
  auto program =
      std::make_unique<ommix::OmmixProgram>(MakeAudioDevices(""), loop, [](const std::string&) {});
  program->on_device_error = [&](const AppError& e) { losses.push_back(e.what()); };
  const auto counted = program->blocks.Add([&] { ++blocks; });
  program->raise_consumer_priority = false;
  program->restart_pause = 10ms;
  program->FormCreate();
  FreezeUnderTheWindow(
      server, loop, program->capture(), blocks, losses, [&] { program->sb3Click(); },
      [&] { program.reset(); });
}

TEST(SoundServerFreeze, TheFrequencyMeterProgramTellsTheSilenceOnceAndClosesWithinTheLimits) {
  FrozenServer server("meters_freeze_hertzo");
  ASSERT_EQ(server.started(), "");
  CapturedStderr library(fs::current_path() / "stderr.txt");
  EventLoop loop;
  int blocks = 0;
  std::vector<std::string> losses;
  auto program = std::make_unique<hertzo::HertzoProgram>(MakeAudioDevices(""), loop);
  program->on_device_error = [&](const AppError& e) { losses.push_back(e.what()); };
  const auto counted = program->blocks.Add([&] { ++blocks; });
  program->FormCreate();
  FreezeUnderTheWindow(
      server, loop, program->capture(), blocks, losses, [&] { program->ComboBox1Change(); },
      [&] { program.reset(); });
}

}  // namespace
}  // namespace meters
