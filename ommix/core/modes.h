// What the R,C,L meter knows about each of its modes and each reference they measure through,
// in one table each: the name a mode takes on the command line and in the logs, its title as
// the radio buttons' hints give it, the reference it measures through, the kind of part it
// reads and the radio button that chooses it; for a reference, its name in the calibration
// file and on the console, the mode that measures through it, and how the details window names
// it. Every other part looks these up here rather than keeping its own list.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/quantity.h"
#include "ommix/core/calibration_set.h"
#include "ommix/core/controls.h"
#include "ommix/core/meter_state.h"

namespace ommix {

enum class PreciseKind { Resistance, Capacitance, Inductance };

struct ModeFacts {
  MeasureMode mode;
  // "rxlow", "rxhigh", "cxlow", "cxhigh"; both inductance halves are "lx", the right channel's
  // calibration "calibration".
  const char* option;
  // "Rx до 100 кОм", ...; both inductance halves are "Lx"; UTF-8.
  const char* title;
  ReferenceSlot slot;
  PreciseKind kind;
  // The radio button that chooses the mode; none for the right channel's calibration and the
  // resistive half of Lx, which the meter goes through on its own.
  std::optional<Radio> radio;
};

// Every mode, in the order of MeasureMode's values.
inline constexpr ModeFacts kModeTable[] = {
    {MeasureMode::RxLow, "rxlow", "Rx до 100 кОм", ReferenceSlot::kOneKilohm,
     PreciseKind::Resistance, Radio::RadioButton1},
    {MeasureMode::CxLow, "cxlow", "Cx до 5 мкФ", ReferenceSlot::kOneKilohm,
     PreciseKind::Capacitance, Radio::RadioButton2},
    {MeasureMode::LxResistive, "lx", "Lx", ReferenceSlot::kOneKilohm, PreciseKind::Inductance,
     std::nullopt},
    {MeasureMode::CalibrateU2, "calibration", "Rx до 100 кОм", ReferenceSlot::kOneKilohm,
     PreciseKind::Resistance, std::nullopt},
    {MeasureMode::RxHigh, "rxhigh", "Rx более 100 кОм", ReferenceSlot::kNone,
     PreciseKind::Resistance, Radio::RadioButton6},
    {MeasureMode::CxHigh, "cxhigh", "Cx более 5 мкФ", ReferenceSlot::kTenOhm,
     PreciseKind::Capacitance, Radio::RadioButton5},
    {MeasureMode::LxReactive, "lx", "Lx", ReferenceSlot::kOneKilohm, PreciseKind::Inductance,
     Radio::RadioButton3},
};

const ModeFacts& FactsOf(MeasureMode mode);

struct SlotFacts {
  ReferenceSlot slot;
  const char* name;  // "1k", "10", "none": in the calibration file and on the console
  MeasureMode mode;  // the mode a sweep advises for a component that suits this reference
  // UTF-8, the details window's: in the range line ("В диапазоне опорного 1 кОм"), as the
  // calibration asks for the reference to be fitted, and in the calibration group's title.
  const char* range_phrase;
  const char* fit_prompt;
  const char* calibration_title;
};

// Every reference, in the order of ReferenceSlot's values.
inline constexpr SlotFacts kSlotTable[] = {
    {ReferenceSlot::kOneKilohm, "1k", MeasureMode::RxLow, "опорного 1 кОм", "Установите R 1 кОм.",
     "через R 1 кОм"},
    {ReferenceSlot::kTenOhm, "10", MeasureMode::CxHigh, "опорного 10 Ом", "Установите R 10 Ом.",
     "через R 10 Ом"},
    {ReferenceSlot::kNone, "none", MeasureMode::RxHigh, "без опорного резистора", "Уберите R.",
     "без резистора"},
};

const SlotFacts& FactsOf(ReferenceSlot slot);

// The mode chosen by the option's name ("rxlow", ... "lx": the reactive half); none for
// another name.
std::optional<MeasureMode> ModeByOption(std::string_view option);
// The radio button of that mode.
std::optional<Radio> RadioByOption(std::string_view option);
// The names ModeByOption knows, in the radio buttons' order: "rxlow, rxhigh, cxlow, cxhigh or lx".
std::string ModeOptionList();

// Shorthands of the table's columns.
inline const char* ModeName(MeasureMode mode) {
  return FactsOf(mode).option;
}
inline const char* ModeTitle(MeasureMode mode) {
  return FactsOf(mode).title;
}
inline ReferenceSlot SlotOf(MeasureMode mode) {
  return FactsOf(mode).slot;
}
inline PreciseKind KindOf(MeasureMode mode) {
  return FactsOf(mode).kind;
}
inline const char* SlotName(ReferenceSlot slot) {
  return FactsOf(slot).name;
}

// The SI unit of a kind of part: ohm, farad or henry.
meters::Unit UnitOf(PreciseKind kind);

}  // namespace ommix
