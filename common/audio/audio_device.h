// Our own small interfaces for a recording and a playback device, in place of the platform's
// wave interfaces. Every device is stereo, signed 16-bit, at the rate it is opened with.
//
// Recording: the owner queues buffers (WaveHeader) at the tail; the device fills them one at
// a time in queue order and returns each full buffer with one notification, in order. A
// buffer that is still queued is refused. A reset stops recording and returns every queued
// buffer, each with its own notification, in queue order.
//
// Playback: buffers written go to a play queue and play back to back; a wait completes once
// after the open and once for every finished buffer (an auto-reset event).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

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

  virtual ~InputDevice() = default;
  // Opens the device at the rate; false when it does not open (nothing else is reported).
  virtual bool Open(std::int32_t sample_rate, DoneCallback done) = 0;
  // Appends the buffer to the queue; false (queue unchanged) when it is still queued or the
  // device is not open.
  virtual bool AddBuffer(WaveHeader* header) = 0;
  virtual void Start() = 0;
  virtual void Reset() = 0;
  virtual void Close() = 0;
};

class OutputDevice {
 public:
  virtual ~OutputDevice() = default;
  // The device check: whether the playback device exists.
  virtual bool Exists() = 0;
  // Opens the device; the wait completes once right after a successful open.
  virtual bool Open(std::int32_t sample_rate) = 0;
  // Appends a buffer to the play queue; the caller leaves it untouched until its wait.
  virtual void Write(const StereoFrame* data, std::uint32_t frames) = 0;
  // Waits for the event, at most `timeout`; false on time-out.
  virtual bool Wait(std::chrono::milliseconds timeout) = 0;
  // Stops playback at once and returns the queued buffers.
  virtual void Reset() = 0;
  virtual void Close() = 0;
};

// A source of recorded frames for a threaded recording device (a sound card, a file, the
// simulated jig). Read blocks for about the duration of the frames asked for and returns how
// many it delivered (0 when nothing came in that time).
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  virtual bool Open(std::int32_t sample_rate) = 0;
  virtual std::size_t Read(StereoFrame* out, std::size_t frames) = 0;
  virtual void Close() = 0;
};

// Where a threaded playback device plays its frames. Play blocks for about their duration
// and returns early once `abort` is set.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual bool Exists() = 0;
  virtual bool Open(std::int32_t sample_rate) = 0;
  virtual void Play(const StereoFrame* frames, std::size_t count,
                    const std::function<bool()>& abort) = 0;
  virtual void Close() = 0;
};

struct AudioDevices {
  std::unique_ptr<InputDevice> input;
  std::unique_ptr<OutputDevice> output;
};

// The devices for a name: empty for the system's default devices, a sound card's name (or a
// part of it), "sim:KEY=VALUE,..." for the simulated test jig or signal source, or
// "file:PATH" to record from a sound file (with a silent playback device).
AudioDevices MakeAudioDevices(const std::string& name);

}  // namespace meters
