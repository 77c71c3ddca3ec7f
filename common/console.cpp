#include "common/console.h"

#include <atomic>
#include <csignal>

#include "common/cli_args.h"

namespace meters {
namespace {

std::atomic<bool> g_interrupted{false};

extern "C" void OnInterrupt(int) {
  g_interrupted = true;
}

}  // namespace

AudioDevices ConsoleDevices(const std::optional<std::string>& name) {
  try {
    return MakeAudioDevices(name.value_or(""));
  } catch (const AppError& e) {
    throw UsageError(std::string("--device: ") + e.what());
  }
}

ConsoleSession::ConsoleSession(std::string program, std::ostream& err)
    : program_(std::move(program)),
      err_(err),
      loop_([this](const AppError& e) { ShowError(e); }),
      last_block_(std::chrono::steady_clock::now()) {
  g_interrupted = false;
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
}

ConsoleSession::~ConsoleSession() {
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}

void ConsoleSession::ShowError(const AppError& error) {
  err_ << program_ << ": " << ErrorBoxText(error.what()) << std::endl;
}

std::function<void(const std::string&)> ConsoleSession::MessageBox() {
  return [this](const std::string& text) { err_ << program_ << ": " << text << std::endl; };
}

bool ConsoleSession::Guard(const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (const AppError& e) {
    ShowError(e);
    return false;
  }
}

void ConsoleSession::BlockDone() {
  last_block_ = std::chrono::steady_clock::now();
  ++blocks_;
  if (limit_ > 0 && blocks_ >= limit_) loop_.Quit();
}

void ConsoleSession::Run(int limit) {
  limit_ = limit;
  last_block_ = std::chrono::steady_clock::now();
  // The signal handler only sets a flag; the loop looks at it ten times a second.
  loop_.AddTimer(std::chrono::milliseconds(100), [this] {
    if (g_interrupted) loop_.Quit();
    if (!warned_silence_ &&
        std::chrono::steady_clock::now() - last_block_ > std::chrono::seconds(5)) {
      warned_silence_ = true;
      err_ << program_ << ": no sound arrives from the recording device" << std::endl;
    }
  });
  if (limit_ > 0 && blocks_ >= limit_) return;
  loop_.RunUntil(nullptr, std::chrono::steady_clock::time_point::max());
}

}  // namespace meters
