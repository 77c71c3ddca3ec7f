// Measuring one standard (open, short or load) across frequency, live or from a recording.
//
// Live, the left output plays a multitone: one tone on each frequency of the calibration grid,
// all in one period of exactly one second, so that every whole-hertz frequency falls on a bin
// of a one-second window and the tones do not leak into each other. After the tone has come
// back and the inputs' coupling has settled, each one-second window gives V2 / V1 at every grid
// frequency at once; a few windows are averaged and their scatter is the points' noise. A whole
// standard takes under ten seconds, whatever the number of frequencies.
//
// From a recording (a file: device), any sequence of steady tones serves, in any order and of
// any length: each block's frequency is found from the left input itself, consecutive blocks
// of one frequency form a stretch, and the blocks of a stretch, after two for the tone to settle
// and without its last, give one point.
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/sample_block.h"
#include "ommix/core/error_network.h"
#include "ommix/core/precise.h"

namespace ommix {

// The calibration grid: one-sixth octaves from 20 Hz to 20480 Hz in whole hertz (a card's
// networks are first-order sections whose response a cubic in log f follows within a few parts
// per million at that spacing), with the meter's own test frequencies `extra` added.
std::vector<std::int32_t> CalibrationGrid(const std::vector<std::int32_t>& extra);

// One second of the multitone on the grid's frequencies at `rate`, its peak `peak` sample
// units, phases chosen for a low crest factor.
std::vector<std::int16_t> MultitonePeriod(const std::vector<std::int32_t>& frequencies,
                                          std::int32_t rate, double peak);

// What a standard's measurement gives: its points, and how far it has come.
class StandardRun {
 public:
  virtual ~StandardRun() = default;
  virtual void Add(meters::SampleBlock block) = 0;
  virtual bool done() const = 0;
  // 0 to 1.
  virtual double progress() const = 0;
  // A recording has ended: what came is all there is.
  virtual void End() {}
  // The points found, ascending; throws meters::AppError when there are none.
  virtual std::vector<StandardPoint> Points() const = 0;
};

class MultitoneRun : public StandardRun {
 public:
  // `skip` frames are let pass first (the tone's way back and the settling of the coupling).
  MultitoneRun(std::vector<std::int32_t> frequencies, std::int32_t rate, int windows = kWindows,
               std::int64_t skip = -1);
  void Add(meters::SampleBlock block) override;
  bool done() const override { return static_cast<int>(windows_.size()) >= windows_wanted_; }
  double progress() const override;
  std::vector<StandardPoint> Points() const override;

  static constexpr int kWindows = 6;

 private:
  std::vector<std::int32_t> frequencies_;
  std::int32_t rate_;
  int windows_wanted_;
  std::int64_t skip_;
  std::int64_t seen_ = 0;
  std::vector<double> cos_, sin_;                   // one period of the window
  std::int32_t position_ = 0;                       // frame within the window
  std::vector<std::complex<double>> left_, right_;  // the window's sums so far
  std::vector<double> squares_left_, squares_right_;
  struct Window {
    std::vector<std::complex<double>> ratio;
    std::vector<double> floor;  // the variance the rounding alone gives each part
  };
  std::vector<Window> windows_;
  bool clipped_ = false;  // a sample measured was at full scale
};

class RecordingRun : public StandardRun {
 public:
  explicit RecordingRun(std::int32_t rate);
  ~RecordingRun() override;
  void Add(meters::SampleBlock block) override;
  bool done() const override { return ended_; }
  double progress() const override { return ended_ ? 1 : 0; }
  void End() override;
  std::vector<StandardPoint> Points() const override;
  int stretches() const { return static_cast<int>(found_.size()); }

  // Blocks of a stretch let pass while the tone settles, and the most a stretch keeps.
  static constexpr int kSettleBlocks = 2;
  static constexpr int kMaxBlocks = 48;

 private:
  struct Block {
    double frequency;
    double amplitude;
    std::vector<meters::StereoFrame> frames;
  };
  // The block's tone frequency, its amplitude and what the sine leaves on the left input, and
  // whether either input clipped.
  double BlockFrequency(meters::SampleBlock block, double& amplitude, double& residual,
                        bool& clipped);
  void CloseStretch();

  std::int32_t rate_;
  struct Spectrum;
  std::unique_ptr<Spectrum> spectrum_;
  SineFitter fitter_;
  std::vector<Block> stretch_;
  bool stretch_full_ = false;
  std::vector<StandardPoint> found_;
  bool ended_ = false;
};

// One standard's measurement through one reference, and what it makes of the calibration.
class CalibrationStep {
 public:
  // `card` is the recording device (empty for a recording), `shunt` the typed shunt in ohm.
  CalibrationStep(Standard standard, ReferenceSlot slot, std::unique_ptr<StandardRun> run,
                  double shunt, std::string card, std::int32_t rate, double load_ohms = 0,
                  double load_tolerance = 0);

  Standard standard() const { return standard_; }
  ReferenceSlot slot() const { return slot_; }
  StandardRun& run() { return *run_; }
  const StandardRun& run() const { return *run_; }

  // `calibration` with this standard replaced, its date the current time. Throws
  // meters::AppError when the points do not fit the standard: a short must read no more than
  // the channels' mismatch beside the shunt, an open no more than leads across the clamps, a
  // load its given value within a few per cent (wider through older terms), and the three must
  // differ and, with the load, imply the shunt of a reference and a card's input.
  FrequencyCalibration Result(const FrequencyCalibration& calibration,
                              const Calibration& legacy) const;

 private:
  // Throws when, at a point of `points` (the standard measured now), two of the open, short
  // and load (the others from `others`) read alike.
  void RefuseAlike(const FrequencyCalibration& others, const Calibration& legacy,
                   const std::vector<StandardPoint>& points) const;
  // Throws when the shunt that the open, short and load of `result` imply is none that a
  // reference with a card's input across it makes.
  void RefuseUnphysical(const FrequencyCalibration& result, const Calibration& legacy) const;

  Standard standard_;
  ReferenceSlot slot_;
  std::unique_ptr<StandardRun> run_;
  double shunt_;
  std::string card_;
  std::int32_t rate_;
  double load_ohms_;
  double load_tolerance_;
};

}  // namespace ommix
