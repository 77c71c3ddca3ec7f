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

// The jig's card, as its keys name its parts; 0 is none, and xtalk 0 no crosstalk.
struct Card {
  double rout = 0;
  double cout = 0;
  double rin1 = kRin;
  double rin2 = kRin;
  double cc1 = 0;
  double cc2 = 0;
  double cin1 = 0;
  double cin2 = 0;
  double aa1 = 0;
  double aa2 = 0;
  double xtalk = 0;  // dB
};

// What the left and right inputs record per unit played at f Hz (f > 0) through the card, the
// component and the reference (0: none), without the jig's delay.
struct Heard {
  std::complex<double> left;
  std::complex<double> right;
};
inline Heard ThroughCard(const Component& x, double ref, const Card& card, double f) {
  using C = std::complex<double>;
  const C jw(0, 2 * std::numbers::pi * f);
  const auto zc = [&](double c) { return c > 0 ? 1.0 / (jw * c) : C(0); };
  const auto parallel = [](C a, C b) { return a * b / (a + b); };
  const auto input = [&](double rin, double cc, double cin) {
    const C z = rin + zc(cc);
    return cin > 0 ? parallel(zc(cin), z) : z;
  };
  const auto low_pass = [&](double corner) {
    return corner > 0 ? 1.0 / (1.0 + jw / (2 * std::numbers::pi * corner)) : C(1);
  };
  C zx = x.r + jw * x.l + zc(x.c);
  if (x.cpar > 0) zx = parallel(zx, zc(x.cpar));
  const C zin1 = input(card.rin1, card.cc1, card.cin1);
  const C zin2 = input(card.rin2, card.cc2, card.cin2);
  const C zs = ref > 0 ? parallel(C(ref), zin2) : zin2;
  const C load = parallel(zin1, zx + zs);
  const C va = load / (load + card.rout + zc(card.cout));
  const C vb = va * zs / (zx + zs);
  const C left = va * card.rin1 / (card.rin1 + zc(card.cc1)) * low_pass(card.aa1);
  const double xtalk = card.xtalk != 0 ? std::pow(10.0, card.xtalk / 20) : 0;
  const C right = vb * card.rin2 / (card.rin2 + zc(card.cc2)) * low_pass(card.aa2) + xtalk * left;
  return {left, right};
}

// Sines of `amplitude` on the left output, one at each frequency of `bins` whole cycles per
// 4096 frames, for `blocks` blocks: a sine fitted to a block at one of them sees nothing of the
// others.
inline std::vector<meters::StereoFrame> Tones(const std::vector<int>& bins, int blocks,
                                              double amplitude) {
  std::vector<meters::StereoFrame> frames(static_cast<std::size_t>(blocks) * kBlock);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    double sum = 0;
    for (const int k : bins) {
      sum += std::sin(2 * std::numbers::pi * k * static_cast<double>(i % kBlock) / kBlock);
    }
    frames[i] = {static_cast<std::int16_t>(std::lrint(amplitude * sum)), 0};
  }
  return frames;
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
