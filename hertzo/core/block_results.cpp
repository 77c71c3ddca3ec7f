#include "hertzo/core/block_results.h"

#include <algorithm>
#include <cmath>

#include "hertzo/core/log_row.h"
#include "hertzo/core/precise_text.h"
#include "hertzo/core/program.h"

namespace hertzo {

RunChange ChangeBetween(const FrequencyRunKey& before, const FrequencyRunKey& now) {
  if (before.card != now.card) return RunChange::kCard;
  if (before.rate != now.rate) return RunChange::kRate;
  if (before.gate != now.gate) return RunChange::kGate;
  if (before.divider != now.divider) return RunChange::kDivider;
  if (before.correction != now.correction) return RunChange::kCalibration;
  return RunChange::kNone;
}

BlockResults::BlockResults(HertzoProgram& program) : program_(program) {}

FrequencyRunKey BlockResults::RunKey() const {
  const FreqMeterState& state = program_.meter.state;
  return {program_.device_name(), state.SampleRate, program_.precise.gate(),
          state.DividerOn ? state.DividerValue : 1, state.Correction};
}

void BlockResults::Update(meters::SampleBlock block) {
  FreqMeterState& state = program_.meter.state;
  reading_ = program_.precise.Reading(state);
  if (program_.precise_display) {
    state.RawPeriod = reading_.raw_period;
    PreciseDisplay(reading_, state, program_.meter.display);
  }
  const auto start_runs = [this](RunChange change, double now) {
    run_change_ = change;
    for (std::size_t c = 0; c < 2; ++c) {
      trends_[c].StartRun(now);
      runs_[c].Restart(reading_.gate_seconds);
      allan_changes_[c] = change;
    }
  };
  // Another card measures anew from its first block on, whatever that block gives: the last
  // card's run must not stand for one that reads nothing yet (or never does).
  if (run_key_ && run_key_->card != program_.device_name()) {
    run_key_->card = program_.device_name();
    start_runs(RunChange::kCard, clock.Seconds());
  }
  if (reading_.count != last_count_ && reading_.count > 0) {
    last_count_ = reading_.count;
    const double now = clock.Seconds();
    FrequencyRunKey key = RunKey();
    if (run_key_ && *run_key_ != key) start_runs(ChangeBetween(*run_key_, key), now);
    run_key_ = std::move(key);
    // The Allan deviation needs readings back to back at one averaging time: another gate
    // length (a new rate or gate time) or a gap starts the run again.
    for (std::size_t c = 0; c < 2; ++c) {
      AllanRun& run = runs_[c];
      if (reading_.gate_seconds != run.tau0()) run.Restart(reading_.gate_seconds);
      const PreciseChannel& channel = reading_.channels[c];
      if (channel.valid && channel.peak_to_peak >= state.Threshold &&
          std::isfinite(channel.frequency)) {
        trends_[c].Add(now, channel.frequency);
        run.Add(channel.frequency);
      } else {
        run.Restart(reading_.gate_seconds);
        allan_changes_[c] = RunChange::kGap;
      }
    }
  }
  for (std::size_t c = 0; c < 2; ++c) {
    bands_[c].reset();
    if (block.empty()) continue;
    int low = 32767;
    int high = -32768;
    for (const meters::StereoFrame& frame : block) {
      const int v = c == 0 ? frame.left : frame.right;
      low = std::min(low, v);
      high = std::max(high, v);
    }
    const double middle = (low + high) / 2.0;
    bands_[c] = ThresholdBand{middle - state.Threshold / 2.0, middle + state.Threshold / 2.0};
  }
  for (std::size_t c = 0; c < 2; ++c) {
    const meters::ScopeChannel channel =
        c == 0 ? meters::ScopeChannel::kLeft : meters::ScopeChannel::kRight;
    const double middle = bands_[c] ? (bands_[c]->low + bands_[c]->high) / 2 : 0;
    scopes_[c] = meters::FindScopeView(block, state.SampleRate,
                                       {channel, middle, static_cast<double>(state.Threshold)});
  }
}

void BlockResults::RestartRuns() {
  for (AllanRun& run : runs_) run.Restart(run.tau0());
  allan_changes_.fill(RunChange::kGate);
}

long BlockResults::readings_needed() const {
  return std::min(runs_[0].ReadingsToFirstPoint(), runs_[1].ReadingsToFirstPoint());
}

std::optional<MeasuredClock> BlockResults::measured_clock() const {
  if (!clock_reference || reading_.count == 0) return std::nullopt;
  return MeasureClockError(reading_, program_.meter.state, *clock_reference);
}

RunChange BlockResults::allan_change() const {
  return allan_changes_[runs_[0].ReadingsToFirstPoint() <= runs_[1].ReadingsToFirstPoint() ? 0 : 1];
}

std::vector<std::string> BlockResults::LogRow(std::chrono::system_clock::time_point when) const {
  return hertzo::LogRow(when, program_.meter.state, program_.meter.display, reading_);
}

}  // namespace hertzo
