// The card's error network between the component in the clamps and the two recordings, as an
// open, a short and a known load show it across frequency. Whatever lies between them (the two
// inputs' coupling capacitors and anti-alias filters, the right input's own impedance in the
// shunt, the crosstalk from the left input to the right, a stray across the clamps) is linear,
// so the ratio of the right recording to the left, v = V2 / V1, is a bilinear function of the
// component's impedance. Three known impedances fix it at each frequency: 0 (short), none
// (open) and the load R, and then
//
//   Zx = R * (v - v_short) / (v - v_open) * (v_load - v_open) / (v_load - v_short).
//
// Each standard is kept as its ratio on a grid of frequencies, separately for each reference
// the modes measure through (the shunt, and so the network, differs), and interpolated as a
// cubic in log f between grid points. A standard that was never measured falls back on the
// older calibration (one gain and delay for the short, a conductance and capacitance for the
// open) or on the ideal card; without a load the typed shunt sets the scale.
#pragma once

#include <complex>
#include <cstdint>
#include <string>

#include "ommix/core/calibration_set.h"
#include "ommix/core/meter_state.h"
#include "ommix/core/modes.h"

namespace ommix {

// The references' names are modes.h's, the curves calibration_set.h's.

// Why a corrected reading may be worse than its uncertainty says: bits of CalibrationNotes.
enum CalibrationNote : unsigned {
  kOutsideSpan = 1,    // a standard was measured only at other frequencies
  kOtherCard = 2,      // a standard was measured on another recording device
  kOtherRate = 4,      // ... or at another sample rate
  kNoLoad = 8,         // the reference has an open or short but no load: the typed shunt scales
  kUncalibrated = 16,  // the reference has no standard of its own: the typed shunt scales
  kDegenerate = 32,    // two of the standards read alike: the terms cannot tell components apart
};
// The relative standard uncertainty of the typed shunt where it stands in for a load, or for
// every standard: the reference resistor's tolerance through a reference, and without one the
// card's input as typed, which a card's own may be half or twice of (line inputs lie between 10
// and 100 kOhm).
inline constexpr double kTypedShuntTolerance = 0.01;
inline constexpr double kTypedInputTolerance = 0.5;
// The one of them that applies through `slot`.
double TypedTolerance(ReferenceSlot slot);
// How far, relative to the short, two standards must read apart for the terms to separate
// components; closer, every reading through them is no number.
inline constexpr double kStandardsApart = 1e-4;
// The notes as the operator reads them, joined by "; "; empty for none. In English for the
// console's standard error when `english`.
std::string CalibrationNoteText(unsigned notes, bool english = false);

// The error network's terms at one frequency through one reference.
struct ErrorTerms {
  std::complex<double> open = 0;    // V2 / V1 with nothing in the clamps
  std::complex<double> short_ = 1;  // ... with the clamps joined
  std::complex<double> load = 0;    // ... with the load in them, when has_load
  double open_variance = 0, short_variance = 0, load_variance = 0;
  // The short is measured (a curve of this reference, or the older gain and delay), not the
  // ideal card's.
  bool short_measured = false;
  bool has_load = false;
  double load_ohms = 0;
  double load_tolerance = 0;
  double shunt = 0;            // the typed shunt, ohm, which sets the scale without a load
  double shunt_tolerance = 0;  // its relative standard uncertainty, where it stands in for one
  unsigned notes = 0;
};

// The terms at f Hz through `slot`: each standard from `frequency` where measured, else from
// the older `legacy` terms. `card` and `rate` are where the reading is made; a standard made
// elsewhere is noted.
ErrorTerms TermsAt(const FrequencyCalibration& frequency, const Calibration& legacy,
                   ReferenceSlot slot, double f, double shunt, const std::string& card,
                   std::int32_t rate);

// The relative standard uncertainty of the scale the terms set: the load's tolerance, or the
// typed shunt's where none was measured. It is one real factor on the whole of Zx (a resistor
// off its value scales R and X alike), so it moves |Z|, R, X, C and L by the same relative
// amount and leaves the phase, D and Q as they are.
double ScaleTolerance(const ErrorTerms& terms);

// The component's impedance from v = V2 / V1 (variance `v_variance` of each part) through the
// terms. `noise` is the standard deviation of each part of Zx that v's own noise gives,
// `calibration` what the terms' own noise and interpolation leave in each part, independently,
// and `scale` the relative uncertainty of the common real factor (ScaleTolerance), kept apart.
// False when v lies on the open or the terms are degenerate, or Zx is not finite.
bool CorrectImpedance(const ErrorTerms& terms, std::complex<double> v, double v_variance,
                      std::complex<double>& zx, double& noise, double& calibration, double& scale);

// The shunt, ohm, that a reference's short, open and load imply at f Hz: the reference in
// parallel with the card's right input, or that input alone for kNone. False without an open,
// a short and a load of that reference.
bool MeasuredShunt(const FrequencyCalibration& frequency, const Calibration& legacy,
                   ReferenceSlot slot, double f, std::complex<double>& shunt);

// The card's right input as a resistance behind a coupling capacitor, with a capacitance
// across both, fitted to the shunt that the standards without a reference give; false without
// them.
struct CardInput {
  double resistance = 0;   // ohm
  double coupling = 0;     // farad; 0 when none shows
  double capacitance = 0;  // farad
};
bool FitCardInput(const FrequencyCalibration& frequency, const Calibration& legacy,
                  CardInput& input);

}  // namespace ommix
