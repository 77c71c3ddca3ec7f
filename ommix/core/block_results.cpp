#include "ommix/core/block_results.h"

#include <cmath>
#include <numbers>

#include "ommix/core/log_row.h"
#include "ommix/core/program.h"

namespace ommix {

BlockResults::BlockResults(const OmmixProgram& program) : program_(program) {}

void BlockResults::Update() {
  const PreciseReading& r = program_.precise.reading();
  wiring_ = CheckWiring(r, program_.precise.calibration());
  readings_.Update(r, wiring_, program_.meter.state.FreqForL);
  const double now = clock.Seconds();
  if (r.settled && r.valid) {
    // Another mode measures another quantity: its trend starts afresh.
    if (r.mode != trend_mode_ || r.unit != trend_unit_) trend_.Clear();
    trend_mode_ = r.mode;
    trend_unit_ = r.unit;
    trend_.Add(now, r.value);
  }
  calibration_part_ = CalibrationPartOf(r);
  UpdateCalibration();
}

void BlockResults::UpdateCalibration() {
  const CalibrationStep* step = program_.calibration_step();
  // A running step goes on through the reference it started with, whatever the mode now.
  slot_ = step != nullptr ? step->slot() : SlotOf(program_.meter.state.Mode);
  const FrequencyCalibration& frequency = program_.precise.frequency_calibration();
  const Calibration& legacy = program_.precise.calibration();
  CardInput input;
  card_input_.reset();
  if (FitCardInput(frequency, legacy, input)) card_input_ = input;
  const PreciseReading& r = program_.precise.reading();
  const double f = r.frequency > 0 ? r.frequency : program_.meter.state.TestFrequency.load();
  std::complex<double> shunt;
  shunt_.reset();
  if (f > 0 && MeasuredShunt(frequency, legacy, slot_, f, shunt)) shunt_ = ShuntAt{f, shunt};
}

std::vector<std::string> BlockResults::LogRow(std::chrono::system_clock::time_point when) const {
  return ommix::LogRow(when, program_.meter.state, program_.meter.display,
                       program_.precise.reading(), wiring_.text);
}

ResultLine BlockResults::result_line() const {
  const MeterDisplay& d = program_.meter.display;
  const PreciseLabels& p = program_.precise.labels();
  const bool precise = program_.precise_display;
  const auto shown = [precise](const LabelState& exact, const LabelState& peak) {
    return precise && exact.written ? &exact : &peak;
  };
  return {shown(p.Label9, d.Label9), shown(p.Label12, d.Label12), shown(p.Label10, d.Label10)};
}

}  // namespace ommix
