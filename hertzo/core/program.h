// The frequency meter as a program, without a window toolkit: its state and controls, the
// capture with its rate switch, and the window's start-up and shut-down handlers in their
// order. The window and the console mode both drive this class.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/audio/audio_device.h"
#include "common/capture_device.h"
#include "common/event_loop.h"
#include "hertzo/core/block_results.h"
#include "hertzo/core/operations.h"
#include "hertzo/core/precise.h"

namespace hertzo {

// The files the program reads and writes in its working directory.
inline const std::vector<std::string> kDataFiles = {"hz.dat"};

// Reads the settings file "hz.dat" at `path` into the state and the controls that show it:
// the rate selector's text, the track bar (whose change runs its handler), the calibration
// and the divider exponent. Throws meters::AppError naming the file when it cannot be read or
// its rate or sensitivity is no integer.
void ReadSettings(FreqMeter& meter, const std::string& path);
// The five lines of "hz.dat" as they are written: the sensitivity from the track bar.
std::vector<meters::ShortText> SettingsLines(const FreqMeter& meter);

class HertzoProgram {
 public:
  HertzoProgram(meters::AudioDevices devices, meters::Dispatcher& dispatcher);
  ~HertzoProgram();
  HertzoProgram(const HertzoProgram&) = delete;
  HertzoProgram& operator=(const HertzoProgram&) = delete;

  FreqMeter meter;
  // The precise measurement, run after every measured block beside the edge count.
  PreciseMeter precise;
  // What every measured block gives beyond the labels, for the windows and the console.
  BlockResults results{*this};
  // The main window's option: the four labels show the precise reading in the edge count's
  // ranging, and the calibration takes the precise period of the left channel (0 while there
  // is none). Off, everything is the edge count's.
  bool precise_display = false;
  // Runs after every measured block, for the window to copy the labels.
  std::function<void()> on_block;
  // Runs on the window thread, once per loss, when the recording device stops working, or has
  // gone silent (capture().CheckSilence), with the reason. Measuring stops until capture is
  // opened again (a rate switch).
  std::function<void(const meters::AppError& error)> on_device_error;
  // Runs on the window thread when a recording played from a file has come to its end.
  std::function<void()> on_recording_end;

  // A new gate time for the precise measurement; the Allan runs start again.
  void SetGate(GateTime gate);

  // Start-up: "hz.dat", the controls, capture. Throws meters::AppError at the failing step.
  void FormCreate();
  // Writes "hz.dat" when start-up read it. Throws meters::AppError when it cannot be written:
  // the close is then abandoned and the old file stays whole.
  void FormClose();
  void FormHide();  // stops capture
  // The rate switch, on every change of the selector's text (set ComboBox1Text first): stop,
  // the text read strictly as an integer (an error leaves capture stopped and the selector
  // unlocked), reopen at that rate, lock the selector.
  void ComboBox1Change();
  // Throws, in the operator's words ("Звуковая карта не поддерживает частоту дискретизации
  // 1 Гц"), when the recording device refused the rate capture was last opened at; capture then
  // stays stopped until another rate is chosen. Does nothing otherwise.
  void ThrowIfRateRefused() const;

  // Measures on another recording device from now on, every setting kept, in a new gate. When
  // it does not open, the old device is taken back and opened again, and the new one's error is
  // thrown (meters::AppError; a refused rate as ThrowIfRateRefused words it).
  void SwitchDevices(meters::AudioDevices devices);
  // The recording device's name as the operator gave it ("default" for the system's own).
  std::string device_name() const { return capture_.device_name(); }

  // Whether a device loss has been reported and capture has not been opened since.
  bool device_lost() const { return lost_; }
  meters::CaptureDevice& capture() { return capture_; }

 private:
  void WimData(const meters::CaptureBlock& block);
  void CaptureEnded(const std::optional<meters::AppError>& error);
  void OpenCapture();
  // Why the device did not open when capture was last opened, a refused rate in the operator's
  // words; nullopt when it opened.
  std::optional<meters::AppError> OpenError() const;
  // Stops capture, takes `devices` in place of the current ones (which it returns) and opens
  // capture on them when it was open.
  meters::AudioDevices Exchange(meters::AudioDevices devices);

  meters::AudioDevices devices_;
  meters::CaptureDevice capture_;
  bool lost_ = false;
  bool settings_read_ = false;
};

}  // namespace hertzo
