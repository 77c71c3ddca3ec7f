// Recording and playback devices that run a thread of their own over a FrameSource or a
// FrameSink, keeping the queue contracts of audio_device.h for every back end. When the back
// end ends or fails, the thread stops its work and says so once; it never retries on its own.
//
// Every call into the back end (opening, reading or playing, closing) is made on the device's
// thread, and the owner waits for it within the limits of device_waits.h: a back end that hangs
// for good (a frozen sound server, a stalled pipe) makes an open fail, or a close return, with
// "does not answer", and its thread is left behind. Such a thread holds the back end and
// everything else it touches in a state it shares with the device (Shared), and never touches
// the owner's buffers or callbacks again. A device whose thread is still stuck does not open
// again; once the thread has ended, it does.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/audio/audio_device.h"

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
  struct Shared;
  static void Run(const std::shared_ptr<Shared>& shared);
  // Gives up on the thread, under the shared lock: it quits whenever it can, and is left
  // behind, with `report` to tell.
  void LeaveBehind(std::optional<AppError> report);

  std::shared_ptr<Shared> shared_;
  std::string name_;
  std::optional<AppError> open_error_;  // owner's thread only
  std::thread thread_;                  // owner's thread only
  bool open_ = false;                   // owner's thread only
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
  struct Shared;
  static void Run(const std::shared_ptr<Shared>& shared);
  // Gives up on the thread, under the shared lock: it quits whenever it can, and is left
  // behind, with `report` to tell.
  void LeaveBehind(std::optional<AppError> report);

  std::shared_ptr<Shared> shared_;
  std::string name_;
  std::thread thread_;  // owner's thread only
  bool open_ = false;   // owner's thread only
};

}  // namespace meters
