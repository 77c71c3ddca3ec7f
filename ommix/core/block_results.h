// What the R,C,L meter derives from each analysed block beyond the design's own handling of it,
// worked out once in the core for every front end: the wiring check, the value's trend over the
// run, the calibration's share of the value's uncertainty, the card's input and the shunt that
// the calibration implies at the reading's frequency, the block's log record, the result line
// the main window shows, and the readings as the details window shows them (LcrReadings). The
// trend falls into runs: whenever something its readings rest on changes (the card, the mode,
// the test frequency, the reference, the rate or the calibration), a new run begins, so that its
// statistics never mix readings of different measurements. The windows format these and the
// console writes the same log row, so that no front end works any of it out on its own. It reads
// only what it is given (BlockInputs), so that the program owns it without it reaching back.
#pragma once

#include <complex>
#include <cstdint>
#include <optional>
#include <string>

#include "common/run_clock.h"
#include "common/run_tracker.h"
#include "common/sample_block.h"
#include "common/scope_trigger.h"
#include "common/trend.h"
#include "ommix/core/bench_sorting.h"
#include "ommix/core/calibration_set.h"
#include "ommix/core/display.h"
#include "ommix/core/error_network.h"
#include "ommix/core/lcr_readings.h"
#include "ommix/core/meter_state.h"
#include "ommix/core/precise.h"
#include "ommix/core/wiring.h"

namespace ommix {

// The result line as the main window shows it: the precise reading's labels once it has one,
// when the operator chose them (`precise_display`), else the peak-to-peak ones.
struct ResultLine {
  const LabelState* Label9;
  const LabelState* Label12;
  const LabelState* Label10;
};
ResultLine ResultLineOf(const MeterDisplay& peak, const PreciseLabels& precise,
                        bool precise_display);

// What a block's results are worked out from: the program as it stands after the block's
// precise measurement.
struct BlockInputs {
  const PreciseReading& reading;
  const MeterState& state;
  // The calibration the precise measurement applies.
  const CalibrationSet& calibration;
  // The name of the card that records.
  std::string card;
  // The reference whose calibration applies: a running step's, else the current mode's.
  ReferenceSlot slot = ReferenceSlot::kOneKilohm;
};

// The shunt the calibration implies at one frequency.
struct ShuntAt {
  double frequency = 0;  // Hz
  std::complex<double> shunt;
};

// What the value's readings rest on besides the part in the clamps.
struct TrendRunKey {
  std::string card;
  MeasureMode mode = MeasureMode::RxLow;
  PreciseKind kind = PreciseKind::Resistance;  // of the headline
  std::int32_t frequency = 0;                  // Hz, the test frequency
  double reference_ohm = 0;
  std::int32_t rate = 0;  // Hz, the capture's
  // The calibration that applies: the version of the set (CalibrationSet::version).
  std::uint64_t calibration = 0;

  bool operator==(const TrendRunKey&) const = default;
};

class BlockResults {
 public:
  // After a block's precise measurement, before the program tells its blocks' subscribers.
  void Update(const BlockInputs& in);
  // The calibration's reference, card input and shunt again as the calibration, its step and
  // the mode now stand: after every block, and when a step starts or ends between blocks or a
  // window is about to show them.
  void UpdateCalibration(const BlockInputs& in);

  const WiringCheck& wiring() const { return wiring_; }
  // The headline's value (LcrReading::headline) of every settled block that gives one, at the
  // run clock's seconds; it starts
  // afresh when the mode or the value's unit changes, and a new run begins in it whenever the
  // run's key does.
  const meters::Trend& trend() const { return trend_; }
  // The kind of the trend's values (and with it their unit); none before the first.
  std::optional<PreciseKind> trend_kind() const { return trend_kind_; }
  // The reference whose calibration applies: a running step's, else the current mode's.
  ReferenceSlot calibration_slot() const { return slot_; }
  // The card's input as the standards without a reference give it; none without them.
  const std::optional<CardInput>& card_input() const { return card_input_; }
  // The shunt at the reading's frequency (the test frequency before a reading has one); none
  // when the calibration does not give it.
  const std::optional<ShuntAt>& shunt() const { return shunt_; }
  // The readings as the details window shows them: the equivalent circuit, what stands clear of
  // its noise, the range, and what stays through unsettled blocks.
  const LcrReadings& readings() const { return readings_; }
  void set_circuit_choice(CircuitChoice choice) { readings_.set_choice(choice); }
  void set_headline_by_mode(bool by_mode) { readings_.set_headline_by_mode(by_mode); }
  // The bench's sorting of parts by the headline: deviation, verdict, counts, pairs, the mean.
  const BenchSorting& bench() const { return bench_; }
  BenchSorting& bench() { return bench_; }
  // The oscilloscope view of a block recorded at `rate` Hz, triggered on `channel` rising
  // through the middle of its swing, with a fifth of the swing as the hysteresis (so that the
  // noise on a tone never triggers, and a channel at the last bits does not either).
  static meters::ScopeView Scope(meters::SampleBlock block, std::int32_t rate,
                                 meters::ScopeChannel channel);

  // Seconds since the program started, the trend's time axis.
  meters::RunClock clock;

 private:
  WiringCheck wiring_;
  meters::Trend trend_;
  meters::RunTracker<TrendRunKey> run_keys_;
  std::optional<PreciseKind> trend_kind_;
  ReferenceSlot slot_ = ReferenceSlot::kOneKilohm;
  std::optional<CardInput> card_input_;
  std::optional<ShuntAt> shunt_;
  // What card_input_ and shunt_ were worked out from: they change only with these.
  std::optional<std::uint64_t> input_version_;
  std::optional<std::uint64_t> shunt_version_;
  ReferenceSlot shunt_slot_ = ReferenceSlot::kOneKilohm;
  double shunt_frequency_ = 0;
  LcrReadings readings_;
  BenchSorting bench_;
};

}  // namespace ommix
