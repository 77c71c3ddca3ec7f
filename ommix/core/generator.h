// The test-tone generator: a worker thread that synthesizes the sine of the left channel (the
// right stays silent) and plays it in two alternating buffers of 8192 frames, one playing
// while the other waits in the device's queue. It reads the tone parameters once per buffer;
// the window thread may change them at any time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/audio/audio_device.h"
#include "ommix/core/meter_state.h"

namespace ommix {

// One output channel's parameters for one buffer.
struct ToneChannel {
  std::int32_t on;  // 1 on, 0 off
  std::int32_t frequency;
  std::int32_t amplitude;
};

// Fills `area` with sample_count / 2 + 1 samples of the channel's sine, continuing the running
// time base `phase` (seconds), which becomes the time of the last, unplayed sample. A channel
// that is off gives zeros and restarts its time base.
void SynthesizeChannel(std::int16_t* area, const ToneChannel& channel, double& phase,
                       std::int32_t sample_count, std::int32_t sample_rate);

// Writes sample_count / 2 frames into `buffer`, left samples first.
void InterleaveChannels(meters::StereoFrame* buffer, const std::int16_t* left,
                        const std::int16_t* right, std::int32_t sample_count);

// Called on the generator thread, once, when the playback device stops working while the tone
// plays; the thread then ends its loop. It must only hand the news on to the window thread.
using DeviceFailure = std::function<void(const meters::AppError& error)>;

// A periodic wave that the generator plays on the left output in place of its tone while one is
// set (a calibration's multitone); the right stays silent. The generator takes it once per
// buffer and plays it from its start whenever another is set; clearing it brings the tone back.
class WaveOverride {
 public:
  using Period = std::shared_ptr<const std::vector<std::int16_t>>;
  void Set(Period period) {
    std::lock_guard lock(mutex_);
    period_ = std::move(period);
  }
  void Clear() { Set(nullptr); }
  Period Get() const {
    std::lock_guard lock(mutex_);
    return period_;
  }

 private:
  mutable std::mutex mutex_;
  Period period_;
};

// The generator thread. It starts running when created; destroying it sets Terminated and
// waits until Execute has returned.
class TServiceThread {
 public:
  TServiceThread(MeterState& state, meters::OutputDevice& device, DeviceFailure failed = {},
                 const WaveOverride* wave = nullptr);
  ~TServiceThread();
  TServiceThread(const TServiceThread&) = delete;
  TServiceThread& operator=(const TServiceThread&) = delete;

  void Terminate() { terminated_ = true; }

 private:
  void Execute();
  void FillBuffer(meters::StereoFrame* buffer, std::int16_t* left, std::int16_t* right);

  MeterState& state_;
  meters::OutputDevice& device_;
  DeviceFailure failed_;
  const WaveOverride* wave_;
  WaveOverride::Period playing_;  // the wave played now, and the next frame of it
  std::size_t wave_position_ = 0;
  std::atomic<bool> terminated_{false};
  std::thread thread_;
};

using GeneratorSlot = std::unique_ptr<TServiceThread>;
using MessageBox = std::function<void(const std::string&)>;
// Told when the device check finds no output device, with DeviceCheckError.
using DeviceCheck = std::function<void(const meters::AppError& missing)>;

// What a failed device check tells: in the box (the window text) the design's message
// "Ошибка аудиоустройства", then on the line below the card and why it is not there (the
// device's Error, when it knows); the English text is that reason alone.
meters::AppError DeviceCheckError(const meters::OutputDevice& device);

// The device check, then a running generator in `slot`; a missing output device is told to
// `check` (DeviceCheckError) and starts nothing. `failed` hears of a device that stops working
// later.
void StartGenerator(GeneratorSlot& slot, MeterState& state, meters::OutputDevice& device,
                    const DeviceCheck& check, const DeviceFailure& failed = {},
                    const WaveOverride* wave = nullptr);
// Ends the running generator and waits for it; nothing when none runs.
void StopGenerator(GeneratorSlot& slot);

// The volume track bar: Volume and LeftAmplitude from a position of 0..100.
void TrackBar1Change(MeterState& state, std::int32_t position);

// The restart button: stop, tone to 20000 Hz, a pause of the window thread, start again on
// the old time base.
void sb3Click(GeneratorSlot& slot, MeterState& state, meters::OutputDevice& device,
              const DeviceCheck& check,
              std::chrono::milliseconds pause = std::chrono::milliseconds(1000),
              const DeviceFailure& failed = {}, const WaveOverride* wave = nullptr);

}  // namespace ommix
