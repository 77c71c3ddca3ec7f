// The Allan deviation of a run of frequency readings: how much the frequency wanders between
// neighbouring stretches of tau seconds, for a ladder of tau, so that a long run shows at which
// gate time the source (or the card's clock) is steadiest and where its drift takes over.
#pragma once

#include <span>
#include <vector>

namespace hertzo {

struct AllanPoint {
  double tau;        // s
  double deviation;  // overlapping Allan deviation, fractional (multiply by 1e6 for ppm)
  long terms;        // how many second differences entered it
};

// The overlapping Allan deviation of fractional-frequency readings y[i], taken back to back
// every tau0 seconds, at tau = m * tau0 for m = 1, 2, 4, 8, ... while there are at least
// 2 * m + 1 readings (m up to (N - 1) / 2); empty for fewer than 3 readings. Each tau costs
// one pass over the readings.
std::vector<AllanPoint> AllanDeviation(std::span<const double> y, double tau0);

}  // namespace hertzo
