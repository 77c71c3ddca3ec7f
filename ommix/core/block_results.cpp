#include "ommix/core/block_results.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ommix/core/log_row.h"
#include "ommix/core/program.h"

namespace ommix {
namespace {

// Sample units: a swing below it is the last bits of an input, too small to hold still.
constexpr double kScopeLeastHysteresis = 20;

}  // namespace

RunChange ChangeBetween(const TrendRunKey& before, const TrendRunKey& now) {
  if (before.card != now.card) return RunChange::kCard;
  if (before.mode != now.mode || before.kind != now.kind) return RunChange::kMode;
  if (before.frequency != now.frequency) return RunChange::kFrequency;
  if (before.reference_ohm != now.reference_ohm) return RunChange::kReference;
  if (before.rate != now.rate) return RunChange::kRate;
  if (before.calibration != now.calibration) return RunChange::kCalibration;
  return RunChange::kNone;
}

BlockResults::BlockResults(const OmmixProgram& program) : program_(program) {}

TrendRunKey BlockResults::RunKey() const {
  const PreciseReading& r = program_.precise.reading();
  const MeterState& s = program_.meter.state;
  TrendRunKey key;
  key.card = program_.device_name();
  key.mode = r.mode;
  // The trend follows the headline: a part that the phase names otherwise is another quantity.
  const std::optional<LcrReading>& main = readings_.main();
  key.kind = main ? main->headline.kind : r.kind;
  key.frequency = s.TestFrequency.load();
  key.reference_ohm = ReferenceOhm(s);
  key.rate = s.CaptureSampleRate;
  key.calibration = program_.precise.calibration_set()->version;
  return key;
}

void BlockResults::Update() {
  const PreciseReading& r = program_.precise.reading();
  wiring_ = CheckWiring(r, program_.precise.calibration());
  readings_.Update(r, wiring_, program_.meter.state.FreqForL);
  // The resistive half of Lx leaves the headline as it was: no reading of it to add.
  bench_.Update(readings_.main(), r.settled && r.mode != MeasureMode::LxResistive,
                r.settled && wiring_.fault == WiringFault::kOpen, program_.meter.state);
  const double now = clock.Seconds();
  // Another card measures anew from its first block on, whatever that block gives: the last
  // card's run must not stand for one that reads nothing yet (or never does).
  if (run_key_ && run_key_->card != program_.device_name()) {
    run_change_ = RunChange::kCard;
    run_key_->card = program_.device_name();
    trend_.StartRun(now);
  }
  // The trend follows the details' headline, which the reactive half of Lx gives.
  const std::optional<LcrReading>& main = readings_.main();
  if (r.settled && r.mode != MeasureMode::LxResistive && main && main->headline.valid) {
    TrendRunKey key = RunKey();
    if (run_key_ && *run_key_ != key) {
      run_change_ = ChangeBetween(*run_key_, key);
      // Another mode measures another quantity: its trend starts afresh.
      if (run_key_->mode != key.mode || run_key_->kind != key.kind) trend_.Clear();
      trend_.StartRun(now);
    }
    run_key_ = std::move(key);
    trend_kind_ = main->headline.kind;
    trend_.Add(now, main->headline.value);
  }
  calibration_part_ = CalibrationPartOf(r);
  UpdateCalibration();
}

void BlockResults::UpdateCalibration() {
  const CalibrationStep* step = program_.calibration_step();
  // A running step goes on through the reference it started with, whatever the mode now.
  slot_ = step != nullptr ? step->slot() : SlotOf(program_.meter.state.Mode);
  const CalibrationSet& set = *program_.precise.calibration_set();
  if (input_version_ != set.version) {
    input_version_ = set.version;
    CardInput input;
    card_input_.reset();
    if (FitCardInput(set.frequency, set.legacy, input)) card_input_ = input;
  }
  const PreciseReading& r = program_.precise.reading();
  const double f = r.frequency > 0 ? r.frequency : program_.meter.state.TestFrequency.load();
  if (shunt_version_ != set.version || shunt_slot_ != slot_ || shunt_frequency_ != f) {
    shunt_version_ = set.version;
    shunt_slot_ = slot_;
    shunt_frequency_ = f;
    std::complex<double> shunt;
    shunt_.reset();
    if (f > 0 && MeasuredShunt(set.frequency, set.legacy, slot_, f, shunt))
      shunt_ = ShuntAt{f, shunt};
  }
}

std::vector<std::string> BlockResults::LogRow(std::chrono::system_clock::time_point when) const {
  return ommix::LogRow(when, program_.meter.state, program_.meter.display,
                       program_.precise.reading(), wiring_.text, bench_.result());
}

meters::ScopeView BlockResults::Scope(meters::SampleBlock block,
                                      meters::ScopeChannel channel) const {
  int low = 0;
  int high = 0;
  for (std::size_t i = 0; i < block.size(); ++i) {
    const int v = channel == meters::ScopeChannel::kLeft ? block[i].left : block[i].right;
    low = i == 0 ? v : std::min(low, v);
    high = i == 0 ? v : std::max(high, v);
  }
  const double swing = high - low;
  meters::ScopeSettings settings;
  settings.channel = channel;
  settings.level = (low + high) / 2.0;
  settings.hysteresis = std::max(swing / 5, kScopeLeastHysteresis);
  return meters::FindScopeView(block, program_.meter.state.CaptureSampleRate, settings);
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
