#include "ommix/core/sweep_analysis.h"

namespace ommix {

Equivalents PointEquivalents(const SweepPoint& p) {
  return EquivalentsOf({p.resistance, p.reactance}, p.frequency, p.sigma, p.scale);
}

SweepAnalysis AnalyzeSweep(const std::vector<SweepPoint>& points) {
  SweepAnalysis out;
  out.equivalents.reserve(points.size());
  for (const SweepPoint& p : points) {
    out.equivalents.push_back(PointEquivalents(p));
    out.usable += p.usable ? 1 : 0;
  }
  out.resonances = AnalyzeResonances(points);
  out.speaker = FitSpeakerModel(points, out.resonances);
  return out;
}

}  // namespace ommix
