// What the frequency meter derives from each measured block beyond the design's own handling of
// it, worked out once in the core for every front end: the precise reading of the latest block
// (and, with the precise display, the labels it writes), each channel's trend and run of
// readings for its Allan deviation, each channel's sensitivity band about the block's middle and
// the block's log record, and each channel's oscilloscope view triggered on its own crossing of
// the band. The trends and the Allan runs fall into runs: whenever something the readings rest
// on changes (the card, the rate, the gate, the divider or the calibration), a new run begins,
// so that its statistics and its ppm never mix readings of different measurements. The details
// window formats these and the console writes the same log row, so that no front end works any of
// it out on its own.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/run_clock.h"
#include "common/sample_block.h"
#include "common/scope_trigger.h"
#include "common/trend.h"
#include "hertzo/core/allan.h"
#include "hertzo/core/precise.h"

namespace hertzo {

class HertzoProgram;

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

class BlockResults {
 public:
  // Reads the program's meter and precise measurement and writes the precise display into its
  // labels; the program owns it.
  explicit BlockResults(HertzoProgram& program);

  // After a recorded block's precise measurement, before the program tells its blocks' subscribers.
  void Update(meters::SampleBlock block);
  // Another gate time: its readings do not join the runs, which start again.
  void RestartRuns();

  // The reading of the latest recorded block (count 0 before the first gate has ended).
  const PreciseReading& reading() const { return reading_; }
  // Each channel's frequency at the run clock's seconds, one point a new reading that reaches
  // the sensitivity; a new run begins in both whenever the run's key changes.
  const meters::Trend& trend(std::size_t channel) const { return trends_[channel]; }
  // Why the trends' current run began.
  RunChange run_change() const { return run_change_; }
  // The key of a reading made now.
  FrequencyRunKey RunKey() const;
  // Each channel's run of readings, one a gate, back to back, for its Allan deviation.
  const AllanRun& run(std::size_t channel) const { return runs_[channel]; }
  // The fewest readings that either channel's first Allan point still needs.
  long readings_needed() const;
  // Why the run of that channel last began again.
  RunChange allan_change() const;
  // Each channel's band in the latest block; none for an empty block.
  const std::optional<ThresholdBand>& band(std::size_t channel) const { return bands_[channel]; }
  // Each channel's view of the latest block, triggered on its own rise through its band, the
  // sensitivity threshold as the hysteresis; an empty view for an empty block.
  const meters::ScopeView& scope(std::size_t channel) const { return scopes_[channel]; }
  // The latest block's log record, at `when`.
  std::vector<std::string> LogRow(std::chrono::system_clock::time_point when) const;

  // Seconds since the program started, the trends' time axis.
  meters::RunClock clock;

  // A signal of known frequency on one channel, as the operator gave it (none: not given).
  std::optional<ClockReference> clock_reference;
  // The card's clock error measured against it in the latest reading; none without a
  // reference or while its channel has no period.
  std::optional<MeasuredClock> measured_clock() const;

 private:
  HertzoProgram& program_;
  PreciseReading reading_;
  std::array<meters::Trend, 2> trends_;
  std::array<AllanRun, 2> runs_;
  long last_count_ = 0;  // of the reading that last entered the trends and runs
  std::optional<FrequencyRunKey> run_key_;
  RunChange run_change_ = RunChange::kNone;
  std::array<RunChange, 2> allan_changes_{};
  std::array<std::optional<ThresholdBand>, 2> bands_;
  std::array<meters::ScopeView, 2> scopes_;
};

}  // namespace hertzo
