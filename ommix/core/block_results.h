// What the R,C,L meter derives from each analysed block beyond the design's own handling of it,
// worked out once in the core for every front end: the wiring check, the value's trend over the
// run, the calibration's share of the value's uncertainty, the card's input and the shunt that
// the calibration implies at the reading's frequency, the block's log record, the result line
// the main window shows, and the readings as the details window shows them (LcrReadings). The
// windows format these and the console writes the same log row, so that no front end works any of
// it out on its own.
#pragma once

#include <chrono>
#include <complex>
#include <optional>
#include <string>
#include <vector>

#include "common/run_clock.h"
#include "common/trend.h"
#include "ommix/core/display.h"
#include "ommix/core/error_network.h"
#include "ommix/core/lcr_readings.h"
#include "ommix/core/meter_state.h"
#include "ommix/core/wiring.h"

namespace ommix {

class OmmixProgram;

// The result line as the main window shows it: the precise reading's labels once it has one,
// when the operator chose them, else the peak-to-peak ones.
struct ResultLine {
  const LabelState* Label9;
  const LabelState* Label12;
  const LabelState* Label10;
};

// The shunt the calibration implies at one frequency.
struct ShuntAt {
  double frequency = 0;  // Hz
  std::complex<double> shunt;
};

class BlockResults {
 public:
  // Reads the program's meter, precise measurement and calibration step; the program owns it.
  explicit BlockResults(const OmmixProgram& program);

  // After a block's precise measurement, before the program's on_block.
  void Update();
  // The calibration's reference, card input and shunt again as the calibration, its step and
  // the mode now stand: after every block, and when a step starts or ends between blocks or a
  // window is about to show them.
  void UpdateCalibration();

  const WiringCheck& wiring() const { return wiring_; }
  // The value of every settled block that gives one, at the run clock's seconds; it starts
  // afresh when the mode or the value's unit changes.
  const meters::Trend& trend() const { return trend_; }
  const std::string& trend_unit() const { return trend_unit_; }
  // The part of the value's uncertainty that the calibration leaves, in the value's unit; none
  // for a block that gives no value or a calibration that adds nothing.
  std::optional<double> calibration_part() const { return calibration_part_; }
  // The reference whose calibration applies: a running step's, else the current mode's.
  ReferenceSlot calibration_slot() const { return slot_; }
  // The card's input as the standards without a reference give it; none without them.
  const std::optional<CardInput>& card_input() const { return card_input_; }
  // The shunt at the reading's frequency (the test frequency before a reading has one); none
  // when the calibration does not give it.
  const std::optional<ShuntAt>& shunt() const { return shunt_; }
  // The latest block's log record, at `when`.
  std::vector<std::string> LogRow(std::chrono::system_clock::time_point when) const;
  // Which labels the result line shows, as the program's precise_display option now stands.
  ResultLine result_line() const;
  // The readings as the details window shows them: the equivalent circuit, what stands clear of
  // its noise, the range, and what stays through unsettled blocks.
  const LcrReadings& readings() const { return readings_; }
  void set_circuit_choice(CircuitChoice choice) { readings_.set_choice(choice); }

  // Seconds since the program started, the trend's time axis.
  meters::RunClock clock;

 private:
  const OmmixProgram& program_;
  WiringCheck wiring_;
  meters::Trend trend_;
  MeasureMode trend_mode_ = MeasureMode::RxLow;
  std::string trend_unit_;
  std::optional<double> calibration_part_;
  ReferenceSlot slot_ = ReferenceSlot::kOneKilohm;
  std::optional<CardInput> card_input_;
  std::optional<ShuntAt> shunt_;
  LcrReadings readings_;
};

}  // namespace ommix
