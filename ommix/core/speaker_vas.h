// A loudspeaker's equivalent volume of air Vas, and what follows from it, by a second sweep
// that changes the cone's mass or stiffness by a known amount: a mass added to the cone lowers
// fs to fs' (Mms = dm / ((fs / fs')^2 - 1)); a sealed box of volume Vb stiffens it, raising fs
// and Qes to fc and Qec (Vas = Vb ((fc Qec) / (fs Qes) - 1)). Each result carries its standard
// uncertainty from both fits' covariances and the typed mass, cone area or volume with their
// tolerances. Air at 20 °C: rho = 1.18 kg/m^3, c = 343 m/s.
#pragma once

#include <cstdint>
#include <string>

#include "ommix/core/speaker_model.h"

namespace ommix {

inline constexpr double kAirDensity = 1.18;     // kg/m^3, at 20 °C
inline constexpr double kSpeedOfSound = 343.0;  // m/s, at 20 °C

// What the operator typed: the cone's area Sd and the added mass or the box's volume, each
// with its relative standard uncertainty.
struct VasSetup {
  enum class Method : std::uint8_t { kAddedMass, kClosedBox };
  Method method = Method::kAddedMass;
  double mass = 0;    // kg, the mass added
  double volume = 0;  // m^3, the box's
  double area = 0;    // m^2, Sd
  double mass_tolerance = 0.01;
  double volume_tolerance = 0.02;
  double area_tolerance = 0.05;
};

struct SpeakerVas {
  bool located = false;
  std::string reason;  // why not, in English and in the window's words
  std::string reason_ru;
  Estimate vas;          // m^3
  Estimate mms;          // kg, the moving mass
  Estimate cms;          // m/N, the suspension's compliance
  Estimate rms;          // kg/s, its mechanical resistance
  Estimate bl;           // T m, the force factor
  Estimate eta0;         // the reference efficiency, a fraction
  Estimate sensitivity;  // dB SPL at 1 W, 1 m, in half space
};

// From the fit of the free sweep and the second one (the mass on the cone, or in the box).
SpeakerVas FindVas(const SpeakerModel& free, const SpeakerModel& second, const VasSetup& setup);

// The sound pressure level of 1 W radiated into half space at 1 m for an efficiency of 1, dB
// re 20 uPa: 10 log10(rho c / (2 pi p0^2)), about 112.1.
double SensitivityOffset();

}  // namespace ommix
