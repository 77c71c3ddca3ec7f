// A playback device for tests that keeps a copy of every buffer written and finishes the first
// few of each open at once, the later ones each after its playing time as a card would,
// optionally only the first `stall_after` of them, or fails for good once `fail_after` of them
// have been written. A device that finished every buffer at once would keep the generator's
// real-time thread filling buffers without a pause: on a machine of two cores, two such tests
// side by side would leave nothing for the window threads.
#pragma once

#include <algorithm>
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
    finished_ = 0;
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
    const auto until = std::chrono::steady_clock::now() + timeout;
    if (!cv_.wait_until(lock, until, [&] { return Failed() || pending_ > 0; })) {
      return WaitResult::kTimedOut;
    }
    if (finished_ >= kAtOnce && !Failed()) {
      cv_.wait_until(lock, std::min(until, played_), [&] { return Failed(); });
      if (!Failed() && std::chrono::steady_clock::now() < played_) return WaitResult::kTimedOut;
    }
    if (Failed()) {
      ++failed_waits;
      return WaitResult::kFailed;
    }
    --pending_;
    ++finished_;
    // The next buffer plays once this one has (from now on, after a stall).
    const auto frames = buffers_.empty() ? 0 : buffers_.back().size();
    const auto playing = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(rate_ > 0 ? static_cast<double>(frames) / rate_ : 0));
    played_ = std::max(played_, std::chrono::steady_clock::now()) + playing;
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
  static constexpr int kAtOnce = 4;  // the open's completion and the first buffers
  std::vector<std::vector<StereoFrame>> buffers_;
  int pending_ = 0;
  int finished_ = 0;
  std::chrono::steady_clock::time_point played_{};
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
