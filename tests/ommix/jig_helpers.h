// The simulated jig run without real time for the precise measurement's tests: a played tone,
// the circuit's analytic divider to compare with, and the jig's keys of a component.
#pragma once

#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "common/audio/sim_devices.h"
#include "common/sample_block.h"

namespace ommix::testing {

inline constexpr int kRate = 48000;
inline constexpr int kBlock = 4096;
inline constexpr double kAmplitude = 16384;  // the shipped volume, half of full scale
inline constexpr double kRin = 47000;

// The left output playing a sine of `amplitude` at f Hz for `blocks` blocks.
inline std::vector<meters::StereoFrame> Tone(double f, int blocks, double amplitude = kAmplitude) {
  std::vector<meters::StereoFrame> frames(static_cast<std::size_t>(blocks) * kBlock);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const double s = std::sin(2 * std::numbers::pi * f * static_cast<double>(i) / kRate);
    frames[i] = {static_cast<std::int16_t>(std::lrint(amplitude * s)), 0};
  }
  return frames;
}

// A component in the jig's clamps: r, l and c in series (c = 0: none), cpar across them.
struct Component {
  double r = 0;
  double l = 0;
  double c = 0;
  double cpar = 0;
};

// U2 / U1 of the analytic circuit at f Hz through a reference of `ref` ohm (0: none).
inline std::complex<double> Divider(const Component& x, double ref, double f) {
  const double w = 2 * std::numbers::pi * f;
  std::complex<double> z(x.r, w * x.l);
  if (x.c > 0) z += std::complex<double>(0, -1 / (w * x.c));
  if (x.cpar > 0) z /= 1.0 + std::complex<double>(0, w * x.cpar) * z;
  const double shunt = ref > 0 ? ref * kRin / (ref + kRin) : kRin;
  return shunt / (z + shunt);
}

// The jig's keys for the component and reference, then `extra` keys.
inline std::string Keys(const Component& x, double ref, const std::string& extra = "") {
  char text[200];
  std::snprintf(text, sizeof text, "r=%.17g,l=%.17g,c=%.17g,cpar=%.17g,ref=%.17g", x.r, x.l, x.c,
                x.cpar, ref);
  return extra.empty() ? text : std::string(text) + "," + extra;
}

// The 4096-frame block `index` of a recording.
inline meters::SampleBlock BlockOf(const std::vector<meters::StereoFrame>& frames, int index) {
  return meters::SampleBlock(frames.data() + static_cast<std::size_t>(index) * kBlock, kBlock);
}

}  // namespace ommix::testing
