// Simulated sound cards that run in real time like a real one, selected by a device name
// "sim:KEY=VALUE,..." (values take the suffixes p n u m k M, case mattering). Like a real card
// they refuse a sample rate they cannot do: they open at kLowestCardRate to kHighestCardRate
// (8000 to 384000 Hz) only, with an error of the kind kRateRefused otherwise.
//
// The test jig of the R,C,L meter: the left output is wired to the left input and, through
// the component under test in series with the shunt (the reference resistor in parallel with
// the input resistance), to the right input. Keys: r (ohm), c (farad), l (henry) with rl (the
// coil's resistance), in series when several are given, a short when none is; net (a network
// of r, l and c in series and in parallel, as jig_network.h writes it, in series with them);
// ref (ohm,
// default 1k, 0 for none), rin (ohm, default 47k, at least 1), noise (sample units, RMS) and
// seed (the noise's, a whole number, default 12345).
// A real card's imperfections, off by default: gain2 (the right input's gain relative to the
// left, default 1), delay2 (seconds the right input lags the left, default 0), cpar (farad,
// stray capacitance across the terminals, default 0). A wiring fault: swap=1 crosses the two
// inputs, so that the left records what the right would and the other way round (default 0).
// The card's output and inputs, ideal by default: rout (ohm) and cout (farad, a coupling
// capacitor in series; 0 for none) at the output; rin1, rin2 (each input's resistance, rin by
// default), cc1, cc2 (farad, each input's coupling capacitor in series before it), cin1, cin2
// (farad, each input's and its cable's capacitance across the jack), aa1, aa2 (Hz, each input's
// first-order anti-alias low-pass) and xtalk (dB: the right input records that much of what
// the left records). card=typical presets a plausible card (rout=75, cout=100u, rin1=22k,
// rin2=22.7k, cc1=1u, cc2=1.05u, cin1=150p, cin2=170p, aa1=80k, aa2=76k, xtalk=-90, cpar=3p)
// under the keys given, which win wherever they stand (an explicit rin over rin1 and rin2);
// card=ideal is the default. Every response is exact from 20 Hz to 20 kHz at 48 kHz.
//
// The signal source of the frequency meter: keys f1, f2 (Hz, default 1000 and 440), a1, a2
// (peak, sample units, default 10000), wave (sine, square, triangle or pulse), duty (the
// pulse's high fraction, default 0.1), h2, h3 (second and third harmonic, relative to the
// fundamental), ppm (the card's clock error, positive when it runs fast, so that every
// frequency reads that much low), drift (ppm per minute added to the clock error), noise.
// All but the tones are off by default.
//
// Each key has a range (resistances up to 1000M, c up to 1, l up to 1k, f1 and f2, a1 and a2
// up to 1M, noise up to 100k, gain2 up to 10, delay2 within 1m either way, cpar up to 1u,
// ppm within 10k and drift within 1k either way, h2, h3 and duty up to 1, swap 0 or 1, rout up
// to 1M, cout, cc1 and cc2 up to 1, cin1 and cin2 up to 1u, aa1 and aa2 0 or 1 to 1M, xtalk
// -200 to -20); a value outside it is refused.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/audio/audio_device.h"
#include "common/audio/jig_delay.h"
#include "common/audio/sim_names.h"

namespace meters {

// The recording source and playback sink of one simulated sound card.
struct SimCard {
  std::unique_ptr<FrameSource> source;
  std::unique_ptr<FrameSink> sink;
};
SimCard MakeSimCard(const std::string& keys);

// The jig of `keys` without real time: what its inputs record while its output plays
// `played`, kJigDelayFrames late, in whole blocks of 4096 frames.
std::vector<StereoFrame> RunJig(const std::string& keys, std::int32_t rate,
                                const std::vector<StereoFrame>& played);

class Jig;

// RunJig kept going: each Play goes on from where the last one ended.
class OfflineJig {
 public:
  // Throws AppError as ParseSimSettings does.
  OfflineJig(const std::string& keys, std::int32_t rate);
  ~OfflineJig();
  OfflineJig(const OfflineJig&) = delete;
  OfflineJig& operator=(const OfflineJig&) = delete;
  // What the inputs record of every whole block of 4096 frames played so far that they have
  // not recorded yet.
  std::vector<StereoFrame> Play(const std::vector<StereoFrame>& played);

 private:
  std::unique_ptr<Jig> jig_;
};

// What the jig's left and right inputs record per unit sample played, at f Hz, without the
// jig's delay of kJigDelayFrames: the analytic circuit of `keys` (a "sim:" name's keys, a
// card's preset included; with swap=1 the two are crossed, as the inputs record them). Throws
// AppError as ParseSimSettings does.
struct JigResponse {
  std::complex<double> left;
  std::complex<double> right;
};
JigResponse JigAnalyticResponse(const std::string& keys, double f);

// The impedance in the jig's clamps at f Hz, ohm: r, rl, l, c and net in series, with cpar
// across them; infinite parts at 0 Hz are not defined. Throws AppError as ParseSimSettings does.
std::complex<double> JigComponentImpedance(const std::string& keys, double f);

// The frequency meter's test signal as the simulated card records it, computed without the
// pacing of real time. Its phase is exact to double precision at any frame, hours in.
class SimSignal {
 public:
  // The keys of a "sim:" name; throws AppError as ParseSimSettings does.
  explicit SimSignal(const std::string& keys);
  // The next frame filled is `first_frame` of a recording at `rate`.
  void Start(std::int32_t rate, std::uint64_t first_frame = 0);
  void Fill(StereoFrame* out, std::size_t frames);

 private:
  struct Tone {
    double frequency;
    double amplitude;
    double phase = 0;  // cycles ahead of a tone that starts at frame 0
  };
  enum class Shape { kSine, kSquare, kTriangle, kPulse };
  double Wave(double cycles) const;  // one period over cycles 0..1, peak 1
  double Noise();

  std::array<Tone, 2> tones_{};
  double noise_ = 0;
  double ppm_ = 0;
  double drift_ = 0;  // clock error change per second, as a fraction
  double h2_ = 0;
  double h3_ = 0;
  double h5_ = 0;
  double duty_ = 0.1;
  Shape wave_ = Shape::kSine;
  std::int32_t rate_ = 48000;
  std::uint64_t frame_ = 0;
  std::mt19937 random_{54321};
  std::normal_distribution<double> gauss_{0, 1};
};

// A playback sink that plays nothing, in real time.
std::unique_ptr<FrameSink> MakeSilentSink();

}  // namespace meters
