#include "ommix/core/lcr_readings.h"

#include <cmath>
#include <numbers>

#include "ommix/core/error_network.h"

namespace ommix {
namespace {

bool IsLx(MeasureMode mode) {
  return mode == MeasureMode::LxResistive || mode == MeasureMode::LxReactive;
}

// The limits the frequency for Lx is confirmed within, Hz.
constexpr std::int32_t kLowestFreqForL = 100;
constexpr std::int32_t kHighestFreqForL = 20000;

ShownLevels LevelsOf(const PreciseReading& r) {
  return {r.left_dbfs, r.right_dbfs, r.left_clipped, r.right_clipped};
}

// The headline of a reading whose equivalents are worked out (see Headline).
Headline HeadlineOf(const LcrReading& out, bool by_mode) {
  const PreciseReading& r = out.reading;
  Headline h;
  const auto mode_quantity = [&] {
    h.kind = r.kind;
    h.valid = r.valid;
    h.value = r.value;
    h.sigma = r.uncertainty;
    h.mode_quantity = true;
  };
  if (by_mode || !out.impedance) {
    mode_quantity();
  } else {
    const bool reactive = std::fabs(r.reactance) > std::fabs(r.esr);
    h.kind = !reactive         ? PreciseKind::Resistance
             : r.reactance < 0 ? PreciseKind::Capacitance
                               : PreciseKind::Inductance;
    if (h.kind == r.kind && r.valid) {
      mode_quantity();
    } else {
      const EquivalentCircuit& c = out.shown();
      const EquivalentValue& v = h.kind == PreciseKind::Resistance    ? c.resistance
                                 : h.kind == PreciseKind::Capacitance ? c.capacitance
                                                                      : c.inductance;
      h.valid = v.shown && std::isfinite(v.value) && v.sigma > 0;
      h.value = v.value;
      h.sigma = v.sigma;
    }
  }
  return h;
}

}  // namespace

RangeCheck CheckRange(const PreciseReading& r, std::int32_t freq_for_l) {
  RangeCheck c;
  if (!(r.magnitude > 0 && std::isfinite(r.magnitude) && r.shunt > 0)) return c;
  c.known = true;
  c.ratio = r.magnitude / r.shunt;
  const bool above = c.ratio > kRangeRatio;
  const bool below = c.ratio < 1 / kRangeRatio;
  c.outside = above || below;
  switch (r.mode) {
    case MeasureMode::RxLow:
      if (above) c.better = MeasureMode::RxHigh;
      break;
    case MeasureMode::RxHigh:
      if (below) c.better = MeasureMode::RxLow;
      break;
    case MeasureMode::CxLow:
      if (below) c.better = MeasureMode::CxHigh;
      break;
    case MeasureMode::CxHigh:
      if (above) c.better = MeasureMode::CxLow;
      break;
    case MeasureMode::LxResistive:
    case MeasureMode::LxReactive:
      if (below && freq_for_l < kHighestFreqForL) c.frequency_advice = 1;
      if (above && freq_for_l > kLowestFreqForL) c.frequency_advice = -1;
      break;
    default:
      break;
  }
  const std::string reference = FactsOf(SlotOf(r.mode)).range_phrase;
  if (!c.outside) {
    c.text = "В диапазоне " + reference;
  } else if (c.better) {
    c.text =
        "Вне диапазона " + reference + ": для точности выберите «" + ModeTitle(*c.better) + "»";
  } else if (c.frequency_advice != 0) {
    c.text = "Вне диапазона " + reference + ": для точности " +
             (c.frequency_advice > 0 ? "повысьте" : "понизьте") + " частоту для Lx";
  } else {
    c.text = "Вне диапазона " + reference + ": точность снижена";
  }
  return c;
}

std::optional<double> CalibrationPartOf(const PreciseReading& r) {
  if (!(r.settled && r.valid && r.calibration_uncertainty > 0)) return std::nullopt;
  return r.calibration_uncertainty;
}

LcrReading LcrReadings::Read(const PreciseReading& r) const {
  LcrReading out;
  out.reading = r;
  out.impedance = r.magnitude > 0 && std::isfinite(r.magnitude);
  out.calibration_part = CalibrationPartOf(r);
  if (out.impedance) {
    out.equivalents = EquivalentsOf({r.esr, r.reactance}, r.frequency, r.sigma, r.scale);
  }
  out.circuit = choice_ == CircuitChoice::kSeries     ? CircuitKind::kSeries
                : choice_ == CircuitChoice::kParallel ? CircuitKind::kParallel
                                                      : out.equivalents.preferred;
  out.headline = HeadlineOf(out, by_mode_);
  return out;
}

void LcrReadings::Update(const PreciseReading& r, const WiringCheck& wiring,
                         std::int32_t freq_for_l) {
  // Another mode reads another quantity: nothing of the old one stays. The two inductance
  // halves are one measurement.
  if (r.mode != mode_ && !(IsLx(r.mode) && IsLx(mode_))) {
    main_.reset();
    second_.reset();
    range_ = RangeCheck{};
  }
  mode_ = r.mode;
  if (r.settled) {
    if (r.mode == MeasureMode::LxResistive) {
      second_ = Read(r);
    } else {
      main_ = Read(r);
      range_ = CheckRange(r, freq_for_l);
    }
  }

  if (r.settled) {
    levels_ = LevelsOf(r);
    wiring_ = wiring;
    levels_settled_ = true;
    unsettled_ = 0;
  } else if (levels_settled_ && unsettled_ < kLevelHoldBlocks) {
    ++unsettled_;  // the tone of the last settled block is still what the inputs hear
  } else {
    // An unsettled block's fit at the new frequency tells a level only where it finds the tone.
    levels_settled_ = false;
    wiring_ = wiring;
    levels_ = LevelsOf(r);
    if (!CarriesTone(r.left)) levels_.left_dbfs = -HUGE_VAL;
    if (!CarriesTone(r.right)) levels_.right_dbfs = -HUGE_VAL;
  }
}

void LcrReadings::set_choice(CircuitChoice choice) {
  choice_ = choice;
  ReadAgain();
}

void LcrReadings::set_headline_by_mode(bool by_mode) {
  by_mode_ = by_mode;
  ReadAgain();
}

void LcrReadings::ReadAgain() {
  for (std::optional<LcrReading>* kept : {&main_, &second_}) {
    if (*kept) **kept = Read((*kept)->reading);
  }
}

}  // namespace ommix
