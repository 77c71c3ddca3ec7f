// Our own small interfaces for a recording and a playback device, in place of the platform's
// wave interfaces. Every device is stereo, signed 16-bit, at the rate it is opened with.
//
// Recording: the owner queues buffers (WaveHeader) at the tail; the device fills them one at
// a time in queue order and returns each full buffer with one notification, in order. A
// buffer that is still queued is refused. A reset stops recording and returns every queued
// buffer, each with its own notification, in queue order.
//
// Playback: buffers written go to a play queue and play back to back; a wait completes once
// after the open and once for every finished buffer, when its last frame has been heard.
//
// Failures: a device that does not open says why (Error); one that refuses the sample rate says
// so with an error of the kind kRateRefused. A device that stops working while it runs
// (unplugged, its sound server gone) ends its thread's work at once and tells its owner once,
// instead of failing again and again.
//
// Closing a device, and resetting a playback device, return within a moment at any rate: the
// device threads' waits end as soon as they are asked to. A device that hangs inside its back
// end (a sound server that froze, a pipe whose writer stalled) does not hold its owner either:
// opening, resetting and closing give up within the limits of device_waits.h, and the device
// then says that it does not answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/error.h"
#include "common/sample_block.h"

namespace meters {

// One recording buffer, owned by the caller; the device keeps the last three fields.
struct WaveHeader {
  StereoFrame* data = nullptr;
  std::uint32_t frames = 0;    // the buffer's length
  std::uint32_t recorded = 0;  // frames filled
  bool queued = false;
  bool done = false;
};

class InputDevice {
 public:
  // Called on the device's own thread for every returned buffer, in order; it must only
  // hand the notification on to the owner's thread.
  using DoneCallback = std::function<void(WaveHeader*)>;
  // Called once on the device's own thread when recording has ended for good, after the
  // notification of the last buffer filled: with the error when the device failed, without
  // one at the end of a recording. Like DoneCallback it only hands the news on.
  using EndCallback = std::function<void(const std::optional<AppError>& error)>;

  virtual ~InputDevice() = default;
  // Opens the device at the rate; false when it does not open (Error says why).
  virtual bool Open(std::int32_t sample_rate, DoneCallback done, EndCallback ended) = 0;
  // Appends the buffer to the queue; false (queue unchanged) when it is still queued or the
  // device is not open.
  virtual bool AddBuffer(WaveHeader* header) = 0;
  virtual void Start() = 0;
  virtual void Reset() = 0;
  virtual void Close() = 0;
  // Why the last Open failed; nullopt when it opened or no reason is known.
  virtual std::optional<AppError> Error() const = 0;
  // The device as the operator named it ("default" for the system's own), for messages.
  virtual std::string Name() const = 0;
};

class OutputDevice {
 public:
  enum class WaitResult {
    kDone,      // the event came: the open, or a finished buffer
    kTimedOut,  // nothing within the time asked for
    kFailed,    // the device has stopped working; Error says why, and nothing more will come
  };

  virtual ~OutputDevice() = default;
  // The device check: whether the playback device exists; when it does not, Error says why
  // (no such card, a sound system that does not start or answer) where that is known.
  virtual bool Exists() = 0;
  // Opens the device; the wait completes once right after a successful open.
  virtual bool Open(std::int32_t sample_rate) = 0;
  // Appends a buffer to the play queue; the caller leaves it untouched until its wait.
  virtual void Write(const StereoFrame* data, std::uint32_t frames) = 0;
  // Waits for the event, at most `timeout`. A failed device answers at once, every time.
  virtual WaitResult Wait(std::chrono::milliseconds timeout) = 0;
  // Stops playback at once and returns the queued buffers.
  virtual void Reset() = 0;
  virtual void Close() = 0;
  // Why the device did not open or stopped working, or was not there at the last device check;
  // nullopt otherwise.
  virtual std::optional<AppError> Error() const = 0;
};

// The sample rates a sound card plausibly works at: from 8000 Hz, the telephone rate and the
// lowest that cards offer, to 384000 Hz, the highest of today's converters. The simulated cards
// open at these rates only, as a real card refuses a rate it cannot do.
inline constexpr std::int32_t kLowestCardRate = 8000;
inline constexpr std::int32_t kHighestCardRate = 384000;

// A source of recorded frames for a threaded recording device (a sound card, a file, the
// simulated jig). Read blocks for about the duration of the frames asked for and returns how
// many it delivered (0 when nothing came in that time, or when Interrupt cut it short).
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  virtual bool Open(std::int32_t sample_rate) = 0;
  virtual std::size_t Read(StereoFrame* out, std::size_t frames) = 0;
  // From another thread: ends the Read under way at once (or the next one, when none is).
  virtual void Interrupt() {}
  virtual void Close() = 0;
  // True once Read will never deliver again: a recording at its end, or a device that failed
  // (Error then says why). Read returns at once from then on.
  virtual bool Ended() const { return false; }
  // Why the last Open failed, or why the source failed while it ran; nullopt otherwise.
  virtual std::optional<AppError> Error() const { return std::nullopt; }
};

// Where a threaded playback device plays its frames. Play blocks for about their duration
// and returns early once `abort` is set (at once when Interrupt follows), or when the device
// fails (Error then says why, and Play returns at once from then on).
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual bool Exists() = 0;
  // Why the last Exists answered false, when the sink knows more than that (the sound system
  // does not start or does not answer); on the owner's thread, as Exists.
  virtual std::optional<AppError> Missing() const { return std::nullopt; }
  virtual bool Open(std::int32_t sample_rate) = 0;
  virtual void Play(const StereoFrame* frames, std::size_t count,
                    const std::function<bool()>& abort) = 0;
  // From another thread, after setting `abort`: ends Play's wait under way at once.
  virtual void Interrupt() {}
  virtual void Close() = 0;
  // Why the last Open failed, or why the device failed while it played; nullopt otherwise.
  virtual std::optional<AppError> Error() const { return std::nullopt; }
  // How long the frames that Play has handed on will still play: a sink that keeps a buffer
  // of its own returns from Play before they are heard.
  virtual std::chrono::microseconds Pending() { return std::chrono::microseconds(0); }
};

struct AudioDevices {
  std::unique_ptr<InputDevice> input;
  std::unique_ptr<OutputDevice> output;
};

// The devices for a name: empty for the system's default devices, a sound card's name (or a
// part of it), "sim:KEY=VALUE,..." for the simulated test jig or signal source, or
// "file:PATH" to record from a sound file (with a silent playback device). Throws AppError
// for a malformed simulated device or a "file:" without a path.
AudioDevices MakeAudioDevices(const std::string& name);

}  // namespace meters
