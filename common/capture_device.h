// CaptureDevice: records stereo 16-bit audio into four fixed buffers and hands each filled
// buffer to the program's measurement on the window thread. Buffers go back into the device's
// queue by a fixed pair policy: on each notification buffers 2 and 3 are requested when
// PairToggle is 0, buffers 0 and 1 when it is 1, and the device refuses those still queued.
// So blocks arrive in the order 0, 1, 2, 3, 0, ..., each exactly once, and a buffer that is
// queued again before it is measured waits behind three others. The measurement reads a copy of
// each fill taken on the device's side as the buffer comes back, so a window thread that falls
// behind by more than that still reads each block whole and as recorded.
//
// A device that does not open, and one that stops for good (lost, or a recording at its end),
// leave their reason here for the owner to poll, and the end is also handed to the owner on the
// window thread, once per open. So is a device that just goes quiet, when the owner asks
// (CheckSilence): a sound server that froze, or a pipe whose writer stalled, says nothing else.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/audio/audio_device.h"
#include "common/event_loop.h"
#include "common/sample_block.h"

namespace meters {

struct CaptureBlock {
  SampleBlock block;
  // False for a notification that a reset left behind before the current open: it names a
  // buffer of the reopened device that may not be recorded yet, so `block` is empty and the
  // consumer must not measure; it still takes its indicator step.
  bool recorded;
  std::uint8_t pair_toggle;  // PairToggle before it advances
  int buffer;                // which of the four buffers the notification names
};

// How long recording may deliver nothing before it is given up (the console's end, a window's
// box): long enough for the slowest block, at the lowest rate.
inline constexpr std::chrono::milliseconds kSilenceLimit{10000};

class CaptureDevice {
 public:
  // Runs on the window thread for every block. An exception it throws ends the notification
  // before PairToggle advances and is passed on to the dispatcher's error handler.
  using Consumer = std::function<void(const CaptureBlock&)>;
  // Runs on the window thread when recording of the current open has ended for good, after
  // its last block: with the device's error when it failed, without one at the end of a
  // recording.
  using EndHandler = std::function<void(const std::optional<AppError>& error)>;

  CaptureDevice(InputDevice& device, Dispatcher& dispatcher, Consumer consumer,
                EndHandler on_end = {});
  ~CaptureDevice();
  CaptureDevice(const CaptureDevice&) = delete;
  CaptureDevice& operator=(const CaptureDevice&) = delete;

  // Opens the device at the rate with four buffers of `frames_per_buffer` frames, queues
  // buffers 0 and 1 and starts recording. A device that does not open raises no error: no
  // block ever arrives, and error() says why. Without frames per buffer the device is not
  // opened at all (its buffers would come back empty at once, without end).
  void OpenCapture(std::int32_t sample_rate, std::int32_t frames_per_buffer);
  // Stops recording, closes the device and releases the buffers; nothing when not open.
  void StopCapture();
  // Records from another device from the next OpenCapture on; stops capture first. The old
  // device's notifications still on their way are dropped.
  void SetDevice(InputDevice& device);
  // The handling of one device notification for buffer `index`; normally posted by the
  // device through the dispatcher with the frames of that fill, which the block then shows.
  // Without them the block is the buffer itself.
  void WimData(int index, std::uint64_t generation,
               std::shared_ptr<const std::vector<StereoFrame>> recorded_frames = nullptr);

  // When recording has delivered no block for `limit`, since the open or since its last block,
  // it is given up as a device that stopped working (DeviceSilent), and the end handler hears
  // of it once; returns whether that happened now. For the owner's thread, now and then.
  bool CheckSilence(std::chrono::milliseconds limit);

  // Between OpenCapture and StopCapture, whether or not the device opened.
  bool is_open() const { return open_; }
  // Open, and blocks may still come: the device opened and has not ended.
  bool recording() const { return open_ && !error_ && !ended_; }
  // Why the device of the last open did not open or stopped working; nullopt otherwise.
  const std::optional<AppError>& error() const { return error_; }
  std::int32_t sample_rate() const { return sample_rate_; }
  std::string device_name() const { return device_->Name(); }
  std::uint8_t PairToggle() const { return pair_toggle_; }
  SampleBlock CurrentBlock() const { return current_block_; }

 private:
  void DeviceEnded(std::uint64_t generation, const std::optional<AppError>& error);

  InputDevice* device_;
  Dispatcher& dispatcher_;
  Consumer consumer_;
  EndHandler on_end_;
  std::array<WaveHeader, 4> headers_{};
  std::array<std::unique_ptr<StereoFrame[]>, 4> buffers_;
  std::int32_t frames_ = 0;
  std::uint8_t pair_toggle_ = 0;
  SampleBlock current_block_;
  std::shared_ptr<const std::vector<StereoFrame>> current_frames_;  // what current_block_ shows
  std::uint64_t generation_ = 0;                                    // counts the opens
  std::int32_t sample_rate_ = 0;
  std::chrono::steady_clock::time_point last_block_;  // or the open
  std::optional<AppError> error_;
  bool ended_ = false;
  bool open_ = false;
  // Posted notifications hold this weakly, so none outlives the component.
  std::shared_ptr<CaptureDevice*> self_;
};

}  // namespace meters
