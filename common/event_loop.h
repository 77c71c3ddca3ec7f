// The window thread's dispatch, without a window toolkit: work posted from any thread runs
// one task at a time on the thread that runs the loop, in the order it was posted, with
// repeating timers in between. Capture notifications reach their owner this way; the console
// modes run on it, and the windows post into their toolkit's own loop through the same
// Dispatcher interface.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "common/error.h"

namespace meters {

class Dispatcher {
 public:
  virtual ~Dispatcher() = default;
  // Queues `task` to run on the owner's thread. Safe from any thread.
  virtual void Post(std::function<void()> task) = 0;
};

class EventLoop : public Dispatcher {
 public:
  using Clock = std::chrono::steady_clock;
  // `on_error` shows an error that ended a task (the one place where errors are shown);
  // the loop then goes on with the next task.
  explicit EventLoop(std::function<void(const AppError&)> on_error = {});

  void Post(std::function<void()> task) override;

  // A timer that runs `tick` every `interval` on the loop's thread, from now on.
  void AddTimer(std::chrono::milliseconds interval, std::function<void()> tick);

  // Runs posted tasks and due timers until `done` returns true (checked after each task) or
  // until `deadline`; returns whether `done` became true.
  bool RunUntil(const std::function<bool()>& done, Clock::time_point deadline);
  // Runs the tasks that are queued now, without waiting.
  void RunPending();
  // Makes a running RunUntil return at its next check. Safe from any thread.
  void Quit();

 private:
  struct Timer {
    std::chrono::milliseconds interval;
    Clock::time_point next;
    std::function<void()> tick;
  };
  void RunTask(const std::function<void()>& task);

  std::function<void(const AppError&)> on_error_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::vector<Timer> timers_;
  bool quit_ = false;
};

}  // namespace meters
