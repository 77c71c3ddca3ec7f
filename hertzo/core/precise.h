// The frequency meter's precise reading: the estimates of consecutive blocks
// (precise_estimator.h) combined over a gate of one block, 1 s or 10 s, as one record of phase
// where they join up, otherwise weighted by their uncertainties. The calibration coefficient and
// the divider apply as to the edge count, and the coefficient is also the sound card's clock
// error in ppm. Beside each channel's own reading come the two channels together (their ratio,
// and for one frequency on both their phase and the time between their rising crossings) and
// the card's clock error measured against a signal of known frequency.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/sample_block.h"
#include "hertzo/core/freq_state.h"
#include "hertzo/core/precise_estimator.h"

namespace hertzo {

enum class GateTime { kBlock, kOneSecond, kTenSeconds };

// "block", "1" or "10"; nullopt for any other text.
std::optional<GateTime> ParseGateTime(const std::string& text);

// One channel of a reading. Plain data, for the console and the details window.
struct PreciseChannel {
  bool valid = false;          // a period was measured in the gate
  double frequency = 0;        // Hz, with the calibration coefficient and the divider applied
  double period = 0;           // s, likewise
  double uncertainty_ppm = 0;  // standard uncertainty of both
  PreciseMethod method = PreciseMethod::kNone;
  bool phase_continuous = false;  // the gate's blocks were joined as one record
  double amplitude = 0;           // peak, sample units
  int peak_to_peak = 0;           // the smallest of the gate's blocks, for the sensitivity
  double raw_frequency = 0;       // Hz, with neither the calibration coefficient nor the divider
};

// The two channels of a reading together. Both must have a period and reach the sensitivity;
// they carry the same frequency when their frequencies lie within four standard uncertainties
// of each other, and never more than 1000 ppm apart.
struct ChannelPair {
  bool has_ratio = false;
  double ratio = 0;  // left frequency over right; neither the coefficient nor the divider alters it
  double ratio_uncertainty_ppm = 0;
  bool same_frequency = false;
  // With the same frequency and an epoch in both channels of at least one block of the gate.
  bool has_phase = false;
  // The right channel's phase less the left's, degrees in (-180, 180]: positive when the right
  // leads, its rising crossing coming first. Of the signals at the inputs (after any divider).
  double phase_degrees = 0;
  double phase_sd = 0;
  // From the left's rising crossing to the right's nearest one, s, with the calibration
  // coefficient applied (and no divider: it is a time at the inputs); -phase / 360 periods.
  double delay = 0;
  double delay_sd = 0;
};

struct PreciseReading {
  std::array<PreciseChannel, 2> channels;  // left, right
  ChannelPair pair;
  double raw_period = 0;       // s, the left channel without correction; 0 when not valid
  double clock_error_ppm = 0;  // of the calibration coefficient
  GateTime gate = GateTime::kBlock;
  int gate_blocks = 1;
  double gate_seconds = 0;  // the blocks' duration
  long count = 0;           // readings so far; 0: none yet
};

// The sound card's clock error in ppm for a calibration coefficient, positive when the card
// runs fast (its periods then read long, and the coefficient is below 1).
double ClockErrorPpm(double correction);

// A signal of known frequency on one channel, against which the card's clock is measured.
struct ClockReference {
  double frequency = 0;     // Hz, as the channel should read it (before any divider)
  std::size_t channel = 0;  // 0 left, 1 right
};

// The card's clock error measured against a reference: positive when the card runs fast.
struct MeasuredClock {
  double ppm = 0;
  double uncertainty_ppm = 0;
  // Within 1 % of the reference; anything further is another signal, not a clock error.
  bool matches = false;
};

// The clock error from the reference channel's precise frequency without the calibration
// coefficient (with the divider, when it is on, as the reading applies it): the reference over
// that frequency, less 1. None while that channel has no period or is below the sensitivity,
// or the reference is not a positive number.
std::optional<MeasuredClock> MeasureClockError(const PreciseReading& reading,
                                               const FreqMeterState& state,
                                               const ClockReference& reference);

// The precise measurement of both channels with its gate. Runs on the window thread after
// every measured block.
class PreciseMeter {
 public:
  // A new gate time starts a new gate.
  void SetGate(GateTime gate);
  GateTime gate() const { return gate_; }
  // The next block does not follow the last one (capture reopened): a new gate starts.
  void Restart();
  // Measures one block of FramesPerBuffer frames at SampleRate; returns true when it ended a
  // gate, so that Reading() holds a new reading.
  bool MeasureBlock(const FreqMeterState& state, meters::SampleBlock block);
  // The latest reading with the calibration coefficient and the divider of `state`.
  PreciseReading Reading(const FreqMeterState& state) const;
  // The latest block's own estimates, left and right.
  const std::array<BlockEstimate, 2>& last_block() const { return last_block_; }

 private:
  // One channel's reading of a gate, in samples.
  struct Combined {
    bool valid = false;
    double period = 0;  // samples
    double period_sd = 0;
    PreciseMethod method = PreciseMethod::kNone;
    bool phase_continuous = false;
    double amplitude = 0;
    int peak_to_peak = 0;
  };
  // Combines one channel's blocks of a gate, block b having begun b blocks after the first
  // (so a gate starts afresh whenever capture reopens).
  static Combined Combine(const std::vector<BlockEstimate>& blocks, int frames);
  static void CombineCrossings(const std::vector<BlockEstimate>& blocks,
                               const std::vector<std::size_t>& valid, int frames, Combined& out);
  // The two channels of a gate together, in samples and periods.
  struct CombinedPair {
    bool same_frequency = false;
    bool has_phase = false;
    double period = 0;  // samples, the two channels' weighted mean
    double period_sd = 0;
    double cycles = 0;  // the right's epoch less the left's, periods in [-0.5, 0.5)
    double cycles_sd = 0;
  };
  static CombinedPair CombinePair(const std::vector<BlockEstimate>& left,
                                  const std::vector<BlockEstimate>& right,
                                  const Combined& left_gate, const Combined& right_gate);

  std::array<ChannelEstimator, 2> estimators_;
  std::array<BlockEstimate, 2> last_block_;
  std::array<std::vector<BlockEstimate>, 2> gate_blocks_;
  GateTime gate_ = GateTime::kBlock;
  int blocks_in_gate_ = 1;
  std::int32_t rate_ = 0;  // of the gate's blocks
  int frames_ = 0;
  std::array<Combined, 2> result_;
  CombinedPair result_pair_;
  std::int32_t result_rate_ = 0;
  int result_frames_ = 0;
  int result_blocks_ = 1;
  GateTime result_gate_ = GateTime::kBlock;
  long count_ = 0;
};

}  // namespace hertzo
