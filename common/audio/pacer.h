// Keeps a simulated device in real time: each call waits until the frames handed on so far
// are due at the sample rate. After an idle spell the clock starts afresh.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace meters {

class Pacer {
 public:
  using Clock = std::chrono::steady_clock;

  void Start(std::int32_t sample_rate) {
    rate_ = sample_rate;
    frames_ = 0;
    start_ = Clock::now();
  }
  // Waits until `frames` more frames are due.
  void Advance(std::size_t frames) {
    const auto now = Clock::now();
    if (now - Due() > std::chrono::milliseconds(200)) {  // idle: do not rush to catch up
      start_ = now;
      frames_ = 0;
    }
    frames_ += frames;
    std::this_thread::sleep_until(Due());
  }

 private:
  Clock::time_point Due() const {
    return start_ +
           std::chrono::microseconds(frames_ * 1000000 / static_cast<std::uint64_t>(rate_));
  }
  std::int32_t rate_ = 48000;
  std::uint64_t frames_ = 0;
  Clock::time_point start_ = Clock::now();
};

}  // namespace meters
