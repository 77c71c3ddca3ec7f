#include "ommix/core/sweep_analysis.h"

namespace ommix {

SweepAnalysis AnalyzeSweep(const std::vector<SweepPoint>& points) {
  SweepAnalysis out;
  out.equivalents.reserve(points.size());
  for (const SweepPoint& p : points) {
    out.equivalents.push_back(
        EquivalentsOf({p.resistance, p.reactance}, p.frequency, p.sigma, p.scale));
    out.usable += p.usable ? 1 : 0;
  }
  out.resonances = AnalyzeResonances(points);
  return out;
}

}  // namespace ommix
