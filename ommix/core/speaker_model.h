// A loudspeaker's small-signal parameters from the whole of its impedance curve: the electrical
// equivalent Z = Re + jw Le + (Res | Lces | Cmes), the voice coil's resistance and inductance in
// series with the parallel R-L-C of the mechanical resonance, fitted by weighted least squares
// (Levenberg-Marquardt) to the sweep's usable points, each part of each point's residual weighed
// by its own standard deviation. Optionally the coil's inductance is lossy, Le in series with
// (L2 | R2), as the eddy currents in the pole piece make it; that model is taken when it lowers
// chi-square by far more than its two further parameters would by chance. The three-point
// method's values start the fit and stay beside it as a check.
#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ommix/core/resonance.h"
#include "ommix/core/sweep.h"

namespace ommix {

// A value with its standard uncertainty, in base units.
struct Estimate {
  double value = 0;
  double sigma = 0;
};

enum class LossyInductance : std::uint8_t { kAuto, kNever, kAlways };

struct SpeakerModel {
  bool located = false;
  // Why there is no fit, when not located: "the usable points do not cover the peak (1 below
  // and 3 above fs within f1 to f2; 2 each are needed)", and the same in the window's words.
  std::string reason;
  std::string reason_ru;
  bool lossy = false;        // Le in series with (L2 | R2)
  Estimate re, le, l2, r2;   // ohm, henry
  Estimate res, lces, cmes;  // ohm, henry, farad: the motional branch
  // Hz, -, ohm: f1, f2 where |Z| falls to sqrt(Re Zmax) below and above the peak, within a
  // factor of 30 (NaN when it does not)
  Estimate fs, qms, qes, qts, r0, zmax, f1, f2;
  double chi2 = 0;
  int dof = 0;
  int points = 0;  // usable points fitted
  // The fitted parameters (ln of Re, Le in mH, ln of Res, Lces, Cmes and, lossy, of L2, R2,
  // then ln of the calibration's common scale, 0) and their covariance, row-major, chi-square's
  // excess and the scale's uncertainty included: what the Vas methods propagate.
  std::vector<double> theta;
  std::vector<double> covariance;
  std::optional<SpeakerParameters> three_point;
};

// Fits the model to the usable points. Located only when the three-point method finds the
// peak, at least two usable points lie on each side of fs within f1 to f2 and the fit
// converges. Each sigma is the covariance's, scaled by sqrt(chi2 / dof) when that is above 1;
// the calibration's scale (the largest `scale` of the points) adds to those of Re, Le, L2, R2,
// Res, Lces, Cmes and Zmax, and leaves fs and the Q's alone.
SpeakerModel FitSpeakerModel(const std::vector<SweepPoint>& points,
                             LossyInductance lossy = LossyInductance::kAuto);
// The same, with the points' resonances already found (AnalyzeResonances): the three-point
// values it starts from, or why the peak is not located.
SpeakerModel FitSpeakerModel(const std::vector<SweepPoint>& points,
                             const ResonanceAnalysis& analysis,
                             LossyInductance lossy = LossyInductance::kAuto);

// The model's parameters from `theta` as SpeakerModel lays it out: Re, Le, L2, R2, Res, Lces,
// Cmes, fs, Qms, Qes, Qts, r0, Zmax, f1, f2 in that order (L2, R2 0 when not lossy).
std::vector<double> SpeakerQuantities(const std::vector<double>& theta, bool lossy);

// Each of `quantities`(x) with its standard uncertainty, x having `covariance` (row-major):
// the first-order propagation, the gradient by central differences.
std::vector<Estimate> Propagate(
    const std::function<std::vector<double>(const std::vector<double>&)>& quantities,
    const std::vector<double>& x, const std::vector<double>& covariance);

// A value with its sigma, the sigma to two significant digits and the value to as many
// decimals, both in units of `unit` (1e-3 for mH): "56.27 ±0.02"; "-" for no number.
std::string ValueWithSigma(const Estimate& e, double unit = 1);

// The model's impedance at f.
std::complex<double> SpeakerImpedance(const SpeakerModel& model, double f);

}  // namespace ommix
