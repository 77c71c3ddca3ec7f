// What a finished sweep gives beyond its points, computed once from them for the console and
// the window alike: each point's series and parallel equivalents, the resonances fitted with
// their uncertainty (or why each is not located) and a loudspeaker's parameters.
#pragma once

#include <vector>

#include "ommix/core/equivalents.h"
#include "ommix/core/resonance.h"
#include "ommix/core/speaker_model.h"
#include "ommix/core/sweep.h"

namespace ommix {

struct SweepAnalysis {
  // One per point, in the points' order; a point not measured has the equivalents of 0.
  std::vector<Equivalents> equivalents;
  ResonanceAnalysis resonances;
  // A loudspeaker's model of the whole curve, fitted where the points show its peak.
  SpeakerModel speaker;
  int usable = 0;  // points that count
};

SweepAnalysis AnalyzeSweep(const std::vector<SweepPoint>& points);

// A point's series and parallel equivalents, its deviations carried (equivalents.h): for a
// point shown while the sweep runs; a finished sweep's are in its analysis.
Equivalents PointEquivalents(const SweepPoint& point);

}  // namespace ommix
