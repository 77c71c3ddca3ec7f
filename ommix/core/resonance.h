// What an impedance sweep shows of the component's resonances: the frequency of the |Z| maximum
// and minimum and of each zero crossing of the phase, found between the points, each with its
// Q; and, from an impedance peak, a loudspeaker's parameters by the usual method (the voice
// coil's resistance, the resonance, and the mechanical, electrical and total Q).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ommix/core/sweep.h"

namespace ommix {

struct Resonance {
  enum class Kind : std::uint8_t { kMaximum, kMinimum, kPhaseZero };
  Kind kind = Kind::kMaximum;
  double frequency = 0;  // Hz
  double magnitude = 0;  // |Z| there, ohm
  // Of a maximum or minimum: the Q of the parallel (maximum) or series (minimum) R-L-C whose
  // |Z| has that curvature in log f there; of a phase zero, half the slope of the phase
  // (radians) against ln f, the same Q for either. 0 when the points do not give it.
  double q = 0;
};

// A loudspeaker's small-signal parameters from its impedance peak.
struct SpeakerParameters {
  double re = 0;    // the voice coil's resistance, ohm
  double fs = 0;    // the resonance, Hz: the frequency of the peak
  double zmax = 0;  // |Z| at fs, ohm
  double r0 = 0;    // zmax / re
  double f1 = 0;    // below and above fs, where |Z| = sqrt(re zmax), Hz
  double f2 = 0;
  double qms = 0;  // fs sqrt(r0) / (f2 - f1)
  double qes = 0;  // qms / (r0 - 1)
  double qts = 0;  // qms qes / (qms + qes)
};

struct ResonanceAnalysis {
  std::vector<Resonance> resonances;  // ascending in frequency
  std::optional<SpeakerParameters> speaker;
};

// The points marked usable only count. A maximum or minimum is the most prominent one inside
// the sweep (|Z| at least 10 % beyond the lower or higher ground on either side of it), found
// by a parabola in ln f through it and its neighbours, of 1 / |Z|^2 for a maximum and of |Z|^2
// for a minimum: exact for a single parallel or series R-L-C. A phase zero is where the phase
// changes sign by more than its noise (and at least 1 degree) on either side, found by a cubic
// in ln f through the four points around it. The loudspeaker's parameters come with a maximum
// when the sweep starts below f1 and ends above f2: Re is the real part at the lowest point
// less what the motional branch (a parallel R-L-C of Zmax - Re at fs) adds there, f1 and f2
// are found by a cubic in ln f of |Z|.
ResonanceAnalysis AnalyzeResonances(const std::vector<SweepPoint>& points);

}  // namespace ommix
