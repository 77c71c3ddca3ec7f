// What the operator of the frequency meter does: sensitivity, calibration against a known
// frequency, the external divider and the unlocking of the rate selector, with the window's
// handler names. The rate switch itself lives with the capture (program.h).
#pragma once

#include "hertzo/core/controls.h"

namespace hertzo {

// The sensitivity track bar moved to `position`.
void TrackBar1Change(FreqMeter& meter, std::int32_t position);
// Opens the calibration: the divider off, the last actual frequency in the edit.
void SpeedButton4Click(FreqMeter& meter);
// "ok" or Enter in the edit: Correction := (1 / ActualFrequency) / RawPeriod, negative when
// either is. Throws meters::AppError "Floating point division by zero" when the typed
// frequency or the latest left period is 0, "Floating point overflow" when a quotient is
// beyond the range of a double; ActualFrequency has taken the typed value by then, Correction
// is unchanged and the panel stays open.
void ConfirmCalibration(FreqMeter& meter);
// "X" or Esc anywhere: closes the panel, nothing else changes.
void CancelCalibration(FreqMeter& meter);
// A key typed in the actual-frequency edit: Enter (13) confirms the calibration and is
// consumed (it never reaches the edit); other keys pass. Returns whether it was consumed.
// Throws as ConfirmCalibration does.
bool Edit1KeyPress(FreqMeter& meter, char key);
// Every key typed in the main window, before its control sees it: Esc (27) cancels the
// calibration. The key goes on to the control.
void FormKeyPress(FreqMeter& meter, char key);
// The divider toggle.
void SpeedButton7Click(FreqMeter& meter);
// The up-down moved to `position` (4..16).
void UpDown1Click(FreqMeter& meter, std::int32_t position);
// ">" unlocks the rate selector.
void SpeedButton3Click(FreqMeter& meter);
// Shows the divider value for the exponent.
void SetDividerExponent(FreqMeter& meter, std::int32_t exponent);

}  // namespace hertzo
