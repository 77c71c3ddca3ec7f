// Recording and playback devices that run a thread of their own over a FrameSource or a
// FrameSink, keeping the queue contracts of audio_device.h for every back end. When the back
// end ends or fails, the thread stops its work and says so once; it never retries on its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "common/audio/audio_device.h"
#include "common/audio/buffer_queue.h"

namespace meters {

class ThreadedInputDevice : public InputDevice {
 public:
  // `name` is the device as the operator named it, for messages.
  explicit ThreadedInputDevice(std::unique_ptr<FrameSource> source, std::string name = "default");
  ~ThreadedInputDevice() override;

  bool Open(std::int32_t sample_rate, DoneCallback done, EndCallback ended) override;
  bool AddBuffer(WaveHeader* header) override;
  void Start() override;
  void Reset() override;
  void Close() override;
  std::optional<AppError> Error() const override { return open_error_; }
  std::string Name() const override { return name_; }

 private:
  void Run();

  std::unique_ptr<FrameSource> source_;
  std::string name_;
  std::optional<AppError> open_error_;  // owner's thread only
  std::mutex mutex_;
  std::condition_variable wake_;
  BufferQueue queue_;
  DoneCallback done_;
  EndCallback ended_;
  std::vector<StereoFrame> chunk_;
  std::thread thread_;
  bool open_ = false;
  bool started_ = false;
  bool quit_ = false;
};

class ThreadedOutputDevice : public OutputDevice {
 public:
  explicit ThreadedOutputDevice(std::unique_ptr<FrameSink> sink, std::string name = "default");
  ~ThreadedOutputDevice() override;

  bool Exists() override;
  bool Open(std::int32_t sample_rate) override;
  void Write(const StereoFrame* data, std::uint32_t frames) override;
  WaitResult Wait(std::chrono::milliseconds timeout) override;
  void Reset() override;
  void Close() override;
  std::optional<AppError> Error() const override;

 private:
  struct Pending {
    const StereoFrame* data;
    std::uint32_t frames;
  };
  using Clock = std::chrono::steady_clock;
  void Run();
  // Signals the event, to be seen by a wait from `due` on; under mutex_.
  void Signal(Clock::time_point due = Clock::time_point::min());

  std::unique_ptr<FrameSink> sink_;
  std::string name_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;   // the player thread
  std::condition_variable event_;  // the owner's wait
  std::deque<Pending> queue_;      // front is playing while playing_ is set
  std::thread thread_;
  std::optional<AppError> error_;  // why it did not open or stopped playing
  bool open_ = false;
  bool playing_ = false;
  // One entry per signal not yet waited for: when it may be seen (a finished buffer when it
  // has been heard), in order.
  std::deque<Clock::time_point> signals_;
  bool failed_ = false;
  bool quit_ = false;
  std::atomic<bool> abort_{false};
};

}  // namespace meters
