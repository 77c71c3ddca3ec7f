#include "common/meter_program.h"

#include <utility>

namespace meters {

MeterProgram::MeterProgram(AudioDevices devices, Dispatcher& dispatcher)
    : devices_(std::move(devices)),
      capture_(
          *devices_.input, dispatcher,
          [this](const CaptureBlock& block) {
            WimData(block);
            if (block.recorded) blocks.Notify();
          },
          [this](const std::optional<AppError>& error) { CaptureEnded(error); }) {}

MeterProgram::~MeterProgram() = default;

void MeterProgram::SwitchDevices(AudioDevices devices) {
  AudioDevices old = Exchange(std::move(devices));
  const std::optional<AppError> error = OpenError();
  if (!error) return;
  Exchange(std::move(old));
  throw *error;
}

AudioDevices MeterProgram::Exchange(AudioDevices devices) {
  const bool capturing = capture_.is_open();
  capture_.StopCapture();
  StopOutput();
  std::swap(devices_, devices);
  capture_.SetDevice(*devices_.input);
  lost_ = false;
  StartOnNewDevices();
  if (capturing) OpenCaptureAgain();
  return devices;
}

std::optional<AppError> MeterProgram::OpenError() const {
  if (!capture_.is_open() || !capture_.error()) return std::nullopt;
  return capture_.error();
}

void MeterProgram::CaptureEnded(const std::optional<AppError>& error) {
  if (error) {
    ReportLoss(*error);
    return;
  }
  RecordingEnded();
  if (on_recording_end) on_recording_end();
}

void MeterProgram::ReportLoss(const AppError& error) {
  if (lost_) return;
  lost_ = true;
  if (on_device_error) on_device_error(error);
}

}  // namespace meters
