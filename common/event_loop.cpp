/*
 * Runs posted tasks and timer ticks on the thread that calls RunUntil. Post and Quit work under
 * the mutex and wake that thread, so other threads may call them; the timers have no lock and
 * belong to the looping thread. Tasks run with the mutex released, so they may post more.
 */
#include "common/event_loop.h"

#include <algorithm>

namespace meters {

EventLoop::EventLoop(std::function<void(const AppError&)> on_error)
    : on_error_(std::move(on_error)) {}

void EventLoop::Post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void EventLoop::AddTimer(std::chrono::milliseconds interval, std::function<void()> tick) {
  timers_.push_back({interval, Clock::now() + interval, std::move(tick)});
}

void EventLoop::Quit() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_one();
}

void EventLoop::RunTask(const std::function<void()>& task) {
  try {
    task();
  } catch (const AppError& e) {
    if (on_error_) {
      on_error_(e);
    } else {
      throw;
    }
  }
}

void EventLoop::RunPending() {
  std::deque<std::function<void()>> now;
  {
    std::lock_guard lock(mutex_);
    now.swap(tasks_);
  }
  // Tasks posted by this batch stay queued for the next call, which keeps this one finite.
  for (const auto& task : now) RunTask(task);
}

bool EventLoop::RunUntil(const std::function<bool()>& done, Clock::time_point deadline) {
  for (;;) {
    if (done && done()) return true;
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      if (quit_) {
        // The request is used up here, so the loop can be run again; tasks still queued stay.
        quit_ = false;
        return false;
      }
      auto wake_at = std::min(deadline, Clock::now() + std::chrono::hours(1));
      for (const Timer& t : timers_) wake_at = std::min(wake_at, t.next);
      wake_.wait_until(lock, wake_at, [&] { return quit_ || !tasks_.empty(); });
      if (!tasks_.empty()) {
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
    }
    if (task) {
      RunTask(task);
      continue;
    }
    const auto now = Clock::now();
    for (Timer& t : timers_) {
      if (t.next <= now) {
        t.next += t.interval;
        // With a 100 ms interval and a tick due at 1000, running at 1030 sets 1100, but running at
        // 1250 sets 1350.
        if (t.next <= now) t.next = now + t.interval;  // fell behind: skip the missed ticks
        RunTask(t.tick);
      }
    }
    // Asked again because a tick just run may have met the condition.
    if (now >= deadline) return done && done();
  }
}

}  // namespace meters
