// What the frequency meter derives from each measured block beyond the design's own handling of
// it, worked out once in the core for every front end: the precise reading of the latest block
// (and, with the precise display, the labels it writes), each channel's trend and run of
// readings for its Allan deviation, each channel's sensitivity band about the block's middle and
// the block's log record, and each channel's oscilloscope view triggered on its own crossing of
// the band. The trends and the Allan runs fall into runs: whenever something the readings rest
// on changes (the card, the rate, the gate, the divider or the calibration), a new run begins,
// so that its statistics and its ppm never mix readings of different measurements. The details
// window formats these and the console writes the same log row, so that no front end works any of
// it out on its own. It reads only what it is given (BlockInputs) and returns the block's record
// (BlockRecord), from which the program writes its own state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/run_clock.h"
#include "common/run_tracker.h"
#include "common/sample_block.h"
#include "common/scope_trigger.h"
#include "common/trend.h"
#include "hertzo/core/allan.h"
#include "hertzo/core/precise.h"

namespace hertzo {

// A band of levels of one channel: the sensitivity threshold as two levels about the middle of
// the block's swing. A swing that does not reach both is below the sensitivity ("<<").
struct ThresholdBand {
  double low = 0;
  double high = 0;
};

// What a channel's frequency readings rest on besides the signal.
struct FrequencyRunKey {
  std::string card;
  std::int32_t rate = 0;  // Hz
  GateTime gate = GateTime::kBlock;
  std::int32_t divider = 1;  // the external divider in effect, 1 when off
  double correction = 0;     // the calibration coefficient

  bool operator==(const FrequencyRunKey&) const = default;
};

// Why a run began, in the key's order: the first part found changed; kGap for an Allan run
// whose channel fell below the sensitivity.
enum class RunChange : std::uint8_t {
  kNone,  // the first run
  kCard,
  kRate,
  kGate,
  kDivider,
  kCalibration,
  kGap,
};
RunChange ChangeBetween(const FrequencyRunKey& before, const FrequencyRunKey& now);

// What a block's results are worked out from.
struct BlockInputs {
  meters::SampleBlock block;  // as recorded
  // The precise measurement's reading after the block (PreciseMeter::Reading).
  PreciseReading reading;
  const FreqMeterState& state;
  std::string card;  // the name of the card that recorded it
  GateTime gate = GateTime::kBlock;
};

// What a block gives beside the runs: its reading, and each channel's band and view.
struct BlockRecord {
  PreciseReading reading;
  std::array<std::optional<ThresholdBand>, 2> bands;
  std::array<meters::ScopeView, 2> scopes;
};

class BlockResults {
 public:
  // After a recorded block's precise measurement, before the program tells its blocks'
  // subscribers.
  const BlockRecord& Update(BlockInputs in);
  // Another gate time: its readings do not join the runs, which start again.
  void RestartRuns();

  // The reading of the latest recorded block (count 0 before the first gate has ended).
  const PreciseReading& reading() const { return record_.reading; }
  // Each channel's frequency at the run clock's seconds, one point a new reading that reaches
  // the sensitivity; a new run begins in both whenever the run's key changes.
  const meters::Trend& trend(std::size_t channel) const { return trends_[channel]; }
  // Each channel's run of readings, one a gate, back to back, for its Allan deviation.
  const AllanRun& run(std::size_t channel) const { return runs_[channel]; }
  // The fewest readings that either channel's first Allan point still needs.
  long readings_needed() const;
  // Why the run of that channel last began again.
  RunChange allan_change() const;
  // Each channel's band in the latest block; none for an empty block.
  const std::optional<ThresholdBand>& band(std::size_t channel) const {
    return record_.bands[channel];
  }
  // Each channel's view of the latest block, triggered on its own rise through its band, the
  // sensitivity threshold as the hysteresis; an empty view for an empty block.
  const meters::ScopeView& scope(std::size_t channel) const { return record_.scopes[channel]; }

  // Seconds since the program started, the trends' time axis.
  meters::RunClock clock;

 private:
  BlockRecord record_;
  std::array<meters::Trend, 2> trends_;
  std::array<AllanRun, 2> runs_;
  long last_count_ = 0;  // of the reading that last entered the trends and runs
  meters::RunTracker<FrequencyRunKey> run_keys_;
  std::array<RunChange, 2> allan_changes_{};
};

}  // namespace hertzo
