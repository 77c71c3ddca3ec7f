// Recording and playback devices that run a thread of their own over a FrameSource or a
// FrameSink, keeping the queue contracts of audio_device.h for every back end.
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
  explicit ThreadedInputDevice(std::unique_ptr<FrameSource> source);
  ~ThreadedInputDevice() override;

  bool Open(std::int32_t sample_rate, DoneCallback done) override;
  bool AddBuffer(WaveHeader* header) override;
  void Start() override;
  void Reset() override;
  void Close() override;

 private:
  void Run();

  std::unique_ptr<FrameSource> source_;
  std::mutex mutex_;
  std::condition_variable wake_;
  BufferQueue queue_;
  DoneCallback done_;
  std::vector<StereoFrame> chunk_;
  std::thread thread_;
  bool open_ = false;
  bool started_ = false;
  bool quit_ = false;
};

class ThreadedOutputDevice : public OutputDevice {
 public:
  explicit ThreadedOutputDevice(std::unique_ptr<FrameSink> sink);
  ~ThreadedOutputDevice() override;

  bool Exists() override;
  bool Open(std::int32_t sample_rate) override;
  void Write(const StereoFrame* data, std::uint32_t frames) override;
  bool Wait(std::chrono::milliseconds timeout) override;
  void Reset() override;
  void Close() override;

 private:
  struct Pending {
    const StereoFrame* data;
    std::uint32_t frames;
  };
  void Run();
  void Signal();  // under mutex_

  std::unique_ptr<FrameSink> sink_;
  std::mutex mutex_;
  std::condition_variable wake_;   // the player thread
  std::condition_variable event_;  // the owner's wait
  std::deque<Pending> queue_;      // front is playing while playing_ is set
  std::thread thread_;
  bool open_ = false;
  bool playing_ = false;
  bool signalled_ = false;
  bool quit_ = false;
  std::atomic<bool> abort_{false};
};

}  // namespace meters
