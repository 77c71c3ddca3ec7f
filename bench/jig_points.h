// A sweep's points made from the jig's network at the given frequencies, without noise, each
// part's sigma `relative` of |Z|: what the analyses after a sweep are timed on.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "common/audio/sim_devices.h"
#include "ommix/core/sweep.h"

namespace bench {

inline std::vector<ommix::SweepPoint> JigPoints(const std::string& keys,
                                                const std::vector<std::int32_t>& frequencies,
                                                double relative = 1e-4) {
  std::vector<ommix::SweepPoint> points;
  for (const std::int32_t f : frequencies) {
    const std::complex<double> z = meters::JigComponentImpedance(keys, f);
    ommix::SweepPoint p;
    p.frequency = f;
    p.resistance = z.real();
    p.reactance = z.imag();
    p.magnitude = std::abs(z);
    p.phase = std::arg(z) * 180 / std::numbers::pi;
    p.sigma = relative * p.magnitude;
    p.phase_sigma = 0.006;
    p.measured = p.usable = true;
    p.issue = ommix::SweepIssue::kNone;
    points.push_back(p);
  }
  return points;
}

}  // namespace bench
