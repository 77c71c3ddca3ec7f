// A playback device for tests that keeps a copy of every buffer written and finishes each
// at once, optionally only the first `stall_after` of them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "common/audio/audio_device.h"

namespace meters::testing {

using namespace std::chrono_literals;

class RecordingOutput : public OutputDevice {
 public:
  bool exists = true;
  bool opens = true;
  int stall_after = -1;

  bool Exists() override { return exists; }
  bool Open(std::int32_t rate) override {
    std::lock_guard lock(mutex_);
    rate_ = rate;
    if (opens) ++pending_;
    return opens;
  }
  void Write(const StereoFrame* data, std::uint32_t frames) override {
    std::lock_guard lock(mutex_);
    buffers_.emplace_back(data, data + frames);
    if (stall_after < 0 || static_cast<int>(buffers_.size()) <= stall_after) ++pending_;
    cv_.notify_all();
  }
  bool Wait(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [&] { return pending_ > 0; })) return false;
    --pending_;
    return true;
  }
  void Reset() override { ++resets; }
  void Close() override { ++closes; }

  std::vector<std::vector<StereoFrame>> WaitForBuffers(std::size_t count) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, 5s, [&] { return buffers_.size() >= count; });
    return buffers_;
  }
  std::atomic<int> resets{0};
  std::atomic<int> closes{0};

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::vector<StereoFrame>> buffers_;
  int pending_ = 0;
  std::int32_t rate_ = 0;
};

}  // namespace meters::testing
