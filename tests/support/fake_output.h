// A playback device for tests that keeps a copy of every buffer written and finishes each
// at once, optionally only the first `stall_after` of them, or fails for good once
// `fail_after` of them have been written.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/audio/audio_device.h"
#include "common/audio/scripted_input.h"

namespace meters::testing {

using namespace std::chrono_literals;

class RecordingOutput : public OutputDevice {
 public:
  bool exists = true;
  bool opens = true;
  int stall_after = -1;
  int fail_after = -1;  // set before the generator starts; later through SetFailed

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
  WaitResult Wait(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [&] { return Failed() || pending_ > 0; })) {
      return WaitResult::kTimedOut;
    }
    if (Failed()) {
      ++failed_waits;
      return WaitResult::kFailed;
    }
    --pending_;
    return WaitResult::kDone;
  }
  void Reset() override { ++resets; }
  void Close() override { ++closes; }
  std::optional<AppError> Error() const override {
    std::lock_guard lock(mutex_);
    if (Failed()) return AppError("playback device 'fake' stopped working: gone");
    return std::nullopt;
  }

  // Makes the device fail from now on (or work again), while the generator runs.
  void SetFailed(bool failed) {
    std::lock_guard lock(mutex_);
    fail_after = failed ? 0 : -1;
    cv_.notify_all();
  }

  std::vector<std::vector<StereoFrame>> WaitForBuffers(std::size_t count) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, 5s, [&] { return buffers_.size() >= count; });
    return buffers_;
  }
  std::atomic<int> resets{0};
  std::atomic<int> closes{0};
  std::atomic<int> failed_waits{0};

 private:
  bool Failed() const { return fail_after >= 0 && static_cast<int>(buffers_.size()) >= fail_after; }
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::vector<StereoFrame>> buffers_;
  int pending_ = 0;
  std::int32_t rate_ = 0;
};

// A scripted recording device (left in `input`, opening or not) with a recording output: the
// devices a window's sound-card choice makes in tests.
inline AudioDevices ScriptedDevices(ScriptedInputDevice*& input, bool opens = true) {
  auto device = std::make_unique<ScriptedInputDevice>();
  device->open_ok = opens;
  input = device.get();
  return AudioDevices{std::move(device), std::make_unique<RecordingOutput>()};
}

// The devices of a scripted card called `name` with a recording output, for a test that
// switches a program to another card; `input` is left on the new card's input.
inline AudioDevices ScriptedCard(const std::string& name, ScriptedInputDevice*& input) {
  auto device = std::make_unique<ScriptedInputDevice>();
  device->name = name;
  input = device.get();
  return {std::move(device), std::make_unique<RecordingOutput>()};
}

}  // namespace meters::testing
