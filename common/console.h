// The shared frame of the programs' live console modes: the event loop with the error shown
// where a window would show its error box, message boxes as lines on standard error, an end on
// Ctrl-C or after a number of blocks, and a notice when no sound arrives.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "common/audio/audio_device.h"
#include "common/event_loop.h"

namespace meters {

// The devices of a --device option (the system's default ones without it); a malformed name
// is bad usage (UsageError).
AudioDevices ConsoleDevices(const std::optional<std::string>& name);

class ConsoleSession {
 public:
  // `program` leads every line on `err`.
  ConsoleSession(std::string program, std::ostream& err);
  ~ConsoleSession();

  EventLoop& loop() { return loop_; }
  // A message box: its text on a line of its own.
  std::function<void(const std::string&)> MessageBox();
  // Runs a handler; an error ends it and is shown as the error box would show it. Returns
  // whether the handler completed.
  bool Guard(const std::function<void()>& handler);
  // Counts a block; the session ends after `limit` blocks (0: until interrupted).
  void BlockDone();
  // Runs the loop until the block limit is reached or Ctrl-C (or SIGTERM) arrives.
  void Run(int limit);

 private:
  void ShowError(const AppError& error);

  std::string program_;
  std::ostream& err_;
  EventLoop loop_;
  int blocks_ = 0;
  int limit_ = 0;
  std::chrono::steady_clock::time_point last_block_;
  bool warned_silence_ = false;
};

}  // namespace meters
