// The frequency meter's precise estimate of one channel in one block, beside the edge count of
// measure.h. The channel's rising crossings are found with a Schmitt trigger whose hysteresis is
// scaled to the channel's own noise, each crossing's time is taken from a line through the
// samples of its edge, and the period is the slope of a least-squares line through all the
// crossing times. When the block is a sine (its fit leaves no more than the noise), a
// four-parameter sine fit (amplitude, phase, frequency, offset) refines it to the statistical
// limit; a periodic wave whose harmonics a fit of the fundamental and its next few harmonics
// explain (mains with its odd harmonics, a clipped sine, a square through a filter) is fitted
// so, the frequency common to all. Every estimate carries its standard uncertainty.
#pragma once

#include <vector>

#include "common/sample_block.h"
#include "hertzo/core/measure.h"

namespace hertzo {

enum class PreciseMethod { kNone, kCrossings, kSineFit };

// One channel of one block, in samples of that block, before any correction.
struct BlockEstimate {
  PreciseMethod method = PreciseMethod::kNone;  // kNone: too few crossings for a period
  double period = 0;                            // samples
  double period_sd = 0;                         // standard uncertainty of the period
  // A rising crossing near the middle of the block (the mean level for a sine fit, halfway
  // between the extremes for crossings, those of stretches of a few periods averaged over the
  // block where it holds enough of them), in samples from frame 0, and its uncertainty.
  double epoch = 0;
  double epoch_sd = 0;
  // Crossings only: how finely the sample grid places an edge, in samples (1 for an edge that
  // jumps the whole swing in one step).
  double grid = 0;
  // Crossings only: a crossing time's standard uncertainty, and the times themselves.
  double timing = 0;
  std::vector<double> crossing_times;
  // Crossings only: the standard uncertainty, in samples, that all the block's crossing times
  // share through the level they are taken at (part of epoch_sd; it leaves the period alone).
  double level_timing = 0;
  double amplitude = 0;  // peak, sample units
  int peak_to_peak = 0;  // over the whole block
  int crossings = 0;     // rising crossings found
  // Noise, rms sample units: a sine fit's residual, otherwise what is left of the samples
  // where they follow a sine, a line or a step.
  double noise = 0;
};

// The estimator of one channel, with its scratch buffers kept between blocks.
class ChannelEstimator {
 public:
  BlockEstimate Estimate(meters::SampleBlock block, int frames, Channel channel);

 private:
  struct Crossing {
    double time;   // samples
    double slope;  // sample units per sample
    int points;    // samples of the edge's line
  };
  bool FindCrossings(double level, double hysteresis);
  bool FitSine(double omega, double sum_y, double sum_yy, BlockEstimate& estimate) const;
  bool FitHarmonics(double omega, double noise, BlockEstimate& estimate) const;

  std::vector<double> samples_;  // the channel as doubles
  std::vector<Crossing> crossings_;
  std::vector<double> scratch_;
  std::vector<double> scratch2_;
};

}  // namespace hertzo
