#include "hertzo/core/precise.h"

#include <algorithm>
#include <cmath>

#include "hertzo/core/measure.h"

namespace hertzo {

std::optional<GateTime> ParseGateTime(const std::string& text) {
  if (text == "block") return GateTime::kBlock;
  if (text == "1") return GateTime::kOneSecond;
  if (text == "10") return GateTime::kTenSeconds;
  return std::nullopt;
}

double ClockErrorPpm(double correction) {
  return (1 / correction - 1) * 1e6;
}

namespace {

// Two frequencies are one within this many standard uncertainties of their difference...
constexpr double kSameFrequencySds = 4;
// ...and never further apart than this, however uncertain they are.
constexpr double kSameFrequencyMost = 1e-3;

// x less its nearest whole number, in [-0.5, 0.5).
double Fraction(double x) {
  const double f = x - std::round(x);
  return f >= 0.5 ? f - 1 : f;
}

}  // namespace

std::optional<MeasuredClock> MeasureClockError(const PreciseReading& reading,
                                               const FreqMeterState& state,
                                               const ClockReference& reference) {
  if (reference.channel > 1 || !(reference.frequency > 0) || !std::isfinite(reference.frequency)) {
    return std::nullopt;
  }
  const PreciseChannel& channel = reading.channels[reference.channel];
  if (!channel.valid || channel.peak_to_peak < state.Threshold) return std::nullopt;
  const double divider = state.DividerOn ? static_cast<double>(state.DividerValue) : 1;
  const double read = channel.raw_frequency * divider;
  if (!(read > 0) || !std::isfinite(read)) return std::nullopt;
  // The card's samples come (1 + e) times as often as it says, so a tone reads 1 + e low.
  const double quotient = reference.frequency / read;
  MeasuredClock clock;
  clock.ppm = (quotient - 1) * 1e6;
  clock.uncertainty_ppm = quotient * channel.uncertainty_ppm;
  clock.matches = std::abs(quotient - 1) <= 0.01;
  return clock;
}

// Phase-continuous for crossings: one least-squares line through every crossing time of the
// gate against its cycle number. Within a block the crossings are consecutive cycles, and
// across a join the first crossing follows the last within a period or two, so the count
// carries over without doubt; data lost at a join shows as times that do not line up, and the
// weighted mean in `out` stands then.
void PreciseMeter::CombineCrossings(const std::vector<BlockEstimate>& blocks,
                                    const std::vector<std::size_t>& valid, int frames,
                                    Combined& out) {
  double n = 0, sk = 0, st = 0, skk = 0, skt = 0, stt = 0;
  double cycle = 0, last = 0, origin = 0, timing2 = 0, grid = 0;
  bool first = true;
  // Each block's count of crossings, the sum of their cycle numbers, and the uncertainty that
  // its times share through its level.
  struct Shared {
    double n, sk, sd;
  };
  std::vector<Shared> shared;
  for (std::size_t b : valid) {
    const BlockEstimate& e = blocks[b];
    timing2 = std::max(timing2, e.timing * e.timing);
    grid = std::max(grid, e.grid);
    shared.push_back({0, 0, e.level_timing});
    for (std::size_t i = 0; i < e.crossing_times.size(); ++i) {
      const double t = static_cast<double>(b) * frames + e.crossing_times[i];
      if (first) {
        origin = t;
        first = false;
      } else if (i == 0) {
        const double periods = (t - last) / e.period;
        const double whole = std::round(periods);
        if (whole < 1 || std::abs(periods - whole) > 0.25) return;
        cycle += whole;
      } else {
        cycle += 1;
      }
      last = t;
      const double u = t - origin;  // small numbers keep the sums exact enough
      n += 1;
      sk += cycle;
      shared.back().n += 1;
      shared.back().sk += cycle;
      st += u;
      skk += cycle * cycle;
      skt += cycle * u;
      stt += u * u;
    }
  }
  const double kk = skk - sk * sk / n;
  if (n < 3 || !(kk > 0)) return;
  const double period = (skt - sk * st / n) / kk;
  const double rss = std::max(0.0, stt - st * st / n - period * period * kk);
  // Times that scatter far beyond the blocks' own timing have lost count at a join.
  if (rss / (n - 2) > 9 * timing2 + 1e-12) return;
  timing2 = std::max(timing2, rss / (n - 2));
  // A shift common to one block's times tilts the line by its cycles' weight in the slope.
  double tilt2 = 0;
  for (const Shared& b : shared) {
    const double weight = (b.sk - b.n * sk / n) / kk;
    tilt2 += weight * weight * b.sd * b.sd;
  }
  out.period = period;
  out.period_sd = std::max(std::sqrt(timing2 / kk + tilt2), grid / std::sqrt(6.0) / cycle);
  out.phase_continuous = true;
}

PreciseMeter::Combined PreciseMeter::Combine(const std::vector<BlockEstimate>& blocks, int frames) {
  Combined out;
  if (blocks.empty()) return out;
  out.peak_to_peak = blocks.front().peak_to_peak;
  std::vector<std::size_t> valid;
  bool all_fitted = true, one_method = true;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    out.peak_to_peak = std::min(out.peak_to_peak, blocks[b].peak_to_peak);
    if (blocks[b].method == PreciseMethod::kNone || !(blocks[b].period_sd > 0)) continue;
    if (!valid.empty() && blocks[b].method != blocks[valid.front()].method) one_method = false;
    all_fitted = all_fitted && blocks[b].method == PreciseMethod::kSineFit;
    valid.push_back(b);
  }
  if (valid.empty()) return out;
  out.valid = true;
  out.method = all_fitted ? PreciseMethod::kSineFit : PreciseMethod::kCrossings;
  double weights = 0, weighted = 0;
  for (std::size_t b : valid) {
    const double w = 1 / (blocks[b].period_sd * blocks[b].period_sd);
    weights += w;
    weighted += w * blocks[b].period;
    out.amplitude += blocks[b].amplitude / static_cast<double>(valid.size());
  }
  const double mean = weighted / weights;
  double chi2 = 0;
  for (std::size_t b : valid) {
    const double r = (blocks[b].period - mean) / blocks[b].period_sd;
    chi2 += r * r;
  }
  const std::size_t count = valid.size();
  out.period = mean;
  // The scatter between the blocks widens the uncertainty when it exceeds their own.
  out.period_sd =
      std::sqrt(1 / weights) * (count > 1 ? std::sqrt(std::max(1.0, chi2 / (count - 1))) : 1);
  if (count < 2 || !one_method) return out;
  if (!all_fitted) {
    CombineCrossings(blocks, valid, frames, out);
    return out;
  }

  // Phase-continuous: the epochs of contiguous blocks lie a whole number of periods apart,
  // which the blocks' own periods tell without doubt when they are precise enough; the period
  // is then the slope through the epochs over the whole gate, together with the blocks' own
  // periods. Data lost between blocks shows as epochs that do not line up: the weighted mean
  // stands then.
  std::vector<double> epochs, cycles;
  double cycle = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const BlockEstimate& e = blocks[valid[i]];
    const double epoch = static_cast<double>(valid[i]) * frames + e.epoch;
    if (i > 0) {
      const BlockEstimate& p = blocks[valid[i - 1]];
      const double gap = epoch - epochs.back();
      const double periods = gap / mean;
      const double spread = std::hypot(e.epoch_sd, p.epoch_sd, gap * out.period_sd / mean) / mean;
      const double whole = std::round(periods);
      if (spread > 0.1 || std::abs(periods - whole) > std::max(0.05, 5 * spread)) return out;
      cycle += whole;
    }
    epochs.push_back(epoch);
    cycles.push_back(cycle);
  }
  double we = 0, e_mean = 0, c_mean = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double w = 1 / (blocks[valid[i]].epoch_sd * blocks[valid[i]].epoch_sd);
    we += w;
    e_mean += w * epochs[i];
    c_mean += w * cycles[i];
  }
  e_mean /= we;
  c_mean /= we;
  double scc = 0, sce = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double w = 1 / (blocks[valid[i]].epoch_sd * blocks[valid[i]].epoch_sd);
    scc += w * (cycles[i] - c_mean) * (cycles[i] - c_mean);
    sce += w * (cycles[i] - c_mean) * (epochs[i] - e_mean);
  }
  const double period = (sce + weighted) / (scc + weights);
  double fit_chi2 = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const BlockEstimate& e = blocks[valid[i]];
    const double r1 = (epochs[i] - e_mean - period * (cycles[i] - c_mean)) / e.epoch_sd;
    const double r2 = (e.period - period) / e.period_sd;
    fit_chi2 += r1 * r1 + r2 * r2;
  }
  const double dof = 2.0 * static_cast<double>(count) - 2;
  if (fit_chi2 > dof + 6 * std::sqrt(2 * dof) + 10) return out;
  out.period = period;
  // The sample grid's errors at the two ends of the gate bound it as they bound a block.
  double grid = 0;
  for (std::size_t b : valid) grid = std::max(grid, blocks[b].grid);
  out.period_sd =
      std::max(std::sqrt(1 / (scc + weights)) * std::sqrt(std::max(1.0, fit_chi2 / dof)),
               grid / std::sqrt(6.0) / std::max(1.0, cycles.back()));
  out.phase_continuous = true;
  return out;
}

// The phase comes from each block's epochs, a rising crossing of each channel near the block's
// middle: their difference in periods, taken to the nearest whole one. The blocks' phases are
// combined as a weighted mean about the first, so that a phase near half a period does not
// average its two wrapped sides to nothing; a scatter beyond their own uncertainties widens it.
PreciseMeter::CombinedPair PreciseMeter::CombinePair(const std::vector<BlockEstimate>& left,
                                                     const std::vector<BlockEstimate>& right,
                                                     const Combined& left_gate,
                                                     const Combined& right_gate) {
  CombinedPair out;
  if (!left_gate.valid || !right_gate.valid) return out;
  const double u_left = left_gate.period_sd / left_gate.period;
  const double u_right = right_gate.period_sd / right_gate.period;
  const double apart = std::abs(right_gate.period / left_gate.period - 1);
  out.same_frequency =
      apart <= std::min(kSameFrequencySds * std::hypot(u_left, u_right), kSameFrequencyMost);
  if (!out.same_frequency) return out;
  const double w_left = 1 / (left_gate.period_sd * left_gate.period_sd);
  const double w_right = 1 / (right_gate.period_sd * right_gate.period_sd);
  out.period = (w_left * left_gate.period + w_right * right_gate.period) / (w_left + w_right);
  out.period_sd = 1 / std::sqrt(w_left + w_right);
  if (!(out.period > 0) || !std::isfinite(out.period)) return out;

  double weights = 0, weighted = 0, first = 0, square = 0;
  std::size_t count = 0;
  for (std::size_t b = 0; b < std::min(left.size(), right.size()); ++b) {
    const BlockEstimate& l = left[b];
    const BlockEstimate& r = right[b];
    if (l.method == PreciseMethod::kNone || r.method == PreciseMethod::kNone) continue;
    const double gap = r.epoch - l.epoch;
    const double sd =
        std::hypot(l.epoch_sd, r.epoch_sd, gap * out.period_sd / out.period) / out.period;
    if (!(sd > 0) || !std::isfinite(sd) || !std::isfinite(gap)) continue;
    double cycles = Fraction(gap / out.period);
    if (count == 0) first = cycles;
    cycles = first + Fraction(cycles - first);
    const double w = 1 / (sd * sd);
    weights += w;
    weighted += w * cycles;
    square += w * cycles * cycles;
    ++count;
  }
  if (count == 0) return out;
  const double mean = weighted / weights;
  const double chi2 = std::max(0.0, square - weighted * mean);
  out.has_phase = true;
  out.cycles = Fraction(mean);
  out.cycles_sd = std::sqrt(1 / weights) *
                  (count > 1 ? std::sqrt(std::max(1.0, chi2 / static_cast<double>(count - 1))) : 1);
  return out;
}

void PreciseMeter::SetGate(GateTime gate) {
  gate_ = gate;
  Restart();
}

void PreciseMeter::Restart() {
  for (auto& blocks : gate_blocks_) blocks.clear();
  const double seconds = gate_ == GateTime::kTenSeconds ? 10 : 1;
  blocks_in_gate_ = 1;
  if (gate_ != GateTime::kBlock && rate_ > 0 && frames_ > 0) {
    // At most 10 s of the fastest rate, whatever rate the settings file holds.
    blocks_in_gate_ =
        static_cast<int>(std::clamp(std::lround(seconds * rate_ / frames_), 1L, 1000L));
  }
}

bool PreciseMeter::MeasureBlock(const FreqMeterState& state, meters::SampleBlock block) {
  const int frames = std::clamp(state.FramesPerBuffer, 0,
                                static_cast<int>(std::min<std::size_t>(block.size(), 1 << 24)));
  if (state.SampleRate != rate_ || frames != frames_) {
    rate_ = state.SampleRate;
    frames_ = frames;
    Restart();
  }
  for (std::size_t c = 0; c < 2; ++c) {
    last_block_[c] =
        estimators_[c].Estimate(block, frames, c == 0 ? Channel::Left : Channel::Right);
    gate_blocks_[c].push_back(last_block_[c]);
  }
  if (static_cast<int>(gate_blocks_[0].size()) < blocks_in_gate_) return false;
  for (std::size_t c = 0; c < 2; ++c) result_[c] = Combine(gate_blocks_[c], frames_);
  result_pair_ = CombinePair(gate_blocks_[0], gate_blocks_[1], result_[0], result_[1]);
  for (auto& blocks : gate_blocks_) blocks.clear();
  result_rate_ = rate_;
  result_frames_ = frames_;
  result_blocks_ = blocks_in_gate_;
  result_gate_ = gate_;
  ++count_;
  return true;
}

PreciseReading PreciseMeter::Reading(const FreqMeterState& state) const {
  PreciseReading reading;
  reading.count = count_;
  reading.gate = result_gate_;
  reading.gate_blocks = result_blocks_;
  reading.clock_error_ppm = ClockErrorPpm(state.Correction);
  if (result_rate_ > 0) {
    reading.gate_seconds = static_cast<double>(result_blocks_) * result_frames_ / result_rate_;
  }
  for (std::size_t c = 0; c < 2; ++c) {
    const Combined& k = result_[c];
    PreciseChannel& channel = reading.channels[c];
    channel.peak_to_peak = k.peak_to_peak;
    channel.amplitude = k.amplitude;
    channel.method = k.method;
    channel.phase_continuous = k.phase_continuous;
    channel.valid = k.valid && result_rate_ > 0;
    if (!channel.valid) continue;
    const double raw = k.period / result_rate_;
    channel.period = ShownPeriod(state, raw) / 1e6;
    channel.frequency = 1 / channel.period;
    channel.uncertainty_ppm = k.period_sd / k.period * 1e6;
    channel.raw_frequency = 1 / raw;
    if (c == 0) reading.raw_period = raw;
  }

  const PreciseChannel& left = reading.channels[0];
  const PreciseChannel& right = reading.channels[1];
  ChannelPair& pair = reading.pair;
  pair.has_ratio = left.valid && right.valid && left.peak_to_peak >= state.Threshold &&
                   right.peak_to_peak >= state.Threshold;
  if (!pair.has_ratio) return reading;
  pair.ratio = result_[1].period / result_[0].period;
  pair.ratio_uncertainty_ppm = std::hypot(left.uncertainty_ppm, right.uncertainty_ppm);
  pair.same_frequency = result_pair_.same_frequency;
  pair.has_phase = result_pair_.has_phase;
  if (!pair.has_phase) return reading;
  const CombinedPair& p = result_pair_;
  pair.phase_degrees = -360 * p.cycles;
  pair.phase_sd = 360 * p.cycles_sd;
  // In the card's seconds, then in true ones as the coefficient has it.
  const double period = p.period / result_rate_ * state.Correction;
  const double period_sd = p.period_sd / result_rate_ * std::abs(state.Correction);
  pair.delay = p.cycles * period;
  pair.delay_sd = std::hypot(p.cycles_sd * period, p.cycles * period_sd);
  return reading;
}

}  // namespace hertzo
