// The precise readings as the R,C,L meter's details window shows them, the way a bench LCR
// meter does: the series or the parallel equivalent circuit (chosen by the operator or, on
// "auto", by the size of |Z|), D, Q, X and the phase only where they stand clear of their
// uncertainty, and whether the component lies in the range where the mode's reference measures
// it well. The window keeps to what it read last while blocks are unsettled: each mode's reading
// (in Lx each of the two halves at its own frequency) stays until a settled block of it replaces
// it, and the levels of the last settled block stay through the unsettled blocks after a switch,
// for a few blocks more than a switch takes.
//
// The range: the divider measures Zx against the shunt Zs behind it (the reference in parallel
// with the input, or the input alone), and with noise n on each input the relative uncertainty
// of Zx grows as |Zx + Zs|^2 / (|Zx| |Zs|), that is as q + 2 + 1/q for a resistor, where
// q = |Zx| / |Zs|: 4 at q = 1, and about q (or 1/q) far from it. A component counts as outside
// its reference's range where q lies beyond kRangeRatio either way, so that within the range its
// noise is at most some fifty times the best the reference gives. 100 kOhm through the 1 kOhm
// reference (q about 100) is then inside, as the mode "Rx до 100 кОм" says, and a few megaohm or
// a large capacitor through it is not. The advice names the mode whose shunt lies on the
// component's side: "Rx более 100 кОм" above the range of rxlow, "Rx до 100 кОм" below that of
// rxhigh, "Cx более 5 мкФ" below that of cxlow (a large C has a small |Z|), "Cx до 5 мкФ" above
// that of cxhigh; in Lx, which has one reference, the frequency for Lx moves |Z| of the coil
// (a higher one for a small coil, a lower one for a large one) while it has room to move.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "ommix/core/equivalents.h"
#include "ommix/core/meter_state.h"
#include "ommix/core/precise.h"
#include "ommix/core/wiring.h"

namespace ommix {

// The operator's choice of the equivalent circuit.
enum class CircuitChoice : std::uint8_t { kAuto, kSeries, kParallel };

// |Zx| / |Zs| beyond which (or below whose inverse) a component is outside the range.
inline constexpr double kRangeRatio = 200;
// Unsettled blocks through which the levels of the last settled block stay: a switch of
// frequency takes kPreciseSettleBlocks - 1 of them.
inline constexpr int kLevelHoldBlocks = 2 * kPreciseSettleBlocks;

// Whether a reading lies where its reference measures it well, and what would do better.
struct RangeCheck {
  bool known = false;    // the reading gave an impedance to judge
  bool outside = false;  // q beyond kRangeRatio either way
  double ratio = 0;      // q = |Zx| / |Zs|
  // The mode that measures such a component better, when one does.
  std::optional<MeasureMode> better;
  // In Lx: +1 a higher frequency for Lx would do better, -1 a lower one, 0 neither.
  int frequency_advice = 0;
  std::string text;  // UTF-8, Russian, one line; empty when not known
};

// The range check of a reading; `freq_for_l` is the frequency for Lx now set (Hz), which the
// advice in Lx moves only within its limits of 100 to 20000 Hz.
RangeCheck CheckRange(const PreciseReading& reading, std::int32_t freq_for_l);

// What the window's headline names: on its own the part in the clamps as its phase tells it, a
// capacitor where X < 0 and |X| > |R| (the phase within 45 degrees of -90), a coil where X > 0
// and |X| > |R|, a resistor otherwise, with its value in the shown circuit (Cs or Cp, Ls or Lp,
// Rs or Rp), the way a bench meter on "auto" names the part; or, when the operator asks for it,
// the mode's own quantity. Where the part is what the mode reads, the value is the mode's reading
// itself (the series one, as the main window shows it), whose uncertainty takes in the scatter
// from block to block too.
struct Headline {
  PreciseKind kind = PreciseKind::Resistance;
  bool valid = false;  // a value that stands clear of its uncertainty
  double value = 0;    // ohm, farad or henry, by `kind`
  double sigma = 0;
  bool mode_quantity = false;  // the mode's own reading (r.value), not an equivalent's
};

// One settled block's reading as the window shows it.
struct LcrReading {
  PreciseReading reading;
  bool impedance = false;  // the block gave Zx: everything below means something
  Equivalents equivalents;
  CircuitKind circuit = CircuitKind::kSeries;  // the chosen one, or on auto the preferred one

  const EquivalentCircuit& shown() const {
    return circuit == CircuitKind::kSeries ? equivalents.series : equivalents.parallel;
  }
  // The shown circuit's C (capacitive) or L: a resistor's is shown only where its reactance
  // stands clear of the noise, like every other.
  const EquivalentValue& element() const {
    return equivalents.capacitive ? shown().capacitance : shown().inductance;
  }
  // The part of the value's uncertainty that the calibration leaves, in the value's unit.
  std::optional<double> calibration_part;
  Headline headline;
  // The calibration's part in the headline's value and unit: R, C and L are each proportional
  // to |Z| or its inverse, so the mode's share carries over in proportion; none without one.
  std::optional<double> headline_calibration_part() const {
    if (!calibration_part) return std::nullopt;
    if (headline.mode_quantity) return calibration_part;
    if (reading.value == 0) return std::nullopt;
    return std::fabs(headline.value * *calibration_part / reading.value);
  }
  // A capacitance's loss is told as D, an inductance's as Q, a resistance's as both.
  bool tells_dissipation() const { return reading.kind != PreciseKind::Inductance; }
  bool tells_quality() const { return reading.kind != PreciseKind::Capacitance; }
};

// The levels the bars show.
struct ShownLevels {
  double left_dbfs = -HUGE_VAL;  // not finite: no signal
  double right_dbfs = -HUGE_VAL;
  bool left_clipped = false;
  bool right_clipped = false;
};

// The part of a settled, valid reading's uncertainty that the calibration leaves, in the value's
// unit; none for another reading or a calibration that adds nothing.
std::optional<double> CalibrationPartOf(const PreciseReading& reading);

// Keeps what the window shows from block to block.
class LcrReadings {
 public:
  // After each block's precise measurement and its wiring check; `freq_for_l` as for
  // CheckRange.
  void Update(const PreciseReading& reading, const WiringCheck& wiring, std::int32_t freq_for_l);

  CircuitChoice choice() const { return choice_; }
  // Takes effect at once on the readings kept.
  void set_choice(CircuitChoice choice);
  // Whether the headline is the mode's own quantity rather than the part the phase names (off
  // by default); takes effect at once, like the circuit.
  bool headline_by_mode() const { return by_mode_; }
  void set_headline_by_mode(bool by_mode);

  // The mode's reading (in Lx the reactive half's, at the frequency for Lx): the last settled
  // block's since the mode was chosen, valid or not; none before the first.
  const std::optional<LcrReading>& main() const { return main_; }
  // In Lx, the resistive half's, at the frequency for Rx; none otherwise.
  const std::optional<LcrReading>& second() const { return second_; }
  // Of the main reading; not known without one.
  const RangeCheck& range() const { return range_; }
  const ShownLevels& levels() const { return levels_; }
  // The wiring check of the last settled block, through the unsettled blocks the levels stay
  // through; then the block's own (kUnknown, empty, while it stays unsettled).
  const WiringCheck& wiring() const { return wiring_; }

 private:
  LcrReading Read(const PreciseReading& reading) const;

  void ReadAgain();

  CircuitChoice choice_ = CircuitChoice::kAuto;
  bool by_mode_ = false;
  MeasureMode mode_ = MeasureMode::RxLow;
  std::optional<LcrReading> main_;
  std::optional<LcrReading> second_;
  RangeCheck range_;
  ShownLevels levels_;
  WiringCheck wiring_;
  bool levels_settled_ = false;  // levels_ and wiring_ come from a settled block
  int unsettled_ = 0;            // unsettled blocks since the last settled one
};

}  // namespace ommix
