// The Allan deviation of a run of frequency readings: how much the frequency wanders between
// neighbouring stretches of tau seconds, for a ladder of tau, so that a long run shows at which
// gate time the source (or the card's clock) is steadiest and where its drift takes over.
// AllanDeviation takes a whole run at once; AllanRun follows a run reading by reading, for as
// long as the meter runs, in fixed memory and with a curve that costs the same to read at any
// length of the run.
#pragma once

#include <cstddef>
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

// The overlapping Allan deviation of a run that grows one reading at a time. Every reading
// adds the second differences it completes to a running sum of their squares, one sum per
// octave m = 1, 2, 4, ... up to kLargestFactor; the curve is read from those sums.
//
// For m up to kFullOverlap every stretch start enters, and the curve is AllanDeviation's to
// the last bit. Above it the stretches start every m / kFullOverlap readings, so that each
// octave keeps only the 2 * kFullOverlap + 1 latest prefix sums at that stride: the
// neighbouring stretch pairs still overlap by all but 1/kFullOverlap of their length, which
// leaves the estimate's confidence as good as the fully overlapping one's for any practical
// purpose. Memory: 2m + 1 doubles for each m below kFullOverlap, 2 * kFullOverlap + 1 for each
// above, about 50 KB in all, taken at construction; a reading costs one step per octave.
class AllanRun {
 public:
  static constexpr int kOctaves = 31;
  static constexpr long kLargestFactor = 1L << (kOctaves - 1);  // over two years at 16 a second
  static constexpr long kFullOverlap = 128;

  // An empty run of readings taken every `tau0` seconds.
  explicit AllanRun(double tau0 = 0);

  // Empties the run (a gap, another gate time): the next reading is its first.
  void Restart(double tau0);
  // The next reading, taken tau0 after the last. One that is not finite starts the run again.
  void Add(double reading);

  double tau0() const { return tau0_; }
  long readings() const { return readings_; }
  // The mean of the run's readings; 0 for an empty run.
  double mean() const;
  // The deviation at tau = m * tau0 in the readings' own units, for m = 1, 2, 4, ... while
  // the run holds at least 2m + 1 readings; empty for fewer than 3.
  std::vector<AllanPoint> Curve() const;
  // The same relative to the run's mean, as AllanDeviation gives for the readings divided by
  // their mean; empty when the mean is 0.
  std::vector<AllanPoint> FractionalCurve() const;
  // How many more readings the curve's first point needs; 0 once it has one.
  long ReadingsToFirstPoint() const { return readings_ >= 3 ? 0 : 3 - readings_; }
  // The prefix sums kept, over all octaves: fixed for the accumulator's life.
  std::size_t capacity() const { return sums_.size(); }

 private:
  struct Octave {
    long m;
    long stride;       // readings between the starts of successive stretches
    long span;         // m / stride: ring entries between the sums a difference takes
    std::size_t ring;  // where its 2 * span + 1 prefix sums begin in sums_
    double total = 0;  // squared second differences so far
    long terms = 0;
  };

  double tau0_;
  long readings_ = 0;
  double first_ = 0;  // readings are summed relative to the first, so that the sums stay small
  double sum_ = 0;    // of (reading - first_) over the run
  std::vector<Octave> octaves_;
  std::vector<double> sums_;  // every octave's ring of prefix sums
};

}  // namespace hertzo
