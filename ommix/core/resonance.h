// What an impedance sweep shows of the component's resonances: the |Z| maximum and minimum and
// each zero crossing of the phase, each with its frequency, |Z| and Q and their standard
// deviations, found by a weighted least-squares fit of a local model of Z to the good points
// around it; and, from an impedance peak, a loudspeaker's parameters by the usual three-point
// method, read off the fitted peak. A feature the points cannot locate is listed with the
// reason instead of a number.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ommix/core/sweep.h"

namespace ommix {

// Why a feature seen in the points was not located.
enum class NotLocated : std::uint8_t {
  kNone,          // located
  kGap,           // unusable points lie where it is: the good ones on one side are too far
  kTooCoarse,     // the good points are too far apart across it for its width
  kTooFewPoints,  // too few good points around it for the fit
  kOutsideSpan,   // it lies at the edge of the good points, not between them
  kUncertain,     // the fit leaves its frequency uncertain by more than a quarter of its width
  kNoFit,         // no local model explains the points around it, or shows the feature
};
// In English, for the console: "a gap of unusable points across it".
const char* NotLocatedText(NotLocated why, bool russian = false);

struct Resonance {
  enum class Kind : std::uint8_t { kMaximum, kMinimum, kPhaseZero };
  Kind kind = Kind::kMaximum;
  // Where located, the fit's values and their standard deviations; where not, `frequency` is
  // roughly where the points show it and the rest are 0.
  double frequency = 0;  // Hz
  double magnitude = 0;  // |Z| there, ohm
  // Of a maximum or minimum: the Q of the parallel (maximum) or series (minimum) R-L-C whose
  // |Z| has that curvature in ln f there; of a phase zero, half the slope of the phase
  // (radians) against ln f, the same Q for either.
  double q = 0;
  double frequency_sigma = 0;
  double magnitude_sigma = 0;  // the calibration's scale included
  double q_sigma = 0;
  NotLocated not_located = NotLocated::kNone;
  int points = 0;     // good points the fit took
  double misfit = 0;  // the fit's reduced chi-square
  bool located() const { return not_located == NotLocated::kNone; }
};

// A loudspeaker's small-signal parameters from its impedance peak, read off the peak's fit.
struct SpeakerParameters {
  double re = 0;    // the voice coil's resistance, ohm: the fit's series resistance
  double fs = 0;    // the resonance, Hz: the fit's pole
  double zmax = 0;  // |Z| at the peak, ohm
  double r0 = 0;    // zmax / re
  double f1 = 0;    // below and above fs, where the fitted |Z| = sqrt(re zmax), Hz
  double f2 = 0;
  double qms = 0;  // the Q of the fit's pole
  double qes = 0;  // qms re / rp, rp the motional branch's resistance
  double qts = 0;  // qms qes / (qms + qes)
};

struct ResonanceAnalysis {
  std::vector<Resonance> resonances;  // ascending in frequency, located or not
  std::optional<SpeakerParameters> speaker;
  SpeakerParameters speaker_sigma;  // the standard deviation of each of `speaker`'s values
};

// The points marked usable only count.
//
// Where: a maximum or minimum is the most prominent one in the points (|Z| at least 10 %
// beyond the lower or higher ground on either side of it); a phase zero is where the phase
// changes sign by more than its noise (and at least 1 degree) on either side.
//
// What: Z itself (R and X, each weighted by the point's sigma) is fitted around it by two
// models, a series R-L-C, R + sL + 1/(sC), and R0 + sL0 + 1/(sC0) + (a0 + a1 s) / (1 + b1 s +
// b2 s^2), which is exact for a series or parallel R-L-C with a series R and L (a loudspeaker's
// peak with its voice coil) and for a coil with its self-capacitance; the one of lower reduced
// chi-square is kept (the series one while it explains the points). The fit takes the good
// points within twice the feature's half-power width in ln f, and at least the three nearest
// on either side. Frequency, |Z| and Q are read off the fitted curve; their deviations come
// from the fit's covariance, scaled by the reduced chi-square where it is above 1.
//
// When: a feature is located only when the good points bracket it: at least two on each side
// within twice its half-power width, the nearest on each side within one width (the width in
// ln f is 2 asinh(1 / 2Q): 0.18 at Q 5.7, 3.5 at Q 0.18, so a broad minimum takes far-apart
// points and a sharp peak close ones), enough points for the fit to leave two degrees of
// freedom, and the fit's deviation of ln f below a quarter of the width.
//
// The loudspeaker's parameters come with a located maximum fitted by the rational model whose
// curve falls to sqrt(Re Zmax) on both sides inside the sweep; their deviations are carried
// from the fit's covariance, with the scale's on Re and Zmax. (The three-point formula
// fs sqrt(r0) / (f2 - f1) is not used for Qms: a voice coil's inductance biases it, by 0.3 %
// on a typical loudspeaker, far beyond the fit's deviation.)
ResonanceAnalysis AnalyzeResonances(const std::vector<SweepPoint>& points);

}  // namespace ommix
