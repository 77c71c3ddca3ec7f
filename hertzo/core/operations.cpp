/*
 * Turns operator actions into changes of meter.state, which the measurement reads at its next
 * block, and of meter.controls, which holds the window's side. Calibration swaps Panel1 for Panel3
 * on opening, and both confirming and cancelling swap them back. The divider's switch and its
 * exponent are set independently, and the value counts only while the switch is on.
 */
#include "hertzo/core/operations.h"

#include <cmath>
#include <string>

#include "common/error.h"
#include "common/format.h"
#include "common/parse.h"

namespace hertzo {
namespace {

// Copies DividerOn to the controls, so it has to run after the flag changes; the hint names what
// the next click will do.
void ShowDivider(FreqMeter& meter) {
  const bool on = meter.state.DividerOn;
  meter.controls.SpeedButton7.assign(1, on ? '<' : '>');
  meter.controls.Label6Enabled = on;
  meter.controls.SpeedButton7Hint = on ? "Отключить делитель" : "Подключить делитель";
}

}  // namespace

void TrackBar1Change(FreqMeter& meter, std::int32_t position) {
  meter.controls.TrackBar1 = position;
  // Also derives the threshold: position 50 gives 50 / 100 * 32168 = 16084.
  SetSensitivity(meter.state, position);
}

void SpeedButton4Click(FreqMeter& meter) {
  meter.state.DividerOn = false;
  ShowDivider(meter);
  meter.controls.Edit1 = meters::FixedFormat(meter.state.ActualFrequency, 9, 3);
  meter.controls.Panel1 = false;
  meter.controls.Panel3 = true;
  meter.controls.Edit1Focused = true;
}

void ConfirmCalibration(FreqMeter& meter) {
  FreqMeterState& s = meter.state;
  s.ActualFrequency = meters::ParseReal(meter.controls.Edit1);
  // (1 / ActualFrequency) / RawPeriod, each quotient a double. Only a zero divisor divides by
  // zero: a negative frequency or period (two crossings in the latest block) gives a negative
  // coefficient. A quotient beyond the range of a double overflows.
  if (s.ActualFrequency == 0) throw meters::AppError(std::string(meters::kDivisionByZeroText));
  const double inverse = 1 / s.ActualFrequency;
  if (!std::isfinite(inverse)) throw meters::AppError(std::string(meters::kOverflowText));
  if (s.RawPeriod == 0) throw meters::AppError(std::string(meters::kDivisionByZeroText));
  // RawPeriod is measured before any correction, so calibrating again replaces the coefficient
  // instead of compounding it. With 1000 Hz typed and a raw period of 0.00100001 s this gives
  // about 0.99999.
  const double correction = inverse / s.RawPeriod;
  if (!std::isfinite(correction)) throw meters::AppError(std::string(meters::kOverflowText));
  s.Correction = correction;
  meter.controls.Panel3 = false;
  meter.controls.Panel1 = true;
}

void CancelCalibration(FreqMeter& meter) {
  meter.controls.Panel3 = false;
  meter.controls.Panel1 = true;
}

bool Edit1KeyPress(FreqMeter& meter, char key) {
  if (key != '\r') return false;
  ConfirmCalibration(meter);
  return true;
}

void FormKeyPress(FreqMeter& meter, char key) {
  if (key == '\x1b') CancelCalibration(meter);
}

void SpeedButton7Click(FreqMeter& meter) {
  meter.state.DividerOn = !meter.state.DividerOn;
  ShowDivider(meter);
}

void SetDividerExponent(FreqMeter& meter, std::int32_t exponent) {
  meter.state.DividerExponent = static_cast<std::uint8_t>(exponent);
  // Two to the exponent: 4 gives 16 and 16 gives 65536.
  meter.state.DividerValue = DividerValueFor(exponent);
  meter.controls.UpDown1 = exponent;
  meter.controls.Label6 = std::to_string(meter.state.DividerValue);
}

void UpDown1Click(FreqMeter& meter, std::int32_t position) {
  SetDividerExponent(meter, position);
}

void SpeedButton3Click(FreqMeter& meter) {
  meter.controls.ComboBox1Enabled = true;
}

}  // namespace hertzo
