// The R,C,L meter's precise measurement, beside the peak-to-peak one: a least-squares fit of a
// sine at the test frequency (amplitude, phase and a constant offset) to each channel of a
// block gives the two complex voltages; their ratio gives the complex impedance of the
// component through the shunt, Zx = Rshunt * (V1 / V2 - 1), after the channel correction and
// the stray admittance of the calibrations. From Zx come the series resistance, the reactance,
// |Z|, the phase, C or L, and D or Q, each block with its own uncertainty.
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/sample_block.h"
#include "ommix/core/calibration_set.h"
#include "ommix/core/display.h"
#include "ommix/core/error_network.h"
#include "ommix/core/meter_state.h"

namespace ommix {

// One channel's fit over a block: sample n is phasor * e^(j w n) (its real part) + offset.
struct SineFit {
  std::complex<double> phasor;  // sample units; the magnitude is the peak amplitude
  double offset = 0;
  double residual = 0;   // RMS of what the sine and offset leave, sample units
  double variance = 0;   // of each part of the phasor, sample units squared; never below what
                         // the rounding of the samples to whole counts gives
  bool clipped = false;  // a sample at full scale anywhere in the block
  // Mains pickup fitted beside the tone where the block carries it clearly above its noise:
  // the fundamental's peak (sample units, 0 when none was found) and frequency, and the part
  // of the phasor's variance that fitting it adds (the hum's cost in precision, 0 to 1).
  double hum_amplitude = 0;
  double hum_frequency = 0;
  double hum_share = 0;
};

// Fits both channels of blocks at a given frequency. Keeps the sine tables of the last two
// frequencies, so that the inductance's two halves do not rebuild them.
class SineFitter {
 public:
  void Fit(meters::SampleBlock block, double frequency, double rate, SineFit& left, SineFit& right);

 private:
  struct Table {
    double frequency = -1;
    double rate = 0;
    std::vector<double> cos;
    std::vector<double> sin;
    double inverse[3][3] = {};  // of the normal equations' matrix for (cos, sin, 1)
  };
  const Table& TableFor(double frequency, double rate, std::size_t frames);
  // The cosine and sine of 50 and 60 Hz over a block, and their sums against the tone's
  // functions and the constant (for each: tone cos, tone sin, 1), to find hum in what the
  // tone's fit leaves without computing that residual.
  struct Mains {
    double tone = -1;
    double rate = 0;
    std::vector<double> wave[4];  // cos 50, sin 50, cos 60, sin 60
    double cross[4][3] = {};
  };
  const Mains& MainsFor(const Table& tone, std::size_t frames);
  // Refits one channel (0 left, 1 right) with the mains hum's odd harmonics beside the tone
  // where its residual shows hum at `mains` Hz (amplitude `found`); leaves the fit as it is
  // where that is not hum.
  void FitHum(meters::SampleBlock block, int channel, const Table& tone, double mains, double found,
              SineFit& fit);

  Table tables_[2];
  Mains mains_;
  std::vector<double> samples_;  // one channel of the block, for the hum's fit
  std::vector<double> residual_;
  int next_ = 0;
};

// What the precise measurement read from one block, for the console and a details window.
// Values are in base units: ohm, farad, henry, hertz, degrees.
struct PreciseReading {
  bool settled = false;  // the block was recorded at its test frequency
  // The block gives the mode's quantity: both inputs carry the tone, a C needs X < 0, an L
  // X > 0, and the value and its uncertainty are finite, the uncertainty above 0.
  bool valid = false;
  MeasureMode mode = MeasureMode::RxLow;
  PreciseKind kind = PreciseKind::Resistance;
  double frequency = 0;
  double shunt = 0;        // ohm, the shunt the mode measures through
  double value = 0;        // R, C or L by the mode, in the unit of `kind`
  double uncertainty = 0;  // one standard deviation of value
  int compared = 0;        // blocks whose scatter entered the uncertainty, this one included
  // One standard deviation of ESR and of X, ohm, of what is independent in each: the block's
  // noise and the calibration's own. The scale's uncertainty is `scale` apart.
  double sigma = 0;
  // The part of sigma that the calibration leaves: its own noise and its interpolation between
  // frequencies.
  double calibration_sigma = 0;
  // The relative standard uncertainty of the real factor common to ESR and X: the load's
  // tolerance, or the typed shunt's where it sets the scale. It moves the value, ESR, X and |Z|
  // by the same relative amount and leaves the phase, D and Q alone.
  double scale = 0;
  // The part of the value's uncertainty that the calibration leaves, the scale's included.
  double calibration_uncertainty = 0;
  unsigned calibration_notes = 0;  // CalibrationNote bits
  // What the right input hears of the left with the leads joined, by the calibration at this
  // frequency; 0 when the block gave no impedance.
  std::complex<double> short_ratio = 0;
  // Whether short_ratio was measured (by either calibration), not the ideal card's.
  bool short_measured = false;
  double esr = 0;          // series resistance, ohm
  double reactance = 0;    // series reactance, ohm: negative for a capacitor
  double magnitude = 0;    // |Z|, ohm
  double phase = 0;        // of Z, degrees
  double dissipation = 0;  // D = ESR / |X|
  double quality = 0;      // Q = |X| / ESR
  double left_dbfs = 0;    // peak level of each channel's sine, dB below full scale
  double right_dbfs = 0;
  // The mains pickup each input carries (its fundamental's peak, dB below full scale; -inf
  // where none was found), its frequency (0: none), and the part of the value's variance
  // that fitting it beside the tone adds.
  double hum_dbfs_left = 0;
  double hum_dbfs_right = 0;
  double hum_frequency = 0;
  double hum_share = 0;
  bool left_clipped = false;
  bool right_clipped = false;
  SineFit left;  // the raw fits, before any correction
  SineFit right;
};

// Whether a fit finds a tone at its frequency: an amplitude that stands clear of the fit's own
// noise and is at least one step of the 16-bit scale. A constant, silence, noise alone or a
// tone at another frequency carries none.
bool CarriesTone(const SineFit& fit);

// The mains pickup the block carries, for the details window: "сетевая наводка −38 dBFS на
// правом входе" with its frequency, and advice where fitting it costs much of the reading's
// precision (hum_share above kHumAdviceShare); empty where the block carries none.
inline constexpr double kHumAdviceShare = 0.5;
std::string HumText(const PreciseReading& reading);

// The shunt the mode measures through, ohm: the reference in parallel with the input
// resistance, or the input resistance alone in RxHigh.
double ShuntOhm(const MeterState& state);

// Label9, Label12 and Label10 as the main window shows a precise reading: in the units,
// decimals and standard-value matching of the peak-to-peak value.
struct PreciseLabels {
  LabelState Label9;
  LabelState Label12;
  LabelState Label10;
};

// The precise measurement of every analysed block, with the uncertainty from the fit residual
// and, once blocks of the same mode and frequency can be compared, from their scatter.
class PreciseMeter {
 public:
  // Reads one block after the peak-to-peak analysis: `frequency` is the test frequency it was
  // analysed at, `settled` whether it was recorded at that frequency. The labels take a settled
  // block's value, or the peak-to-peak texts of `peak` when it gives none; an unsettled block
  // leaves them, unless they show another mode's reading.
  void Measure(const MeterState& state, const MeterDisplay& peak, meters::SampleBlock block,
               std::int32_t frequency, bool settled);

  const PreciseReading& reading() const { return reading_; }
  const PreciseLabels& labels() const { return labels_; }
  // The calibration the readings are corrected by; shared, never changed (a new one is a new
  // set).
  const std::shared_ptr<const CalibrationSet>& calibration_set() const { return set_; }
  void set_calibration_set(std::shared_ptr<const CalibrationSet> set);
  // The older terms and the calibration across frequency, which replaces them standard by
  // standard. Each setter makes a new set of it and the other part as it was.
  const Calibration& calibration() const { return set_->legacy; }
  void set_calibration(const Calibration& calibration);
  const FrequencyCalibration& frequency_calibration() const { return set_->frequency; }
  void set_frequency_calibration(const FrequencyCalibration& calibration);
  // Where the readings are made: a calibration made elsewhere is noted in each reading.
  void set_card(const std::string& card, std::int32_t rate);

 private:
  static constexpr int kScatterBlocks = 8;

  const ErrorTerms& TermsFor(MeasureMode mode, double frequency, double shunt);

  SineFitter fitter_;
  std::shared_ptr<const CalibrationSet> set_ = CalibrationSet::None();
  std::string card_;
  std::int32_t rate_ = 0;
  // The terms of the last frequency, reference and shunt, until any of them changes.
  ErrorTerms terms_;
  bool terms_valid_ = false;
  ReferenceSlot terms_slot_ = ReferenceSlot::kOneKilohm;
  double terms_frequency_ = 0;
  double terms_shunt_ = 0;
  PreciseReading reading_;
  PreciseLabels labels_;
  double history_[kScatterBlocks] = {};
  int history_count_ = 0;
  MeasureMode history_mode_ = MeasureMode::RxLow;
  double history_frequency_ = 0;
  MeasureMode labels_mode_ = MeasureMode::RxLow;  // of the reading the labels show
};

// Blocks at one test frequency, the first included, before a block counts as recorded at it:
// a tone written to the output takes up to about five blocks to come back at the input.
inline constexpr std::uint16_t kPreciseSettleBlocks = 7;

}  // namespace ommix
