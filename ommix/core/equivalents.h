// The series and the parallel equivalent circuits of a measured impedance, as a bench LCR meter
// shows them beside each other: Cs-Rs and Cp-Rp for a capacitive Z, Ls-Rs and Lp-Rp for an
// inductive one, with D, Q, |Z| and the phase, each with its uncertainty carried to first order
// from that of R and X. A quantity that does not stand clear of its own uncertainty is marked
// as not shown (the window writes "—" for it): the D, Q and phase of a resistor whose
// reactance is lost in the noise mean nothing, and neither do its series L or C.
//
// The circuit a meter would show by itself follows the size of |Z|, as for bench meters:
// below kSeriesBelow ohm the series one (a large capacitor's ESR, a small coil's winding),
// above kParallelAbove ohm the parallel one (a small capacitor's leakage, a large coil's core
// loss). In between, a part whose resistance is at least its reactance (D >= 1, a resistor
// with some lead inductance) takes the series circuit; a reactive part takes the series one
// below kSeriesOrParallel ohm, the middle of the range on a log scale, and the parallel one
// above it.
#pragma once

#include <complex>

namespace ommix {

inline constexpr double kSeriesBelow = 10;           // ohm
inline constexpr double kParallelAbove = 10e3;       // ohm
inline constexpr double kSeriesOrParallel = 316.23;  // ohm, sqrt(kSeriesBelow * kParallelAbove)
// A quantity is shown where its magnitude is more than this many standard deviations.
inline constexpr double kShownAbove = 2;

// A value with its standard deviation, in base units (ohm, farad, henry, degrees, or none).
struct EquivalentValue {
  double value = 0;
  double sigma = 0;
  // Finite and clear of its uncertainty (|value| > kShownAbove * sigma); else shown as "—".
  bool shown = false;
};

// One equivalent circuit: a resistance with a capacitance or an inductance (the one that the
// sign of X gives; the other stays 0 and is not shown).
struct EquivalentCircuit {
  EquivalentValue resistance;   // Rs or Rp
  EquivalentValue reactance;    // Xs or Xp, negative for a capacitor
  EquivalentValue capacitance;  // Cs = -1/(w Xs) or Cp = -1/(w Xp), for X < 0
  EquivalentValue inductance;   // Ls = Xs/w or Lp = Xp/w, for X > 0
};

enum class CircuitKind { kSeries, kParallel };

struct Equivalents {
  double frequency = 0;     // Hz
  bool capacitive = false;  // X < 0
  EquivalentCircuit series;
  EquivalentCircuit parallel;
  EquivalentValue magnitude;                     // |Z|, always shown where finite
  EquivalentValue phase;                         // of Z, degrees
  EquivalentValue dissipation;                   // D = R / |X|, the same for both circuits
  EquivalentValue quality;                       // Q = |X| / R = 1 / D
  CircuitKind preferred = CircuitKind::kSeries;  // the circuit shown by itself

  const EquivalentCircuit& shown_circuit() const {
    return preferred == CircuitKind::kSeries ? series : parallel;
  }
};

// The equivalents of z = R + jX ohm at `frequency` Hz, `sigma` being the standard deviation
// of R and of X alike (uncorrelated), as the precise measurement gives them, and `scale` the
// relative standard uncertainty of a real factor common to both (the calibration's scale): it
// adds to R, X, |Z|, C and L in proportion and leaves the phase, D and Q alone. The series
// resistance is the measured R and is shown wherever it is finite, even within its noise (a
// bench meter shows an ESR of 0.000 rather than none); the parallel resistance Rp =
// (R^2 + X^2) / R only where R stands clear of its noise.
Equivalents EquivalentsOf(std::complex<double> z, double frequency, double sigma, double scale = 0);

// The circuit a meter shows by itself for z (see above).
CircuitKind PreferredCircuit(std::complex<double> z);

// The series impedance of Rp in parallel with a reactance Xp, both finite and not 0: the way
// back from the parallel circuit.
std::complex<double> SeriesOfParallel(double rp, double xp);

}  // namespace ommix
