#include "ommix/core/generator.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <numbers>
#include <utility>

#include "common/format.h"
#include "common/thread_priority.h"

namespace ommix {

void SynthesizeChannel(std::int16_t* area, const ToneChannel& channel, double& phase,
                       std::int32_t sample_count, std::int32_t sample_rate) {
  const std::int32_t n = sample_count / 2;
  if (channel.on == 0) {
    std::fill(area, area + n, std::int16_t{0});
    phase = 0;
    return;
  }
  const double w = 2 * std::numbers::pi * channel.frequency;
  double t = phase;
  for (std::int32_t k = 0; k <= n; ++k) {
    // The running time, not an accumulated angle: buffers join without a seam.
    t = static_cast<double>(k) / sample_rate + phase;
    double value = meters::RoundHalfEven(std::sin(w * t) * channel.amplitude);
    if (value > 32767) value = 32767;
    if (value < -32768) value = -32768;
    area[k] = static_cast<std::int16_t>(value);
  }
  phase = t;  // the time of sample n, the first of the next buffer
}

void InterleaveChannels(meters::StereoFrame* buffer, const std::int16_t* left,
                        const std::int16_t* right, std::int32_t sample_count) {
  for (std::int32_t j = 0; j < sample_count / 2; ++j) buffer[j] = {left[j], right[j]};
}

TServiceThread::TServiceThread(MeterState& state, meters::OutputDevice& device,
                               DeviceFailure failed, const WaveOverride* wave)
    : state_(state), device_(device), failed_(std::move(failed)), wave_(wave), thread_([this] {
        Execute();
      }) {}

TServiceThread::~TServiceThread() {
  terminated_ = true;
  if (thread_.joinable()) thread_.join();
}

void TServiceThread::FillBuffer(meters::StereoFrame* buffer, std::int16_t* left,
                                std::int16_t* right) {
  const std::int32_t samples = state_.GenBufferBytes / 2;
  state_.BuffersFilled.fetch_add(1);
  WaveOverride::Period wave = wave_ != nullptr ? wave_->Get() : nullptr;
  if (wave && !wave->empty()) {
    if (wave != playing_) wave_position_ = 0;
    playing_ = wave;
    const std::size_t frames = static_cast<std::size_t>(samples / 2);
    for (std::size_t j = 0; j < frames; ++j) {
      buffer[j] = {(*wave)[wave_position_], 0};
      if (++wave_position_ == wave->size()) wave_position_ = 0;
    }
    return;
  }
  playing_.reset();
  const ToneChannel l{state_.LeftOn.load(), state_.TestFrequency.load(),
                      state_.LeftAmplitude.load()};
  SynthesizeChannel(left, l, state_.LeftPhase, samples, state_.GenSampleRate);
  const ToneChannel r{state_.RightOn.load(), state_.RightFrequency.load(),
                      state_.RightAmplitude.load()};
  SynthesizeChannel(right, r, state_.RightPhase, samples, state_.GenSampleRate);
  InterleaveChannels(buffer, left, right, samples);
}

void TServiceThread::Execute() {
  meters::RaiseThreadPriority();  // where the system allows it
  if (!device_.Open(state_.GenSampleRate)) return;

  // One page-rounded block for the run: two output buffers, then the left and the right
  // scratch areas (each channel writes one sample more than its area; the spare takes the
  // right channel's extra sample).
  const std::size_t bytes = static_cast<std::size_t>(state_.GenBufferBytes);
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t size = (4 * bytes + page - 1) / page * page;
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) {  // no memory: end quietly, like a device that does not open
    device_.Close();
    return;
  }
  auto* bytes_at = static_cast<unsigned char*>(block);
  meters::StereoFrame* const out[2] = {reinterpret_cast<meters::StereoFrame*>(bytes_at),
                                       reinterpret_cast<meters::StereoFrame*>(bytes_at + bytes)};
  auto* const left = reinterpret_cast<std::int16_t*>(bytes_at + 2 * bytes);
  auto* const right = reinterpret_cast<std::int16_t*>(bytes_at + 2 * bytes + bytes / 2);
  const auto frames = static_cast<std::uint32_t>(bytes / 4);

  FillBuffer(out[0], left, right);
  int index = 0;
  while (!terminated_) {
    device_.Write(out[index], frames);
    // The open completes the first wait at once; later ones when the playing buffer ends. The
    // wait is bounded, so that a stalled device keeps a stop waiting for a moment at most.
    using Result = meters::OutputDevice::WaitResult;
    constexpr std::chrono::milliseconds kSlice{250};
    Result result = device_.Wait(kSlice);
    while (result == Result::kTimedOut && !terminated_) result = device_.Wait(kSlice);
    if (result == Result::kFailed) {
      // A lost device is told once, and the tone stops instead of failing buffer after buffer.
      if (failed_) {
        failed_(device_.Error().value_or(meters::AppError::WithWindowText(
            "playback device stopped working", "Звуковая карта перестала воспроизводить звук")));
      }
      break;
    }
    if (result != Result::kDone) break;
    index ^= 1;
    FillBuffer(out[index], left, right);
  }

  device_.Reset();
  munmap(block, size);
  device_.Close();
}

meters::AppError DeviceCheckError(const meters::OutputDevice& device) {
  const std::optional<meters::AppError> why = device.Error();
  std::string box = "Ошибка аудиоустройства";
  if (!why) return meters::AppError::WithWindowText("no playback device", box);
  // Appended piece by piece: GCC 12 at -O3 warns falsely about a chain of concatenations here.
  box += '\n';
  box += meters::ErrorBoxText(why->window_text());
  return meters::AppError::WithWindowText(why->what(), std::move(box));
}

void StartGenerator(GeneratorSlot& slot, MeterState& state, meters::OutputDevice& device,
                    const DeviceCheck& check, const DeviceFailure& failed,
                    const WaveOverride* wave) {
  StopGenerator(slot);
  if (!device.Exists()) {
    check(DeviceCheckError(device));
    return;
  }
  slot = std::make_unique<TServiceThread>(state, device, failed, wave);
}

void StopGenerator(GeneratorSlot& slot) {
  slot.reset();
}

void TrackBar1Change(MeterState& state, std::int32_t position) {
  state.Volume = static_cast<std::int32_t>(meters::RoundHalfEven(position / 100.0 * 32768));
  state.LeftAmplitude = state.Volume;
}

void sb3Click(GeneratorSlot& slot, MeterState& state, meters::OutputDevice& device,
              const DeviceCheck& check, std::chrono::milliseconds pause,
              const DeviceFailure& failed, const WaveOverride* wave) {
  StopGenerator(slot);
  state.TestFrequency = 20000;
  std::this_thread::sleep_for(pause);
  StartGenerator(slot, state, device, check, failed, wave);
}

}  // namespace ommix
