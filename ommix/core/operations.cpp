/*
 * Carries out the operator's actions and the timer ticks by writing the meter's state and
 * controls. Pads and mode buttons lead to SwitchMode, which shows a box if the reference changes
 * and only then alters mode, frequency and reference. An edited exact value reaches RefResistance
 * at the next switch that uses its entry. ComboBox1Enter or ComboBox1Select has to set ExactIndex
 * before Enter stores a value.
 */
#include "ommix/core/operations.h"

#include <algorithm>

#include "common/error.h"
#include "common/format.h"
#include "common/parse.h"

namespace ommix {
namespace {

// One row of the mode-switch table.
struct SwitchRow {
  int entry;            // exact-values entry taken as RefResistance
  const char* warning;  // shown when the reference differs from it
  MeasureMode mode;
  bool shape1, shape3, shape2, panel6;
};

constexpr SwitchRow kRxLow{1, "Установите R 1кОм.", MeasureMode::RxLow, true, false, false, true};
constexpr SwitchRow kRxHigh{0, "Уберите R.", MeasureMode::RxHigh, true, false, false, true};
constexpr SwitchRow kCxLow{1, "Установите R 1кОм.", MeasureMode::CxLow, false, true, false, true};
constexpr SwitchRow kCxHigh{2,   "Установите R 10 Ом.", MeasureMode::CxHigh, false, true, false,
                            true};
// All four flags start false; the first Timer1Timer tick turns on Shape2, and later ticks
// alternate it with Shape1.
constexpr SwitchRow kLx{1,    "Установите R 1кОм.", MeasureMode::LxResistive, false, false, false,
                        false};

std::int32_t FrequencyFor(const MeterState& state, MeasureMode mode) {
  switch (mode) {
    case MeasureMode::CxLow:
      return 4000;  // retuned by the analysis from the first block on
    case MeasureMode::CxHigh:
      return 30;
    default:
      // Serves the Rx modes and LxResistive, the half an inductance switch starts with; FreqForL
      // comes in through Timer1Timer.
      return state.FreqForR;
  }
}

// Steps 1 to 5 of every mode switch: the reference check with its box, then the change.
void SwitchMode(Meter& meter, const SwitchRow& row, const MessageBox& box) {
  const double v = meters::ParseReal(ExactEntry(meter, row.entry));
  // Exact comparison: an entry edited since the last switch warns once.
  if (meter.state.RefResistance != v) box(row.warning);
  MeterState& s = meter.state;
  s.Mode = row.mode;
  s.TestFrequency = FrequencyFor(s, row.mode);
  s.RefResistance = v;
  meter.controls.Shape1 = row.shape1;
  meter.controls.Shape3 = row.shape3;
  meter.controls.Shape2 = row.shape2;
  meter.controls.Panel6 = row.panel6;
}

}  // namespace

meters::ShortText ExactEntry(const Meter& meter, int index) {
  const auto& items = meter.controls.ComboBox1Items;
  if (index < 0 || index >= static_cast<int>(items.size())) return {};
  return items[static_cast<std::size_t>(index)];
}

void RadioButton1Click(Meter& meter, const MessageBox& box) {
  SwitchMode(meter, kRxLow, box);
}
void RadioButton6Click(Meter& meter, const MessageBox& box) {
  SwitchMode(meter, kRxHigh, box);
}
void RadioButton5Click(Meter& meter, const MessageBox& box) {
  SwitchMode(meter, kCxHigh, box);
}
void RadioButton3Click(Meter& meter, const MessageBox& box) {
  SwitchMode(meter, kLx, box);
}

void RadioButton2Click(Meter& meter, const MessageBox& box) {
  SwitchMode(meter, kCxLow, box);
  meter.state.RetuneFlag = kTrue;  // the first block derives the test frequency
}

void CheckRadioButton(Meter& meter, Radio radio, const MessageBox& box) {
  if (meter.controls.Checked == radio) return;
  // Marked before the handler runs, so a repeated call for the same button while the box is open
  // returns at once.
  meter.controls.Checked = radio;
  switch (radio) {
    case Radio::RadioButton1:
      return RadioButton1Click(meter, box);
    case Radio::RadioButton6:
      return RadioButton6Click(meter, box);
    case Radio::RadioButton2:
      return RadioButton2Click(meter, box);
    case Radio::RadioButton5:
      return RadioButton5Click(meter, box);
    case Radio::RadioButton3:
      return RadioButton3Click(meter, box);
  }
}

// The direct switch makes the pad work even when its button is already checked. Otherwise the
// switch runs twice, but the second pass finds RefResistance equal to the entry and shows no box.
void Shape5MouseDown(Meter& meter, const MessageBox& box) {
  SwitchMode(meter, kRxLow, box);
  CheckRadioButton(meter, Radio::RadioButton1, box);
}

void Shape6MouseDown(Meter& meter, const MessageBox& box) {
  SwitchMode(meter, kCxLow, box);
  CheckRadioButton(meter, Radio::RadioButton2, box);
  // CheckRadioButton skips the click handler when the button is already checked, so the flag is
  // set here too.
  meter.state.RetuneFlag = kTrue;
}

void Shape7MouseDown(Meter& meter, const MessageBox& box) {
  SwitchMode(meter, kLx, box);
  CheckRadioButton(meter, Radio::RadioButton3, box);
}

void Timer1Timer(Meter& meter) {
  MeterState& s = meter.state;
  // Cleared on every tick, so the count never carries over from one half to the other.
  s.LSettleCount = 0;
  if (s.Mode == MeasureMode::LxResistive) {
    s.Mode = MeasureMode::LxReactive;
    s.TestFrequency = s.FreqForL;
    meter.controls.Shape1 = false;
    meter.controls.Shape2 = true;
  } else if (s.Mode == MeasureMode::LxReactive) {
    s.Mode = MeasureMode::LxResistive;
    s.TestFrequency = s.FreqForR;
    meter.controls.Shape2 = false;
    meter.controls.Shape1 = true;
  }
}

void Timer2Timer(Meter& meter) {
  meter.controls.Panel5 = false;
}

void SpeedButton1Click(Meter& meter, const MessageBox& box) {
  MeterState& s = meter.state;
  if (s.Mode == MeasureMode::RxLow) {
    box("Замкните вход. Установите R 1кОм.");
    s.SavedMode = s.Mode;
    s.Mode = MeasureMode::CalibrateU2;
  }
  // LastRawCap is taken before the offset is subtracted, so a second press replaces the zero and
  // does not add to it: a raw 0.0003 uF gives CapZero 0.0003 both times.
  if (s.Mode == MeasureMode::CxLow) s.CapZero = s.LastRawCap;
}

void SpeedButton5Click(Meter& meter) {
  MeterState& s = meter.state;
  const MeterControls& c = meter.controls;
  double rin = meters::ParseReal(c.Edit6);
  // Written as a negation so that a NaN also becomes 1; rin < 1.0 would let it through.
  if (!(rin >= 1.0)) rin = 1.0;
  if (rin > 1000.0) rin = 1000.0;
  s.InputResistance = rin;
  s.FreqForR = std::clamp(meters::ParseInt(c.Edit1), 30, 500);
  s.FreqForL = std::clamp(meters::ParseInt(c.Edit2), 100, 20000);
  // The inductance halves pick up their new frequencies at later Timer1Timer ticks.
  if (s.Mode == MeasureMode::RxLow || s.Mode == MeasureMode::RxHigh) s.TestFrequency = s.FreqForR;
}

void SpeedButton2Click(Meter& meter) {
  meter.state.FullSeries = meter.state.FullSeries != 0 ? kFalse : kTrue;
  meter.controls.SpeedButton2 = meter.state.FullSeries != 0 ? "П" : "К";
}

void ComboBox1Enter(Meter& meter) {
  const auto& items = meter.controls.ComboBox1Items;
  std::size_t i = 0;
  while (i < items.size() && items[i] != meter.controls.ComboBox1Text) ++i;
  // Without a match this is items.size(), an index ComboBox1KeyPress refuses; among equal entries
  // the first wins.
  meter.state.ExactIndex = static_cast<std::int32_t>(i);
}

void ComboBox1Select(Meter& meter, int index) {
  meter.state.ExactIndex = index;
}

bool ComboBox1KeyPress(Meter& meter, char key) {
  if (key != '\r') return false;
  const double v = meters::ParseReal(meter.controls.ComboBox1Text);
  // Zero is not stored: the entry stays as it was, the index goes unchecked and the key still
  // counts as consumed.
  if (v != 0) {
    auto& items = meter.controls.ComboBox1Items;
    const std::int32_t index = meter.state.ExactIndex;
    if (index < 0 || index >= static_cast<std::int32_t>(items.size())) {
      throw meters::AppError("List index out of bounds (" + std::to_string(index) + ")");
    }
    items[static_cast<std::size_t>(index)] = meters::FixedFormat(v, 6, 4);
  }
  return true;
}

}  // namespace ommix
