// Keeps a simulated device in real time: each call waits until the frames handed on so far
// are due at the sample rate. After an idle spell the clock starts afresh. The wait can be cut
// short from another thread, so that a device closes at once whatever its rate.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace meters {

// A sleep that another thread can end early: Wake ends the sleep under way, or the next one
// when none is.
class WakeableSleep {
 public:
  using Clock = std::chrono::steady_clock;

  // Sleeps until `until`; false when woken before.
  bool SleepUntil(Clock::time_point until) {
    std::unique_lock lock(mutex_);
    const bool woken = wake_.wait_until(lock, until, [&] { return woken_; });
    woken_ = false;
    return !woken;
  }
  bool SleepFor(Clock::duration duration) { return SleepUntil(Clock::now() + duration); }
  void Wake() {
    {
      std::lock_guard lock(mutex_);
      woken_ = true;
    }
    wake_.notify_all();
  }
  // Forgets a Wake that no sleep has seen.
  void Clear() {
    std::lock_guard lock(mutex_);
    woken_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
};

class Pacer {
 public:
  using Clock = std::chrono::steady_clock;

  void Start(std::int32_t sample_rate) {
    rate_ = sample_rate;
    frames_ = 0;
    start_ = Clock::now();
    sleep_.Clear();
  }
  // Waits until `frames` more frames are due; false when Interrupt cut the wait short.
  bool Advance(std::size_t frames) {
    const auto now = Clock::now();
    if (now - Due() > std::chrono::milliseconds(200)) {  // idle: do not rush to catch up
      start_ = now;
      frames_ = 0;
    }
    frames_ += frames;
    return sleep_.SleepUntil(Due());
  }
  // From any thread: ends the wait under way at once (or the next one when none is).
  void Interrupt() { sleep_.Wake(); }

 private:
  Clock::time_point Due() const {
    return start_ +
           std::chrono::microseconds(frames_ * 1000000 / static_cast<std::uint64_t>(rate_));
  }
  std::int32_t rate_ = 48000;
  std::uint64_t frames_ = 0;
  Clock::time_point start_ = Clock::now();
  WakeableSleep sleep_;
};

}  // namespace meters
