#include "common/capture_device.h"

#include <algorithm>

#include "common/audio/device_errors.h"

namespace meters {

CaptureDevice::CaptureDevice(InputDevice& device, Dispatcher& dispatcher, Consumer consumer,
                             EndHandler on_end)
    : device_(&device),
      dispatcher_(dispatcher),
      consumer_(std::move(consumer)),
      on_end_(std::move(on_end)),
      self_(std::make_shared<CaptureDevice*>(this)) {}

CaptureDevice::~CaptureDevice() {
  StopCapture();
}

void CaptureDevice::OpenCapture(std::int32_t sample_rate, std::int32_t frames_per_buffer) {
  StopCapture();
  ++generation_;
  sample_rate_ = sample_rate;
  last_block_ = std::chrono::steady_clock::now();
  error_.reset();
  ended_ = false;
  frames_ = frames_per_buffer > 0 ? frames_per_buffer : 0;
  for (std::size_t i = 0; i < headers_.size(); ++i) {
    // Cleared, so that nothing ever reads memory the device has not written.
    buffers_[i] = std::make_unique<StereoFrame[]>(static_cast<std::size_t>(frames_));
    headers_[i] =
        WaveHeader{buffers_[i].get(), static_cast<std::uint32_t>(frames_), 0, false, false};
  }
  open_ = true;
  if (frames_ == 0) {
    error_ = AppError("capture is not opened: no frames per buffer");
    return;
  }

  const std::weak_ptr<CaptureDevice*> weak = self_;
  const std::uint64_t generation = generation_;
  WaveHeader* const first = headers_.data();
  Dispatcher& dispatcher = dispatcher_;
  const bool opened = device_->Open(
      sample_rate,
      [weak, generation, first, &dispatcher](WaveHeader* header) {
        const int index = static_cast<int>(header - first);
        // The block as this fill left it, taken here, on the device's side, while the device
        // is not writing into the buffer: a window thread that lags by more than two blocks
        // would otherwise read a buffer that the device is already filling again.
        auto recorded = std::make_shared<const std::vector<StereoFrame>>(
            header->data, header->data + header->frames);
        dispatcher.Post([weak, index, generation, recorded = std::move(recorded)] {
          if (const auto self = weak.lock()) (*self)->WimData(index, generation, recorded);
        });
      },
      [weak, generation, &dispatcher](const std::optional<AppError>& error) {
        dispatcher.Post([weak, generation, error] {
          if (const auto self = weak.lock()) (*self)->DeviceEnded(generation, error);
        });
      });
  if (!opened) {
    error_ = device_->Error().value_or(DeviceDoesNotOpen(device_->Name(), true, std::nullopt, ""));
  }
  device_->AddBuffer(&headers_[0]);
  device_->AddBuffer(&headers_[1]);
  device_->Start();
}

void CaptureDevice::DeviceEnded(std::uint64_t generation, const std::optional<AppError>& error) {
  // The end of an earlier open, or one that a stop has overtaken, is no news.
  if (!open_ || generation != generation_ || ended_) return;
  ended_ = true;
  error_ = error;
  if (on_end_) on_end_(error);
}

bool CaptureDevice::CheckSilence(std::chrono::milliseconds limit) {
  if (!recording() || std::chrono::steady_clock::now() - last_block_ < limit) return false;
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(limit).count();
  DeviceEnded(generation_, DeviceSilent(device_->Name(), sample_rate_, seconds));
  return true;
}

void CaptureDevice::StopCapture() {
  if (!open_) return;
  device_->Reset();
  device_->Close();
  for (auto& buffer : buffers_) buffer.reset();
  current_block_ = {};
  current_frames_ = nullptr;
  open_ = false;
}

void CaptureDevice::SetDevice(InputDevice& device) {
  StopCapture();
  device_ = &device;
}

void CaptureDevice::WimData(int index, std::uint64_t generation,
                            std::shared_ptr<const std::vector<StereoFrame>> recorded_frames) {
  // A notification that arrives after a stop names released buffers: it is dropped.
  if (!open_ || index < 0 || index >= static_cast<int>(headers_.size())) return;
  if (pair_toggle_ == 0) {
    device_->AddBuffer(&headers_[2]);
    device_->AddBuffer(&headers_[3]);
  } else {
    device_->AddBuffer(&headers_[0]);
    device_->AddBuffer(&headers_[1]);
  }
  const bool recorded = generation == generation_;
  if (recorded) last_block_ = std::chrono::steady_clock::now();
  current_frames_ = recorded ? std::move(recorded_frames) : nullptr;
  if (!recorded) {
    current_block_ = {};
  } else if (current_frames_ != nullptr) {
    current_block_ =
        SampleBlock(current_frames_->data(),
                    std::min(current_frames_->size(), static_cast<std::size_t>(frames_)));
  } else {
    current_block_ = SampleBlock(headers_[index].data, static_cast<std::size_t>(frames_));
  }
  consumer_({current_block_, recorded, pair_toggle_, index});
  pair_toggle_ = pair_toggle_ + 1 > 1 ? 0 : pair_toggle_ + 1;
}

}  // namespace meters
