#include "ommix/core/program.h"

#include <cmath>

#include "common/audio/sim_devices.h"
#include "common/data_file.h"
#include "common/error.h"
#include "common/parse.h"
#include "common/thread_priority.h"
#include "ommix/core/analyze.h"
#include "ommix/core/calibration.h"
#include "ommix/core/log_row.h"
#include "ommix/core/series.h"
#include "ommix/core/settings.h"

namespace ommix {
OmmixProgram::OmmixProgram(meters::AudioDevices devices, meters::Dispatcher& dispatcher,
                           MessageBox box)
    : MeterProgram(std::move(devices), dispatcher),
      dispatcher_(dispatcher),
      box_(std::move(box)),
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
  StartGenerator(generator_, s, *devices_.output, DeviceCheckBox(), GeneratorFailure(), &wave_);
  s.CaptureSampleRate = 48000;
  s.CaptureFrames = 4096;
  capture_.OpenCapture(s.CaptureSampleRate, s.CaptureFrames);
  c.Timer2Enabled = true;
  // The precise measurement's own files: a missing one means no correction, and a file that
  // cannot be read or whose content is refused leaves the precise readings uncorrected
  // without stopping the meter.
  store_.Read();
  precise.set_calibration_set(store_.set());
  precise.set_card(meters::CardIdentity(capture_.device_name()), s.CaptureSampleRate);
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
  if (!store_.read()) {
    throw meters::AppError("Not written: start-up did not read the calibration", kCalibrationFile);
  }
  precise.set_calibration_set(store_.Merge(precise.frequency_calibration()));
}

void OmmixProgram::StartCalibration(Standard standard, double load_ohms, double load_tolerance) {
  CancelSweep(SweepStop::kCalibration);
  CancelCalibration();
  if (!store_.read()) {
    if (store_.problem()) throw *store_.problem();
    throw meters::AppError("Not calibrating: start-up did not read the calibration",
                           kFrequencyCalibrationFile);
  }
  if (standard == Standard::kLoad && !(load_ohms > 0 && std::isfinite(load_ohms))) {
    throw meters::AppError::WithWindowText(
        "the load calibration needs the load's value in ohm",
        "Для калибровки с нагрузкой укажите сопротивление эталонного резистора");
  }
  if (!(load_tolerance >= 0 && load_tolerance <= 0.5)) {
    throw meters::AppError::WithWindowText("the load's tolerance must lie within 0 to 50 %",
                                           "Допуск эталонного резистора: от 0 до 50 %");
  }
  // Found before the step measures, not after it.
  store_.CheckWritable();
  MeterState& s = meter.state;
  const std::string name = capture_.device_name();
  const bool recording = name.rfind("file:", 0) == 0;
  std::unique_ptr<StandardRun> run;
  if (recording) {
    run = std::make_unique<RecordingRun>(s.CaptureSampleRate);
  } else {
    if (s.Volume <= 0) {
      throw meters::AppError::WithWindowText("the volume is zero: nothing would play",
                                             "Громкость на нуле: калибровочный сигнал не звучит");
    }
    const std::vector<std::int32_t> grid = CalibrationGrid({30, 4000, s.FreqForR, s.FreqForL});
    wave_.Set(std::make_shared<const std::vector<std::int16_t>>(
        MultitonePeriod(grid, s.GenSampleRate, s.Volume)));
    run = std::make_unique<MultitoneRun>(grid, s.CaptureSampleRate);
  }
  step_ = std::make_unique<CalibrationStep>(standard, SlotOf(s.Mode), std::move(run), ShuntOhm(s),
                                            recording ? std::string() : meters::CardIdentity(name),
                                            s.CaptureSampleRate, load_ohms, load_tolerance);
  s.ToneSettleCount = 0;
}

void OmmixProgram::CancelCalibration() {
  if (!step_) return;
  wave_.Clear();
  step_.reset();
  meter.state.ToneSettleCount = 0;  // the tone comes back: the readings wait for it
}

void OmmixProgram::FinishCalibration() {
  std::optional<meters::AppError> error;
  try {
    // The step's curve alone goes into the file as it is now: another program's curves, written
    // since start-up, stay and are applied from here on too.
    const CalibrationSet& now = *precise.calibration_set();
    const FrequencyCalibration result = step_->Result(now.frequency, now.legacy);
    FrequencyCalibration curve;
    curve.Curve(step_->slot(), step_->standard()) = result.Curve(step_->slot(), step_->standard());
    precise.set_calibration_set(store_.Merge(curve));
  } catch (const meters::AppError& e) {
    error = e;
  }
  CancelCalibration();
  if (on_calibration_end) on_calibration_end(error);
}

void OmmixProgram::StartSweep(const SweepSettings& settings) {
  CancelSweep();
  if (step_) {
    throw meters::AppError::WithWindowText("a calibration is running: the sweep waits for it",
                                           "Идёт калибровка: развёртка подождёт её окончания");
  }
  MeterState& s = meter.state;
  const std::string name = capture_.device_name();
  if (name.rfind("file:", 0) == 0) {
    throw meters::AppError::WithWindowText(
        "a recording cannot follow the sweep's tones; sweep on a sound card or a sim: jig",
        "Запись не может следовать за частотами развёртки; нужна звуковая карта");
  }
  if (s.Volume <= 0) {
    throw meters::AppError::WithWindowText("the volume is zero: nothing would play",
                                           "Громкость на нуле: сигнал развёртки не звучит");
  }
  SweepContext context;
  context.calibration = precise.calibration_set();
  context.mode = s.Mode;
  context.shunt = ShuntOhm(s);
  context.input_resistance = InputResistanceOhm(s);
  context.card = meters::CardIdentity(name);
  context.rate = s.CaptureSampleRate;
  sweep_ = MakeSweep(settings, std::move(context));
  sweep_mode_ = s.Mode;
  sweep_saved_frequency_ = s.TestFrequency.load();
  const std::vector<std::int16_t> wave = sweep_->Wave(s.Volume);
  if (!wave.empty()) wave_.Set(std::make_shared<const std::vector<std::int16_t>>(wave));
  if (sweep_->tone() > 0) s.TestFrequency = sweep_->tone();
  s.ToneSettleCount = 0;
}

void OmmixProgram::CancelSweep(SweepStop why) {
  if (!sweep_) return;
  sweep_stopped.Notify(*sweep_, why);
  DropSweep();
}

void OmmixProgram::DropSweep() {
  if (!sweep_) return;
  wave_.Clear();
  sweep_.reset();
  meter.state.TestFrequency = sweep_saved_frequency_;
  meter.state.ToneSettleCount = 0;  // the tone comes back: the readings wait for it
}

void OmmixProgram::FinishSweep() {
  // The sweep stays until the news has been handled, then goes as a cancel would.
  sweep_end.Notify(*sweep_, AnalyzeSweep(sweep_->points()));
  DropSweep();
}

void OmmixProgram::FormDestroy() {
  StopGenerator(generator_);
}

bool OmmixProgram::TimerRunning(std::size_t timer) const {
  return timer == 0 ? sweep_ == nullptr : meter.controls.Timer2Enabled;
}

void OmmixProgram::TimerTick(std::size_t timer) {
  if (timer == 0) {
    Timer1Timer(meter);
  } else {
    Timer2Timer(meter);
  }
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
                  GeneratorFailure(), &wave_);
  lost_ = false;
  if (reopen) capture_.OpenCapture(meter.state.CaptureSampleRate, meter.state.CaptureFrames);
}

void OmmixProgram::StopOutput() {
  CancelSweep(SweepStop::kDevices);  // so does a sweep
  CancelCalibration();               // a step measures one card
  StopGenerator(generator_);
}

void OmmixProgram::StartOnNewDevices() {
  // The tone comes back through another card with its own delay: the measurement waits for it
  // to settle again.
  meter.state.ToneSettleCount = 0;
  if (exact_values_read_) {  // start-up went as far as the generator
    StartGenerator(generator_, meter.state, *devices_.output, DeviceCheckBox(), GeneratorFailure(),
                   &wave_);
  }
  precise.set_card(meters::CardIdentity(capture_.device_name()), meter.state.CaptureSampleRate);
}

void OmmixProgram::OpenCaptureAgain() {
  capture_.OpenCapture(meter.state.CaptureSampleRate, meter.state.CaptureFrames);
}

void OmmixProgram::RecordingEnded() {
  if (!step_) return;
  step_->run().End();  // a recording's end is the end of what it calibrates
  FinishCalibration();
}

DeviceCheck OmmixProgram::DeviceCheckBox() const {
  if (device_check_box) return device_check_box;
  return [box = box_](const meters::AppError& missing) { box(missing.window_text()); };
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

void OmmixProgram::WimData(const meters::CaptureBlock& block) {
  if (raise_consumer_priority) meters::RaiseThreadPriority();
  if (!block.recorded) return;
  const std::int32_t frequency = meter.state.TestFrequency.load();  // as the analysis reads it
  // While a calibration plays its multitone, or a sweep its tones, no block is a reading of
  // the test tone.
  const bool calibrating = step_ != nullptr || sweep_ != nullptr;
  if (step_) {
    step_->run().Add(block.block);
    if (step_->run().done()) FinishCalibration();
  }
  // Another reference from here on: the points would not belong together.
  if (sweep_ && SlotOf(meter.state.Mode) != SlotOf(sweep_mode_)) CancelSweep(SweepStop::kReference);
  const bool sweeping = sweep_ != nullptr;
  if (sweeping) {
    sweep_->Filled(meter.state.BuffersFilled.load());
    sweep_->Add(block.block);
  } else {
    AnalyzeBlock(meter.state, meter.display, block.block);
  }
  precise.Measure(meter.state, meter.display, block.block, frequency,
                  !calibrating && meter.state.ToneSettleCount >= kPreciseSettleBlocks);
  if (sweeping) {
    if (sweep_->done()) {
      FinishSweep();
    } else {
      if (sweep_->tone() > 0) {
        meter.state.TestFrequency = sweep_->tone();
        sweep_->Filled(meter.state.BuffersFilled.load());
      }
      sweep_progress.Notify(*sweep_);
    }
  }
  results.Update(block_inputs());
}

BlockInputs OmmixProgram::block_inputs() const {
  // A running step goes on through the reference it started with, whatever the mode now.
  const ReferenceSlot slot = step_ ? step_->slot() : SlotOf(meter.state.Mode);
  return {precise.reading(), meter.state, *precise.calibration_set(), device_name(), slot};
}

std::vector<std::string> OmmixProgram::LogRow(std::chrono::system_clock::time_point when) const {
  return ommix::LogRow(when, meter.state, meter.display, precise.reading(), results.wiring().text,
                       results.bench().result());
}

}  // namespace ommix
