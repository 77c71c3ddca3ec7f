#include "hertzo/core/block_results.h"

#include <algorithm>
#include <cmath>

#include "hertzo/core/log_row.h"
#include "hertzo/core/precise_text.h"
#include "hertzo/core/program.h"

namespace hertzo {

BlockResults::BlockResults(HertzoProgram& program) : program_(program) {}

void BlockResults::Update(meters::SampleBlock block) {
  FreqMeterState& state = program_.meter.state;
  reading_ = program_.precise.Reading(state);
  if (program_.precise_display) {
    state.RawPeriod = reading_.raw_period;
    PreciseDisplay(reading_, state, program_.meter.display);
  }
  if (reading_.count != last_count_ && reading_.count > 0) {
    last_count_ = reading_.count;
    const double now = clock.Seconds();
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
}

void BlockResults::RestartRuns() {
  for (AllanRun& run : runs_) run.Restart(run.tau0());
}

long BlockResults::readings_needed() const {
  return std::min(runs_[0].ReadingsToFirstPoint(), runs_[1].ReadingsToFirstPoint());
}

std::optional<MeasuredClock> BlockResults::measured_clock() const {
  if (!clock_reference || reading_.count == 0) return std::nullopt;
  return MeasureClockError(reading_, program_.meter.state, *clock_reference);
}

std::vector<std::string> BlockResults::LogRow(std::chrono::system_clock::time_point when) const {
  return hertzo::LogRow(when, program_.meter.state, program_.meter.display, reading_);
}

}  // namespace hertzo
