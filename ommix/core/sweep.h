// The R,C,L meter as an impedance analyzer: the component's impedance across frequency through
// the reference of the current mode, measured by the precise measurement (a sine fit of each
// input) with the meter's calibration across frequency applied at every point.
//
// A stepped sweep plays one test frequency after another. The generator takes its frequency
// once per output buffer of 8192 frames and keeps one buffer queued behind the one playing, so
// a new frequency leaves the output 8192 to 16384 frames after it is set; the card's own delay
// (384 frames on the jig, more through a sound server) comes on top. The sweep does not wait
// for that: it sets each frequency for two generator buffers, four blocks of 4096 frames, so
// that each tone plays for 16384 frames however late it comes back (where the generator counts
// its buffers, until two of them have taken the frequency: a sound server fills them in
// bursts, so that four blocks may give a tone one buffer or three), and follows
// the tones in the recording instead: every block is fitted at the frequency it waits for, and
// the first block that the sine explains (nothing of the old tone, no transient of the switch
// left on the left input) is where the tone has arrived. That block is let pass (the settle of
// the precise measurement: what the component and the card's coupling still ring with from the
// switch); a later block counts once it agrees with the one before it, and those that agree are
// averaged, two or three a point. The time budget is four blocks, 0.34 s, a point: 61 points
// in 21 s at 48 kHz. A point whose blocks do not agree (a resonance that rings longer than a
// block) or that got too few is measured again at the end, its tone held until two blocks
// agree, about 0.7 s each.
//
// A fast sweep plays the calibration's multitone instead, one tone on each sweep frequency in
// one period of exactly one second, with phases for a low crest factor, and reads every point
// from the spectra of N seconds of it (averaged coherently) once the multitone has reached the
// inputs and settled: the whole curve in 1.6 s at 48 kHz for one second. A second that a
// dropout disturbed, as the left input shows, is measured again.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/audio/fft.h"
#include "common/sample_block.h"
#include "ommix/core/calibration_run.h"
#include "ommix/core/error_network.h"
#include "ommix/core/meter_state.h"
#include "ommix/core/precise.h"

namespace ommix {

struct SweepSettings {
  double from = 20;   // Hz
  double to = 20000;  // Hz
  int points = 61;    // 1/6 octave over 20 Hz to 20 kHz
  bool fast = false;  // the multitone instead of one tone after another
  // Seconds of the multitone the fast sweep averages (1 to 100): each point's noise falls by
  // their square root.
  int averages = 1;
};

// The sweep's frequencies: `points` spaced evenly in log f from `from` to `to`, each rounded to
// whole hertz (so that the fast sweep's tones fall on the bins of one second), those that
// round alike merged; ascending.
std::vector<std::int32_t> SweepFrequencies(const SweepSettings& settings);

// Where and through what a sweep measures: the calibration the precise measurement applies, the
// reference of the mode and the typed shunt, the recording device and its rate.
struct SweepContext {
  // Shared with the precise measurement as it stood at the start; never changed.
  std::shared_ptr<const CalibrationSet> calibration = CalibrationSet::None();
  MeasureMode mode = MeasureMode::RxLow;
  double shunt = 0;                 // ohm
  double input_resistance = 47000;  // ohm, the card's as typed: the shunt without a reference
  std::string card;
  std::int32_t rate = 48000;
};

// Why a point does not give a good reading.
enum class SweepIssue : std::uint8_t {
  kNone,
  kNoTone,        // the tone did not come back on the left input (or both inputs carry none)
  kClipped,       // an input clipped
  kLittleSignal,  // the right input hears less than a thousandth of the left
  kLittleChange,  // the component moves the divider by less than a thousandth
  kNoisy,         // the reading's uncertainty is above 0.2 % of |Z|
  kUnsettled,     // its blocks did not agree with one another
  kStopped,       // not measured: the sweep was stopped before it
  kDisturbed,     // the sound dropped out in every second a fast sweep measured
};
// In English, for the console: "too little signal on the right input".
const char* SweepIssueText(SweepIssue issue);

// One point of a sweep, in base units.
struct SweepPoint {
  double frequency = 0;   // Hz
  double resistance = 0;  // R, ohm
  double reactance = 0;   // X, ohm
  double magnitude = 0;   // |Z|, ohm
  double phase = 0;       // of Z, degrees
  // One standard deviation of R, of X and of |Z|, ohm, of what is independent in each: noise,
  // scatter and the calibration's own noise. The scale's uncertainty is `scale` apart.
  double sigma = 0;
  double phase_sigma = 0;  // degrees; the scale does not move the phase
  // The relative standard uncertainty of the real factor common to R and X: the load's
  // tolerance, or the typed shunt's where it sets the scale.
  double scale = 0;
  int blocks = 0;         // averaged (stepped); 0 for the fast sweep
  bool measured = false;  // an impedance was found, usable or not
  bool usable = false;
  SweepIssue issue = SweepIssue::kNoTone;
  // A mode whose reference suits |Z| better, for a point of too little signal, change or
  // precision; none when the mode's own reference suits it best.
  std::optional<MeasureMode> better_mode;
  unsigned calibration_notes = 0;  // CalibrationNote bits
  double left_dbfs = 0;            // the tone's peak level on each input
  double right_dbfs = 0;
};

// The full standard deviation of the point's |Z|, ohm, the scale's part included; it bounds
// that of R and of X too.
double MagnitudeSigma(const SweepPoint& point);

class Sweep {
 public:
  virtual ~Sweep() = default;
  // One recorded block, in order.
  virtual void Add(meters::SampleBlock block) = 0;
  virtual bool done() const = 0;
  // 0 to 1.
  virtual double progress() const = 0;
  // The frequency the generator should play now, Hz; 0 when a wave plays instead.
  virtual std::int32_t tone() const { return 0; }
  // How many output buffers the generator has filled so far, each counted before it read the
  // tone: given before each block, and just after the tone that a block asked for was set.
  virtual void Filled(std::int64_t /*buffers*/) {}
  // One period of the wave to play in place of the tone at a peak of `peak` sample units; empty
  // for a stepped sweep.
  virtual std::vector<std::int16_t> Wave(double /*peak*/) const { return {}; }

  // One per frequency, ascending; a point not yet measured has measured == false.
  const std::vector<SweepPoint>& points() const { return points_; }
  // The points whose value is final, in the order they became so: a stepped sweep's point once
  // its blocks agreed (or it was measured again at the end, or given up), every point of a fast
  // sweep at its end. A point listed here never changes again.
  const std::vector<std::size_t>& final_points() const { return final_; }
  // The calibration notes (CalibrationNote bits) that the points will carry, all together:
  // known before the sweep starts.
  unsigned CalibrationNotes() const;
  // Frames recorded since the start: the sweep's time so far at the rate.
  std::int64_t frames() const { return frames_; }

 protected:
  Sweep(const SweepSettings& settings, SweepContext context);
  // Zx from v = V2 / V1 (the variance of each part `variance`) at f through the context's
  // terms: the noise that v leaves in each part, what the calibration leaves, its notes and
  // the ratio a short gives; false when there is none.
  struct Corrected {
    std::complex<double> z;
    double noise = 0;
    double calibration = 0;
    unsigned notes = 0;
    std::complex<double> short_ratio = 1;
    double scale = 0;  // the relative uncertainty of the scale (ScaleTolerance)
    // Of each part, ohm: what repeats alike in every block (the rounding of a tone whose
    // period is a few frames), which averaging does not lessen.
    double systematic = 0;
  };
  bool Impedance(double f, std::complex<double> v, double variance, Corrected& out) const;
  ErrorTerms Terms(double f) const;
  // The point from the impedances of its blocks (one for the fast sweep): their mean, with the
  // larger of their noise and their scatter and what the calibration leaves; then marked by
  // its divider (v, the mean ratio), its precision and the reference that would suit it.
  void Evaluate(SweepPoint& point, const std::vector<Corrected>& blocks, std::complex<double> v,
                bool clipped) const;

  std::vector<std::int32_t> frequencies_;
  SweepContext context_;
  std::vector<SweepPoint> points_;
  std::vector<std::size_t> final_;
  std::int64_t frames_ = 0;
};

class SteppedSweep : public Sweep {
 public:
  SteppedSweep(const SweepSettings& settings, SweepContext context);
  void Add(meters::SampleBlock block) override;
  bool done() const override { return position_ >= queue_.size(); }
  double progress() const override;
  std::int32_t tone() const override;
  void Filled(std::int64_t buffers) override;

  // Blocks a tone may take to arrive before its point is given up, and the most blocks a point
  // keeps.
  static constexpr int kGiveUpBlocks = 16;
  static constexpr int kMaxBlocks = 6;
  static constexpr int kMaxHoldBlocks = 14;
  // Blocks of 4096 frames each frequency is set for, two generator buffers: the tone then plays
  // for 16384 frames and at least three whole blocks of it come back; and how many frequencies
  // the schedule may run ahead of the one measured.
  static constexpr int kBlocksPerTone = 4;
  static constexpr std::size_t kAhead = 4;

 private:
  struct Reading {
    Corrected corrected;
    std::complex<double> v;
    bool clipped;
    double left_dbfs;
    double right_dbfs;
  };
  struct Entry {
    std::size_t point;
    bool hold;  // the tone is held until two blocks agree
  };
  // Whether the left input holds the tone alone: the sine explains all but its noise.
  static bool Pure(const SineFit& left);
  // Handles the block for the entry being measured; true when the entry has ended on it and
  // the block may belong to the next.
  bool Consume(meters::SampleBlock block);
  void Read(meters::SampleBlock block, const SineFit& left, const SineFit& right);
  bool Enough() const;
  void Finish();
  void RequestNext();
  // The first block of `readings_` from which on they agree, or none.
  std::optional<std::size_t> Settled() const;

  std::vector<Entry> queue_;
  std::size_t position_ = 0;   // the entry being measured
  std::size_t requested_ = 0;  // the entry whose tone is set
  bool arrived_ = false;
  int waited_ = 0;
  int pure_ = 0;           // blocks of the tone since it arrived
  int since_request_ = 0;  // blocks since the last frequency was set
  // The generator's buffers filled as last told, and when the frequency set last was surely
  // in place (none when the count is not told, or not yet since the frequency was set).
  std::optional<std::int64_t> filled_;
  std::optional<std::int64_t> filled_at_request_;
  bool request_pending_ = true;  // the first frequency is set at the start
  bool heard_ = false;           // a tone has come back
  bool waited_out_ = false;      // a tone never came
  std::vector<Reading> readings_;
  SineFit last_left_, last_right_;
  SineFitter fitter_;
};

class FastSweep : public Sweep {
 public:
  FastSweep(const SweepSettings& settings, SweepContext context);
  ~FastSweep() override;
  void Add(meters::SampleBlock block) override;
  bool done() const override { return done_; }
  double progress() const override;
  std::vector<std::int16_t> Wave(double peak) const override;

  // Frames let pass before the first second: two generator buffers for the multitone to leave
  // the output, 4096 for the card's delay and 8192 for the component and the card's coupling to
  // settle.
  static constexpr std::int64_t kSkipFrames = 2 * 8192 + 4096 + 8192;
  // What makes a second disturbed, read from the left input alone, which carries the
  // multitone as played whatever the component: its noise beside the tones against their power
  // (the median over the tones) above a millionth, as a late buffer or a card slower than the
  // skip leaves; or a burst in what the tones leave of it, a stretch of 1/192 s holding more
  // than kBurst times the typical stretch's energy, as even a dropout of a few frames leaves.
  static constexpr double kDisturbed = 1e-6;
  static constexpr double kBurst = 30;
  // Seconds measured at most beyond the averages, in place of disturbed ones.
  static int SpareSeconds(int averages) { return 2 + averages / 4; }

 private:
  // Each point's tone bins of one second.
  struct Second {
    std::vector<std::complex<double>> left, right;
  };
  // Transforms the second in `window_` into `left_` and `right_`; how disturbed it was (0
  // when not).
  double Transform();
  // The variance of each part of bin k from the bins beside it in a sum of `seconds`.
  double NoiseBeside(const std::vector<std::complex<double>>& spectrum, std::size_t k,
                     int seconds) const;
  void Conclude();

  int averages_;
  std::vector<std::size_t> bins_;  // each point's bin, 0 for a tone not played
  std::vector<bool> tone_bin_;
  std::unique_ptr<meters::RealFft> fft_;
  std::vector<std::complex<double>> left_, right_;          // the second transformed
  std::vector<std::complex<double>> sum_left_, sum_right_;  // of the seconds kept
  std::vector<Second> kept_;
  // The least disturbed of the seconds not kept, for when none is undisturbed.
  std::vector<std::complex<double>> spare_left_, spare_right_;
  double spare_disturbance_ = HUGE_VAL;
  std::int64_t window_from_ = kSkipFrames;   // the frame the second begins at
  std::vector<meters::StereoFrame> window_;  // the second being recorded
  int seconds_ = 0;                          // recorded so far
  bool clipped_ = false;
  bool done_ = false;
};

std::unique_ptr<Sweep> MakeSweep(const SweepSettings& settings, SweepContext context);

}  // namespace ommix
