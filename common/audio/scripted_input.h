// A recording device for tests that fills its queued buffers only when told to, without
// threads or sleeps, and logs every queue request with its answer, so that a test can follow
// the capture's buffer policy request by request.
#pragma once

#include <deque>
#include <vector>

#include "common/audio/audio_device.h"
#include "common/audio/buffer_queue.h"

namespace meters {

class ScriptedInputDevice : public InputDevice {
 public:
  struct Request {
    WaveHeader* header;
    bool accepted;
  };

  bool Open(std::int32_t sample_rate, DoneCallback done, EndCallback ended) override;
  bool AddBuffer(WaveHeader* header) override;
  void Start() override { started_ = open_; }
  void Reset() override;
  void Close() override;
  std::optional<AppError> Error() const override { return open_ok ? std::nullopt : open_error; }
  std::string Name() const override { return name; }

  // Fills the buffer at the head of the queue from `frames` (repeated or cut to fit) and
  // returns it with its notification; false when nothing is queued or recording is stopped.
  bool Record(const std::vector<StereoFrame>& frames);
  // Ends recording for good, as a failed device (with `error`) or a recording at its end does;
  // false when the device is not open.
  bool End(std::optional<AppError> error);

  bool open_ok = true;  // set false for a device that does not open
  std::string name = "scripted";
  std::optional<AppError> open_error = AppError("scripted device does not open");
  std::int32_t rate() const { return rate_; }
  bool is_open() const { return open_; }
  const std::deque<WaveHeader*>& queue() const { return queue_.buffers(); }
  std::vector<Request>& requests() { return requests_; }

 private:
  DoneCallback done_;
  EndCallback ended_;
  BufferQueue queue_;
  std::vector<Request> requests_;
  std::int32_t rate_ = 0;
  bool open_ = false;
  bool started_ = false;
};

}  // namespace meters
