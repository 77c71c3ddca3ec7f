// The R,C,L meter as a program, without a window toolkit: the meter's state and controls, the
// tone generator beside the capture that both meters share, the calibration runs, and the
// window's start-up and shut-down handlers in their order. The window and the console mode
// both drive this class and show its errors and message boxes in their own way.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/audio/audio_device.h"
#include "common/event_loop.h"
#include "common/meter_program.h"
#include "ommix/core/block_results.h"
#include "ommix/core/calibration.h"
#include "ommix/core/calibration_run.h"
#include "ommix/core/calibration_store.h"
#include "ommix/core/generator.h"
#include "ommix/core/operations.h"
#include "ommix/core/precise.h"
#include "ommix/core/sweep.h"
#include "ommix/core/sweep_analysis.h"

namespace ommix {

// The settings files that start-up cannot do without, in its working directory.
inline const std::vector<std::string> kSettingsFiles = {"ommix.dat", "ommix_r.dat", "rang"};
// The files the program reads and writes in its working directory: the settings files and the
// precise measurement's calibration, which may be missing.
inline const std::vector<std::string> kDataFiles = [] {
  std::vector<std::string> files = kSettingsFiles;
  files.insert(files.end(), {kCalibrationFile, kFrequencyCalibrationFile});
  return files;
}();

class OmmixProgram : public meters::MeterProgram {
 public:
  // `box` shows a modal message box; `dispatcher` runs the capture's notifications on the
  // window thread.
  OmmixProgram(meters::AudioDevices devices, meters::Dispatcher& dispatcher, MessageBox box);
  ~OmmixProgram() override;

  Meter meter;
  // The precise measurement of every analysed block, beside the peak-to-peak one.
  PreciseMeter precise;
  // What every analysed block gives beyond the readings, for the windows and the console.
  BlockResults results;
  // What results are worked out from, as the program now stands.
  BlockInputs block_inputs() const;
  // The latest block's log record, at `when`.
  std::vector<std::string> LogRow(std::chrono::system_clock::time_point when) const;
  // Which labels the result line shows, as the precise_display option now stands.
  ResultLine result_line() const {
    return ResultLineOf(meter.display, precise.labels(), precise_display);
  }
  // A lost device (on_device_error) is the recording or the playback device; losing both
  // counts once. Measuring stops until the operator restarts the generator (sb3Click), which
  // reopens a lost recording as well.
  // Tells the generator's device check that failed (DeviceCheckError: the box's text
  // "Ошибка аудиоустройства" with the card and why below, and the English line); the plain box
  // of its window text when not set. The window holds the one of start-up back until start-up
  // has ended.
  DeviceCheck device_check_box;
  // Whether the thread that analyses blocks raises its own priority (the console's loop does;
  // a window thread stays at normal priority).
  bool raise_consumer_priority = true;

  // Start-up: settings, series and exact values, generator, capture, logo timer. Throws
  // meters::AppError at the failing step; the steps after it do not happen.
  void FormCreate() override;
  // The list text and RefResistance from exact-values entry 1.
  void FormShow() override;
  // Writes the settings files that start-up read. Throws meters::AppError when one cannot be
  // written: the close is then abandoned and the old file stays whole.
  void FormClose() override;
  void FormDestroy() override;  // stops the generator

  // Timer1, every second, alternates the halves of an inductance measurement and rests while
  // a sweep sets the test frequency; Timer2, the logo timer, runs 3 s after start-up while
  // Timer2Enabled and hides the logo.
  static constexpr std::chrono::milliseconds kTimerPeriods[] = {std::chrono::milliseconds(1000),
                                                                std::chrono::milliseconds(3000)};
  std::span<const std::chrono::milliseconds> timer_periods() const override {
    return kTimerPeriods;
  }
  bool TimerRunning(std::size_t timer) const override;
  void TimerTick(std::size_t timer) override;

  // Whether start-up read the precise measurement's calibration files (or found none), and,
  // when it could not read one or refused what it holds, why, as one line naming the file
  // ("ommix_cal.dat: line 1: gain 1e+300 is out of range."); empty when all went well. A
  // refused file counts as read: the precise readings are then uncorrected, and a step moves
  // it aside before it writes. calibration_problem() is the same for a window, in Russian.
  bool calibration_read() const { return store_.read(); }
  const std::string& calibration_error() const { return store_.error(); }
  const std::optional<meters::AppError>& calibration_problem() const { return store_.problem(); }
  // What the last step's write did beside: a refused file moved aside; none when nothing.
  const std::optional<meters::AppError>& calibration_notice() const { return store_.notice(); }
  // Merges the precise measurement's calibration across frequency into its file as the file
  // now is (CalibrationStore::Merge; the older file is only read), and applies what the file
  // then holds. Throws meters::AppError when it cannot be written, or when start-up did not
  // read both files: a stored calibration is never replaced unread.
  void SaveCalibration();

  // Measures one standard through the reference of the current mode: live, the output plays
  // the calibration's multitone at the volume's peak; on a recording (a file: device) its
  // steady tones are taken as they come, until it ends. `load_ohms` and `load_tolerance`
  // (relative) give the load's value. Throws meters::AppError when it cannot start (a
  // calibration file not read or that could not be written, no load value, no volume). A
  // running step is replaced.
  void StartCalibration(Standard standard, double load_ohms = 0, double load_tolerance = 0);
  // Stops a running step; nothing is kept.
  void CancelCalibration();
  // The running step, or none.
  const CalibrationStep* calibration_step() const { return step_.get(); }
  // Runs on the window thread when a step has ended: the calibration is then applied and
  // written, or the error says why not.
  std::function<void(const std::optional<meters::AppError>& error)> on_calibration_end;

  // An impedance sweep through the reference of the current mode, with the calibration the
  // precise measurement applies (sweep.h): a stepped sweep sets the test frequency after every
  // block as it asks, a fast one plays its multitone at the volume's peak. No block is a reading
  // of the test tone meanwhile (the peak-to-peak analysis rests, and its retuning with it); at
  // the end the test frequency is what it was and the readings wait for the tone again. Throws
  // meters::AppError when it cannot start: a recording (it cannot follow the sweep), no volume,
  // a calibration step running. A running sweep is replaced. The mode timers' alternation of
  // the inductance halves should rest while a sweep runs.
  void StartSweep(const SweepSettings& settings);
  // Why a sweep ended before its last point.
  enum class SweepStop : std::uint8_t {
    kStopped,      // the operator stopped it, or started another
    kCalibration,  // a calibration step began
    kDevices,      // the sound card was switched or lost
    kReference,    // the mode changed to one of another reference: its points would not belong
  };
  // Stops a running sweep, telling sweep_stopped why; what it measured is dropped.
  void CancelSweep(SweepStop why = SweepStop::kStopped);
  // The running sweep, or none.
  const Sweep* sweep() const { return sweep_.get(); }
  // Told on the window thread: after every block a running sweep took in (its points so far),
  // when it has measured its last point (with what its points give: the equivalents, the
  // resonances, a loudspeaker's model, analysed once for all), and when it ends before that,
  // with why; each before the sweep is dropped.
  meters::Subscribers<const Sweep&> sweep_progress;
  meters::Subscribers<const Sweep&, const SweepAnalysis&> sweep_end;
  meters::Subscribers<const Sweep&, SweepStop> sweep_stopped;

  // The volume track bar and the generator restart button. After a lost or unopened recording
  // the restart closes the recording too during its pause and then opens it again.
  void TrackBar1Change(std::int32_t position);
  void sb3Click();
  // The pause of sb3Click (the window thread's, 1000 ms).
  std::chrono::milliseconds restart_pause{1000};

  // A device switch (SwitchDevices) stops capture and the generator, and starts both again on
  // the new devices with the tone as it was; a running calibration step is cancelled.
  bool generator_running() const { return static_cast<bool>(generator_); }

 private:
  void WimData(const meters::CaptureBlock& block) override;
  void RecordingEnded() override;
  void StopOutput() override;
  void StartOnNewDevices() override;
  void OpenCaptureAgain() override;
  // The generator's failure callback for a new run; a failure of an earlier run is no news.
  DeviceFailure GeneratorFailure();
  void FinishCalibration();
  void FinishSweep();
  void DropSweep();  // without a word: its end has been told
  DeviceCheck DeviceCheckBox() const;

  meters::Dispatcher& dispatcher_;
  MessageBox box_;
  GeneratorSlot generator_;
  std::uint64_t generator_run_ = 0;
  bool settings_read_ = false;
  bool exact_values_read_ = false;
  // Posted news of the generator thread holds this weakly, so none outlives the program.
  std::shared_ptr<OmmixProgram*> self_;
  CalibrationStore store_;
  WaveOverride wave_;
  std::unique_ptr<CalibrationStep> step_;
  std::unique_ptr<Sweep> sweep_;
  std::int32_t sweep_saved_frequency_ = 0;       // the test frequency before the sweep
  MeasureMode sweep_mode_ = MeasureMode::RxLow;  // the mode it measures in
};

}  // namespace ommix
