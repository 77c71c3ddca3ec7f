// What both meters do alike as programs, without a window toolkit: they own their sound
// devices and the capture on them, hand every recorded block to their own measurement and
// then to whoever shows it (blocks), tell a lost device once per loss and the end of a
// recording, and move to other devices with every setting kept, taking the old ones back when
// the new recording device does not open. Each meter adds what it alone has: the R,C,L meter
// its tone generator and calibration, the frequency meter its rate switch.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "common/audio/audio_device.h"
#include "common/capture_device.h"
#include "common/error.h"
#include "common/event_loop.h"
#include "common/subscribers.h"

namespace meters {

class MeterProgram {
 public:
  MeterProgram(const MeterProgram&) = delete;
  MeterProgram& operator=(const MeterProgram&) = delete;

  // Whether the result labels show the precise reading instead of the design's own one: the
  // main window's option "Точные показания". Off, everything is as the design measures it.
  bool precise_display = false;
  // Told on the window thread after every recorded block has been measured, for the windows or
  // the console to show it.
  Subscribers<> blocks;
  // Runs on the window thread, once per loss, when a sound device stops working, or the
  // recording has gone silent (capture().CheckSilence), with the reason. Measuring stops until
  // the operator opens the devices again.
  std::function<void(const AppError& error)> on_device_error;
  // Runs on the window thread when a recording played from a file has come to its end.
  std::function<void()> on_recording_end;

  // The steps of a meter's life, in the window's order, alike for the window and the console:
  // start-up (FormCreate: the settings files, the controls, the streams; it throws AppError at
  // the failing step and the steps after it do not happen), what follows once the window shows
  // (FormShow), and at the end capture stops (FormHide), then the meter's other streams
  // (FormDestroy).
  virtual void FormCreate() = 0;
  virtual void FormShow() {}
  // Writes the settings files that start-up read. Throws AppError when one cannot be written:
  // the close is then abandoned and the old file stays whole.
  virtual void FormClose() = 0;
  void FormHide() { capture_.StopCapture(); }
  virtual void FormDestroy() {}

  // The meter's timers, as its design schedules them: the period of each, by number. The
  // window and the console only drive them: while TimerRunning(timer) a tick every period
  // calls TimerTick(timer), otherwise the tick is skipped (a window may stop its timer then).
  virtual std::span<const std::chrono::milliseconds> timer_periods() const { return {}; }
  virtual bool TimerRunning(std::size_t /*timer*/) const { return true; }
  virtual void TimerTick(std::size_t /*timer*/) {}

  // Measures on other sound devices from now on, every setting kept. When the new recording
  // device does not open, the old devices are taken back and started again, and its error is
  // thrown (AppError, as OpenError words it).
  void SwitchDevices(AudioDevices devices);
  // The recording device's name as the operator gave it ("default" for the system's own).
  std::string device_name() const { return capture_.device_name(); }
  // Whether a device loss has been reported and the devices have not been opened since.
  bool device_lost() const { return lost_; }
  CaptureDevice& capture() { return capture_; }
  const CaptureDevice& capture() const { return capture_; }

 protected:
  // `dispatcher` runs the capture's notifications on the window thread.
  MeterProgram(AudioDevices devices, Dispatcher& dispatcher);
  // An owner stops capture in its own destructor, before the state that its blocks read goes.
  virtual ~MeterProgram();

  // The meter's own handling of one capture notification; the blocks are told of a recorded one.
  virtual void WimData(const CaptureBlock& block) = 0;
  // A recording has come to its end, before on_recording_end is told.
  virtual void RecordingEnded() {}
  // A device switch: StopOutput runs once capture has stopped and before the devices change;
  // StartOnNewDevices once they have changed, before capture opens again on them when it was
  // open (OpenCaptureAgain).
  virtual void StopOutput() {}
  virtual void StartOnNewDevices() {}
  virtual void OpenCaptureAgain() = 0;
  // Why the recording device did not open when capture was last opened, in the words the
  // meter tells it; nullopt when it opened (or capture is closed).
  virtual std::optional<AppError> OpenError() const;

  // Tells a loss once, until the devices are opened again (lost_ cleared).
  void ReportLoss(const AppError& error);

  AudioDevices devices_;
  CaptureDevice capture_;
  bool lost_ = false;

 private:
  void CaptureEnded(const std::optional<AppError>& error);
  // Stops the streams, takes `devices` in place of the current ones (which it returns) and
  // starts the streams on them as they were.
  AudioDevices Exchange(AudioDevices devices);
};

}  // namespace meters
