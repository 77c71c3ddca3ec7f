#include "hertzo/core/block_results.h"

#include <algorithm>
#include <cmath>

namespace hertzo {

RunChange ChangeBetween(const FrequencyRunKey& before, const FrequencyRunKey& now) {
  if (before.card != now.card) return RunChange::kCard;
  if (before.rate != now.rate) return RunChange::kRate;
  if (before.gate != now.gate) return RunChange::kGate;
  if (before.divider != now.divider) return RunChange::kDivider;
  if (before.correction != now.correction) return RunChange::kCalibration;
  return RunChange::kNone;
}

const BlockRecord& BlockResults::Update(BlockInputs in) {
  const FreqMeterState& state = in.state;
  const meters::SampleBlock block = in.block;
  record_.reading = std::move(in.reading);
  const PreciseReading& reading = record_.reading;
  const auto start_runs = [this, &reading](RunChange change, double now) {
    for (std::size_t c = 0; c < 2; ++c) {
      trends_[c].StartRun(now);
      runs_[c].Restart(reading.gate_seconds);
      allan_changes_[c] = change;
    }
  };
  if (run_keys_.NewCard(in.card)) start_runs(RunChange::kCard, clock.Seconds());
  if (reading.count != last_count_ && reading.count > 0) {
    last_count_ = reading.count;
    const double now = clock.Seconds();
    FrequencyRunKey key{std::move(in.card), state.SampleRate, in.gate,
                        state.DividerOn ? state.DividerValue : 1, state.Correction};
    if (const std::optional<FrequencyRunKey> ended = run_keys_.Reading(key)) {
      start_runs(ChangeBetween(*ended, key), now);
    }
    // The Allan deviation needs readings back to back at one averaging time: another gate
    // length (a new rate or gate time) or a gap starts the run again.
    for (std::size_t c = 0; c < 2; ++c) {
      AllanRun& run = runs_[c];
      if (reading.gate_seconds != run.tau0()) run.Restart(reading.gate_seconds);
      const PreciseChannel& channel = reading.channels[c];
      if (channel.valid && channel.peak_to_peak >= state.Threshold &&
          std::isfinite(channel.frequency)) {
        trends_[c].Add(now, channel.frequency);
        run.Add(channel.frequency);
      } else {
        run.Restart(reading.gate_seconds);
        allan_changes_[c] = RunChange::kGap;
      }
    }
  }
  for (std::size_t c = 0; c < 2; ++c) {
    std::optional<ThresholdBand>& band = record_.bands[c];
    band.reset();
    if (block.empty()) continue;
    int low = 32767;
    int high = -32768;
    for (const meters::StereoFrame& frame : block) {
      const int v = c == 0 ? frame.left : frame.right;
      low = std::min(low, v);
      high = std::max(high, v);
    }
    const double middle = (low + high) / 2.0;
    band = ThresholdBand{middle - state.Threshold / 2.0, middle + state.Threshold / 2.0};
  }
  for (std::size_t c = 0; c < 2; ++c) {
    const meters::ScopeChannel channel =
        c == 0 ? meters::ScopeChannel::kLeft : meters::ScopeChannel::kRight;
    const std::optional<ThresholdBand>& band = record_.bands[c];
    const double middle = band ? (band->low + band->high) / 2 : 0;
    record_.scopes[c] = meters::FindScopeView(
        block, state.SampleRate, {channel, middle, static_cast<double>(state.Threshold)});
  }
  return record_;
}

void BlockResults::RestartRuns() {
  for (AllanRun& run : runs_) run.Restart(run.tau0());
  allan_changes_.fill(RunChange::kGate);
}

long BlockResults::readings_needed() const {
  return std::min(runs_[0].ReadingsToFirstPoint(), runs_[1].ReadingsToFirstPoint());
}

RunChange BlockResults::allan_change() const {
  return allan_changes_[runs_[0].ReadingsToFirstPoint() <= runs_[1].ReadingsToFirstPoint() ? 0 : 1];
}

}  // namespace hertzo
