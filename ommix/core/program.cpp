#include "ommix/core/program.h"

#include "common/data_file.h"
#include "common/error.h"
#include "common/parse.h"
#include "common/thread_priority.h"
#include "ommix/core/analyze.h"
#include "ommix/core/calibration.h"
#include "ommix/core/series.h"
#include "ommix/core/settings.h"

namespace ommix {
OmmixProgram::OmmixProgram(meters::AudioDevices devices, meters::Dispatcher& dispatcher,
                           MessageBox box)
    : devices_(std::move(devices)),
      dispatcher_(dispatcher),
      box_(std::move(box)),
      capture_(
          *devices_.input, dispatcher,
          [this](const meters::CaptureBlock& block) { WimData(block); },
          [this](const std::optional<meters::AppError>& error) { CaptureEnded(error); }),
      self_(std::make_shared<OmmixProgram*>(this)) {}

OmmixProgram::~OmmixProgram() {
  FormHide();
  FormDestroy();
}

void OmmixProgram::FormCreate() {
  MeterState& s = meter.state;
  MeterControls& c = meter.controls;
  s.StartDirectory = meters::CurrentDirectory();
  ReadSettings(meter, "ommix.dat");
  settings_read_ = true;
  s.Mode = MeasureMode::RxLow;
  c.SpeedButton2 = s.FullSeries != 0 ? "П" : "К";
  c.Edit1 = std::to_string(s.FreqForR);
  c.Edit2 = std::to_string(s.FreqForL);
  LoadSeries(s, "rang");
  ReadExactValues(meter, "ommix_r.dat");
  exact_values_read_ = true;
  s.GenSampleRate = 48000;
  s.GenBufferBytes = 32768;
  s.LeftOn = 1;
  s.RightOn = 0;
  s.TestFrequency = s.FreqForR;
  s.RightFrequency = s.FreqForR;
  s.LeftAmplitude = s.Volume;
  s.RightAmplitude = 0;
  lost_ = false;
  StartGenerator(generator_, s, *devices_.output, DeviceCheckBox(), GeneratorFailure());
  s.CaptureSampleRate = 48000;
  s.CaptureFrames = 4096;
  capture_.OpenCapture(s.CaptureSampleRate, s.CaptureFrames);
  c.Timer2Enabled = true;
  // The precise measurement's own file: a missing one means no correction, and a file that
  // cannot be read or whose content is refused leaves the precise readings uncorrected
  // without stopping the meter. A refused file was read, and a new calibration may replace
  // it: what it holds could never be used.
  try {
    precise.set_calibration(ReadCalibration(kCalibrationFile));
    calibration_read_ = true;
  } catch (const CalibrationRefused& e) {
    calibration_read_ = true;
    calibration_error_ = meters::ConsoleErrorText(e);
  } catch (const meters::AppError& e) {
    calibration_error_ = meters::ConsoleErrorText(e);
  }
}

void OmmixProgram::FormShow() {
  meter.controls.ComboBox1Text = ExactEntry(meter, 1);
  meter.state.RefResistance = meters::ParseReal(meter.controls.ComboBox1Text);
}

void OmmixProgram::FormClose() {
  // A file that start-up did not read is not written: the stored calibration and exact
  // values are never replaced by values that were never loaded.
  if (settings_read_) meters::WriteDataFile("ommix.dat", SettingsLines(meter.state));
  if (exact_values_read_) meters::WriteDataFile("ommix_r.dat", ExactValueLines(meter));
}

void OmmixProgram::SaveCalibration() {
  if (!calibration_read_) {
    throw meters::AppError("Not written: start-up did not read the calibration", kCalibrationFile);
  }
  meters::WriteDataFile(kCalibrationFile, CalibrationLines(precise.calibration()));
}

void OmmixProgram::FormHide() {
  capture_.StopCapture();
}

void OmmixProgram::FormDestroy() {
  StopGenerator(generator_);
}

void OmmixProgram::TrackBar1Change(std::int32_t position) {
  meter.controls.TrackBar1 = position;
  ommix::TrackBar1Change(meter.state, position);
}

void OmmixProgram::sb3Click() {
  // Both streams are closed during the pause, so that a lost sound system starts afresh.
  const bool reopen = capture_.is_open() && !capture_.recording();
  if (reopen) capture_.StopCapture();
  ommix::sb3Click(generator_, meter.state, *devices_.output, DeviceCheckBox(), restart_pause,
                  GeneratorFailure());
  lost_ = false;
  if (reopen) capture_.OpenCapture(meter.state.CaptureSampleRate, meter.state.CaptureFrames);
}

void OmmixProgram::SwitchDevices(meters::AudioDevices devices) {
  meters::AudioDevices old = Exchange(std::move(devices));
  if (!capture_.is_open() || !capture_.error()) return;
  const meters::AppError error = *capture_.error();
  Exchange(std::move(old));
  throw error;
}

meters::AudioDevices OmmixProgram::Exchange(meters::AudioDevices devices) {
  const bool capturing = capture_.is_open();
  const bool playing = exact_values_read_;  // start-up went as far as the generator
  capture_.StopCapture();
  StopGenerator(generator_);
  std::swap(devices_, devices);
  capture_.SetDevice(*devices_.input);
  lost_ = false;
  // The tone comes back through another card with its own delay: the measurement waits for it
  // to settle again.
  meter.state.ToneSettleCount = 0;
  if (playing) {
    StartGenerator(generator_, meter.state, *devices_.output, DeviceCheckBox(), GeneratorFailure());
  }
  if (capturing) capture_.OpenCapture(meter.state.CaptureSampleRate, meter.state.CaptureFrames);
  return devices;
}

void OmmixProgram::CaptureEnded(const std::optional<meters::AppError>& error) {
  if (error) {
    ReportLoss(*error);
  } else if (on_recording_end) {
    on_recording_end();
  }
}

DeviceFailure OmmixProgram::GeneratorFailure() {
  const std::weak_ptr<OmmixProgram*> weak = self_;
  const std::uint64_t run = ++generator_run_;
  meters::Dispatcher& dispatcher = dispatcher_;
  return [weak, run, &dispatcher](const meters::AppError& error) {
    dispatcher.Post([weak, run, error] {
      const auto self = weak.lock();
      if (self && run == (*self)->generator_run_) (*self)->ReportLoss(error);
    });
  };
}

void OmmixProgram::ReportLoss(const meters::AppError& error) {
  if (lost_) return;
  lost_ = true;
  if (on_device_error) on_device_error(error);
}

void OmmixProgram::WimData(const meters::CaptureBlock& block) {
  if (raise_consumer_priority) meters::RaiseThreadPriority();
  if (!block.recorded) return;
  const std::int32_t frequency = meter.state.TestFrequency.load();  // as the analysis reads it
  AnalyzeBlock(meter.state, meter.display, block.block);
  precise.Measure(meter.state, meter.display, block.block, frequency,
                  meter.state.ToneSettleCount >= kPreciseSettleBlocks);
  if (on_block) on_block();
}

}  // namespace ommix
