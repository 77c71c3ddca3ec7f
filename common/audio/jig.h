// The simulated jig in motion: what its inputs record, block by block, of what its output
// plays, at the rate the card was opened at, with the card's noise and mains pickup.
#pragma once

#include <complex>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "common/audio/audio_device.h"
#include "common/audio/fft.h"
#include "common/audio/jig_circuit.h"
#include "common/audio/jig_delay.h"
#include "common/audio/sim_settings.h"

namespace meters {

// The jig in motion. Each input that does not simply hear the output is a filter designed once
// per rate on a fine frequency grid, so that a sine anywhere up to 0.427 of the rate (20.5 kHz
// at 48 kHz) comes out as the analytic circuit gives it; above that its response fades
// smoothly to nothing at half the rate, where a sampled filter has to be real. The filter is a
// short FIR, applied block by block with overlap-save convolution, plus a one-pole recursion
// for each of the circuit's slow poles: a card's coupling capacitors die out over seconds, far
// longer than any FIR that could run in real time. Each recursion is the pole's exact sampled
// exponential, and the FIR is designed for what the recursions leave of the response, which
// dies out within a few thousand frames. The plain jig (none of the card's keys) has no
// recursions and computes exactly as it always has.
// Both channels come out kDelay frames late; with swap the inputs are crossed.
class Jig {
 public:
  explicit Jig(const SimSettings& s, bool real_time = true)
      : circuit_(s),
        noise_(s.Get("noise", 0)),
        hum_{s.Get("hum1", 0) * kCountsPerVolt, s.Get("hum2", 0) * kCountsPerVolt},
        hum_frequency_(s.Get("humf", 50)),
        hum_harmonics_{1, s.Get("hum3", 0), s.Get("hum5", 0), s.Get("hum7", 0)},
        swap_(s.Get("swap", 0) != 0),
        real_time_(real_time),
        random_(static_cast<std::uint32_t>(s.Get("seed", 12345))) {}

  void SetRate(std::int32_t rate);

  // The frames that the output plays, as they are played.
  void Push(const StereoFrame* frames, std::size_t count);

  // Removes the last `count` frames handed on, which were never played.
  void TakeBack(std::size_t count);

  // What the inputs record; silence where nothing has been played.
  void Pull(StereoFrame* out, std::size_t count);

  std::size_t Available();

 private:
  static constexpr std::size_t kBlock = 4096;     // new frames per block
  static constexpr int kDelay = kJigDelayFrames;  // room for the filter's lead-in
  static constexpr std::size_t kCushion = 1024;   // against the two threads' jitter
  static constexpr std::size_t kMaxDesign = std::size_t{1} << 21;
  static constexpr std::size_t kMaxFilter = std::size_t{1} << 20;
  static constexpr double kNegligible = 1e-10;  // of the impulse response, full scale 1
  // A pole is left to a recursion when it dies out slower than e per kSlow frames, and lies
  // well inside the band the filter passes.
  static constexpr double kSlow = 64;

  // c z^n for n >= 0 (with its conjugate, for a pair), on the played sample kDelay frames back.
  struct Recursion {
    std::complex<double> pole;  // per frame
    std::complex<double> z;     // e^pole
    std::complex<double> c;
    bool pair;
    std::complex<double> state;
  };
  // What one input hears.
  struct Input {
    bool filtered = false;  // else the played sample itself
    std::vector<Recursion> recursions;
    std::vector<double> taps;                    // of the FIR, while it is designed
    std::vector<std::complex<double>> response;  // of the FIR, at the convolution's length
    std::vector<double> block;                   // the FIR's output of the last block
  };

  // 1 up to 0.427 of the rate, falling as a Gaussian edge to 1e-11 at half the rate, so that
  // the impulse response dies out within a few hundred frames either side.
  double Taper(double f) const;

  // 1 - e^(pole - jw), where pole is per frame and w radians per frame: without the rounding
  // of e^pole, which near 1 would leave little of the difference.
  static std::complex<double> OneLess(std::complex<double> pole, double w);

  // The recursions' response at f Hz.
  std::complex<double> Recursions(const Input& input, double f) const;

  // The impulse response of `target` from its values on a frequency grid fine enough that it
  // has died out in the grid's second half, cut where it stays negligible.
  template <typename Target>
  std::vector<double> ImpulseResponse(const Target& target) const;

  // Each filtered input's recursions and FIR; the FIR's transform at the length of the
  // convolution, which the longest FIR sets.
  void Design();

  void ProcessBlock();

  // What the input hears at frame j of the block, `played` being the sample played kDelay
  // frames before.
  static double Hears(Input& input, std::size_t j, double played);

  double Noise() { return noise_ > 0 ? gauss_(random_) * noise_ : 0; }

  // The mains pickup at the frame the inputs record now, per unit of its fundamental's peak:
  // its phase from the whole frame count, exact however long the jig runs.
  double Hum() const;

  // A volt at an input is 32768 counts: the program shows a full-scale sample as 1000 mV.
  static constexpr double kCountsPerVolt = 32768;

  const JigCircuit circuit_;
  const double noise_;
  const double hum_[2];  // the pickup's fundamental at each input, peak counts
  const double hum_frequency_;
  const double hum_harmonics_[4];  // the 1st, 3rd, 5th and 7th, relative to the fundamental
  std::uint64_t heard_ = 0;        // frames the inputs have recorded
  const bool swap_;                // the inputs crossed
  const bool real_time_;
  std::mutex mutex_;
  std::int32_t rate_ = 0;
  std::unique_ptr<RealFft> fft_;
  Input inputs_[2];
  std::vector<std::complex<double>> spectrum_;  // of the played frames, when both inputs filter
  std::vector<double> history_;
  std::size_t filled_ = 0;
  std::deque<StereoFrame> output_;
  bool primed_ = false;
  std::mt19937 random_;
  std::normal_distribution<double> gauss_{0, 1};
};

}  // namespace meters
