// The frequency meter as a program, without a window toolkit: its state and controls, the rate
// switch of the capture that both meters share, and the window's start-up and shut-down
// handlers in their order. The window and the console mode both drive this class.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/audio/audio_device.h"
#include "common/event_loop.h"
#include "common/meter_program.h"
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

class HertzoProgram : public meters::MeterProgram {
 public:
  HertzoProgram(meters::AudioDevices devices, meters::Dispatcher& dispatcher);
  ~HertzoProgram() override;

  FreqMeter meter;
  // The precise measurement, run after every measured block beside the edge count.
  PreciseMeter precise;
  // What every measured block gives beyond the labels, for the windows and the console.
  BlockResults results;
  // With precise_display the four labels show the precise reading in the edge count's
  // ranging, and the calibration takes the precise period of the left channel (0 while there
  // is none). After a lost device (on_device_error) measuring stops until capture is opened
  // again (a rate switch).

  // A signal of known frequency on one channel, as the operator gave it (none: not given).
  std::optional<ClockReference> clock_reference;
  // The card's clock error measured against it in the latest reading; none without a
  // reference or while its channel has no period.
  std::optional<MeasuredClock> measured_clock() const;
  // The latest block's log record, at `when`.
  std::vector<std::string> LogRow(std::chrono::system_clock::time_point when) const;

  // A new gate time for the precise measurement; the Allan runs start again.
  void SetGate(GateTime gate);

  // Start-up: "hz.dat", the controls, capture. Throws meters::AppError at the failing step.
  void FormCreate() override;
  // Writes "hz.dat" when start-up read it. Throws meters::AppError when it cannot be written:
  // the close is then abandoned and the old file stays whole.
  void FormClose() override;
  // The rate switch, on every change of the selector's text (set ComboBox1Text first): stop,
  // the text read strictly as an integer (an error leaves capture stopped and the selector
  // unlocked), reopen at that rate, lock the selector.
  void ComboBox1Change();
  // Throws, in the operator's words ("Звуковая карта «X» не поддерживает частоту
  // дискретизации 1 Гц"), when the recording device refused the rate capture was last opened at;
  // capture then stays stopped until another rate is chosen. Does nothing otherwise.
  void ThrowIfRateRefused() const;

  // A device switch (SwitchDevices) measures in a new gate; a refused rate is thrown as
  // ThrowIfRateRefused words it.

 private:
  void WimData(const meters::CaptureBlock& block) override;
  void StartOnNewDevices() override;
  void OpenCaptureAgain() override { OpenCapture(); }
  void OpenCapture();
  // A refused rate in the operator's words.
  std::optional<meters::AppError> OpenError() const override;

  bool settings_read_ = false;
};

}  // namespace hertzo
