// The precise measurement: noisy sines at the statistical limit at every rate, no false counts
// on slow noisy signals where the edge count has them, waves with harmonics by a fit of them,
// other waves by their crossings, the
// gate, the clock error after a calibration, the simulated source's exact frequency hours in,
// and the texts.
#include "hertzo/core/precise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "common/audio/sim_devices.h"
#include "hertzo/core/operations.h"
#include "hertzo/core/precise_estimator.h"
#include "hertzo/core/precise_text.h"

namespace hertzo {
namespace {

constexpr int kFrames = 12000;
constexpr double kAmplitude = 10000;
constexpr double kPi = std::numbers::pi;

// The noise, rms, that leaves a sine of kAmplitude `snr_db` above it (A^2 / 2 over its power).
double NoiseFor(double snr_db) {
  return kAmplitude / std::sqrt(2.0) / std::pow(10, snr_db / 20);
}

// The Cramér-Rao bound of one block's frequency, relative: var(w) = 24 s^2 / (A^2 N (N^2 - 1))
// for a sine of amplitude A in white noise of variance s^2 (rounding to whole samples adds
// 1/12), w in radians per sample.
double CramerRao(double f, int rate, double noise) {
  const double n = kFrames;
  const double variance = noise * noise + 1 / 12.0;
  const double omega_sd = std::sqrt(24 * variance / (kAmplitude * kAmplitude * n * (n * n - 1)));
  return omega_sd / (2 * kPi * f / rate);
}

FreqMeterState StateAt(int rate) {
  FreqMeterState state;
  state.SampleRate = rate;
  state.FramesPerBuffer = kFrames;
  state.Correction = 1;
  return state;
}

// A block of a sine of f Hz on each channel, each with its own random phase and noise.
std::vector<meters::StereoFrame> NoisySines(double f, int rate, double noise,
                                            std::mt19937& random) {
  std::uniform_real_distribution<double> phase(0, 2 * kPi);
  std::normal_distribution<double> gauss(0, noise);
  std::vector<meters::StereoFrame> block(kFrames);
  for (int channel = 0; channel < 2; ++channel) {
    // The sine by rotation, exact enough over a block, and far cheaper than sin().
    std::complex<double> z = std::polar(kAmplitude, phase(random));
    const std::complex<double> step = std::polar(1.0, 2 * kPi * f / rate);
    for (meters::StereoFrame& frame : block) {
      const auto sample = static_cast<std::int16_t>(
          std::clamp(std::round(z.imag() + gauss(random)), -32768.0, 32767.0));
      (channel == 0 ? frame.left : frame.right) = sample;
      z *= step;
    }
  }
  return block;
}

// The edge count's frequency text of both channels, for failure messages.
std::string DesignReading(FreqMeterState state, meters::SampleBlock block) {
  FreqDisplay display;
  MeasureBlock(state, display, block);
  return "'" + display.Label2 + "', '" + display.Label1 + "'";
}

std::string Ppm(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.3g ppm", value);
  return text;
}

struct SineCase {
  int rate;
  double f;
};

void PrintTo(const SineCase& c, std::ostream* os) {
  *os << c.f << " Hz at " << c.rate << " Hz";
}

class SineAccuracy : public ::testing::TestWithParam<SineCase> {};

// 100 blocks (50 of two channels) at 40 dB: the rms error is within 1.5 times the bound of one
// block, every block was fitted, and the uncertainty each reports is the bound's.
TEST_P(SineAccuracy, TheRmsErrorOfAHundredBlocksIsAtTheCramerRaoBound) {
  const auto [rate, f] = GetParam();
  const double noise = NoiseFor(40);
  const double bound = CramerRao(f, rate, noise);
  std::mt19937 random(static_cast<std::uint32_t>(rate + f));
  ChannelEstimator estimator;
  double squares = 0, reported = 0, worst = 0;
  std::string worst_design;
  for (int b = 0; b < 50; ++b) {
    const auto block = NoisySines(f, rate, noise, random);
    for (Channel channel : {Channel::Left, Channel::Right}) {
      const BlockEstimate e = estimator.Estimate(block, kFrames, channel);
      ASSERT_EQ(e.method, PreciseMethod::kSineFit) << "block " << b;
      const double error = rate / e.period / f - 1;
      squares += error * error;
      reported += e.period_sd / e.period;
      if (std::abs(error) >= std::abs(worst)) {
        worst = error;
        worst_design = DesignReading(StateAt(rate), block);
      }
    }
  }
  const double rms = std::sqrt(squares / 100);
  EXPECT_LE(rms, 1.5 * bound) << "rms " << Ppm(rms * 1e6) << ", bound " << Ppm(bound * 1e6)
                              << "; worst block " << Ppm(worst * 1e6)
                              << ", where the edge count read " << worst_design;
  EXPECT_NEAR(reported / 100 / bound, 1, 0.25);
}

INSTANTIATE_TEST_SUITE_P(FiftyHertzTo20Kilohertz, SineAccuracy,
                         ::testing::Values(SineCase{48000, 50}, SineCase{48000, 440},
                                           SineCase{48000, 1000}, SineCase{48000, 5000},
                                           SineCase{48000, 12345}, SineCase{48000, 20000},
                                           SineCase{96000, 50}, SineCase{96000, 1000},
                                           SineCase{96000, 7777}, SineCase{96000, 20000},
                                           SineCase{192000, 50}, SineCase{192000, 440},
                                           SineCase{192000, 1000}, SineCase{192000, 20000}));

// Waves with harmonics, of a fundamental of amplitude kAmplitude: harmonic k (from 1) of
// relative amplitude `levels[k - 1]` and phase `phases[k - 1]` radians.
struct HarmonicCase {
  const char* name;
  double f;
  int rate;
  std::vector<double> levels;
  std::vector<double> phases;
  double noise;
  // Whether ten harmonics explain it; otherwise it keeps the crossings.
  bool fitted = true;
  // The rms error, in bounds of the fundamental alone, that it stays within.
  double most = 1.2;
};

// The square wave's harmonics through an RC low-pass at `corner` Hz, up to the Nyquist rate.
HarmonicCase SquareThroughRc(double f, int rate, double corner, double noise) {
  HarmonicCase c{"square through RC", f, rate, {}, {}, noise};
  const double first = 1 / std::hypot(1.0, f / corner);
  for (int k = 1; k * f < rate / 2.0; ++k) {
    const double gain = 1 / std::hypot(1.0, k * f / corner);
    c.levels.push_back(k % 2 == 1 ? gain / k / first : 0);
    c.phases.push_back(-std::atan(k * f / corner));
  }
  return c;
}

// A sine clipped at `clip` of its amplitude, as its harmonics (odd, by the Fourier series of
// the clipped cosine) up to the Nyquist rate or the 200th, beyond which they are far below a
// sample.
HarmonicCase ClippedSine(double f, int rate, double clip, double noise) {
  HarmonicCase c{"clipped sine", f, rate, {}, {}, noise};
  // Numerically: the cosine series of min(max(cos x, -clip), clip) over one period.
  constexpr int kPoints = 1 << 14;
  std::vector<double> coefficients;
  for (int k = 1; k * f < rate / 2.0 && k <= 200; ++k) {
    double sum = 0;
    for (int i = 0; i < kPoints; ++i) {
      const double x = 2 * kPi * (i + 0.5) / kPoints;
      sum += std::clamp(std::cos(x), -clip, clip) * std::cos(k * x);
    }
    coefficients.push_back(2 * sum / kPoints);
  }
  for (double a : coefficients) {
    c.levels.push_back(a / coefficients[0]);
    c.phases.push_back(0);
  }
  return c;
}

std::vector<meters::StereoFrame> HarmonicBlock(const HarmonicCase& c, std::mt19937& random) {
  std::uniform_real_distribution<double> start(0, 2 * kPi);
  std::normal_distribution<double> gauss(0, c.noise);
  const double phase = start(random);
  std::vector<meters::StereoFrame> block(kFrames);
  std::vector<double> wave(kFrames, 0);
  for (std::size_t k = 0; k < c.levels.size(); ++k) {
    if (std::abs(c.levels[k]) * kAmplitude < 1e-3) continue;  // nothing a sample shows
    const double m = static_cast<double>(k + 1);
    std::complex<double> z = std::polar(kAmplitude * c.levels[k], m * phase + c.phases[k]);
    const std::complex<double> step = std::polar(1.0, 2 * kPi * m * c.f / c.rate);
    for (double& v : wave) {
      v += z.imag();
      z *= step;
    }
  }
  for (int i = 0; i < kFrames; ++i) {
    block[static_cast<std::size_t>(i)].left = static_cast<std::int16_t>(std::clamp(
        std::round(wave[static_cast<std::size_t>(i)] + gauss(random)), -32768.0, 32767.0));
  }
  return block;
}

// A wave with harmonics is fitted with them: over 100 blocks its rms error is within 1.2 times
// the bound of its fundamental alone, and 99 of them fall within three times the uncertainty
// they report; one whose harmonics go on beyond the tenth keeps the crossings.
TEST(PreciseMeasurement, WavesWithHarmonicsReadAtTheBoundOfTheirFundamental) {
  const HarmonicCase cases[] = {
      {"mains", 50.0123, 48000, {1, 0.03, 0.10, 0, 0.05}, {0, 0.5, 1.0, 0, 2.0}, 100, true},
      {"mains", 50.0123, 192000, {1, 0.03, 0.10, 0, 0.05}, {0, 0.5, 1.0, 0, 2.0}, 100, true},
      SquareThroughRc(10000, 192000, 10000, 30),
      // Its harmonics go on well beyond the tenth.
      [] {
        HarmonicCase c = SquareThroughRc(1000, 48000, 3000, 30);
        c.fitted = false;
        return c;
      }(),
      ClippedSine(1000, 48000, 0.95, 30),
      // Harmonics beyond the tenth stay in the residual: a little above the bound, the
      // uncertainty saying so.
      [] {
        HarmonicCase c = ClippedSine(50, 192000, 0.98, 30);
        c.most = 1.5;
        return c;
      }(),
  };
  for (const HarmonicCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.f) + " Hz at " +
                 std::to_string(c.rate));
    const double bound = CramerRao(c.f, c.rate, c.noise);
    std::mt19937 random(static_cast<std::uint32_t>(c.rate + c.f));
    ChannelEstimator estimator;
    double squares = 0;
    int within = 0;
    for (int b = 0; b < 100; ++b) {
      const BlockEstimate e = estimator.Estimate(HarmonicBlock(c, random), kFrames, Channel::Left);
      ASSERT_EQ(e.method, c.fitted ? PreciseMethod::kSineFit : PreciseMethod::kCrossings)
          << "block " << b;
      if (!c.fitted) break;
      const double error = c.rate / e.period / c.f - 1;
      squares += error * error;
      if (std::abs(error) <= 3 * e.period_sd / e.period) ++within;
    }
    if (!c.fitted) continue;
    const double rms = std::sqrt(squares / 100);
    std::printf("%s %.4f Hz at %d: rms %.3g ppm, %.2f times the bound, %d of 100 within 3u\n",
                c.name, c.f, c.rate, rms * 1e6, rms / bound, within);
    EXPECT_LE(rms, c.most * bound);
    EXPECT_GE(within, 99);
  }
}

// A 50 Hz sine at 40 dB recorded at 192 kHz rises by 16 units a sample against noise of 71:
// the edge count counts the noise's crossings, the hysteresis does not.
TEST(PreciseMeasurement, ASlowNoisySineHasNoFalseCounts) {
  std::mt19937 random(50);
  ChannelEstimator estimator;
  FreqMeterState state = StateAt(192000);
  double precise = 0, design = 0;
  int design_blank = 0;
  for (int b = 0; b < 20; ++b) {
    const auto block = NoisySines(50, 192000, NoiseFor(40), random);
    const BlockEstimate e = estimator.Estimate(block, kFrames, Channel::Left);
    const double error = (192000 / e.period / 50 - 1) * 1e6;
    FreqDisplay display;
    MeasureBlock(state, display, block);
    EXPECT_LT(std::abs(error), 50) << "block " << b << ": " << Ppm(error)
                                   << ", the edge count read '" << display.Label2 << "'";
    precise += error * error;
    if (display.Label2.empty()) {
      ++design_blank;
    } else {
      const double d = (1 / state.RawPeriod / 50 - 1) * 1e6;
      design += d * d;
    }
  }
  const double design_rms = std::sqrt(design / std::max(1, 20 - design_blank));
  EXPECT_GT(design_rms, 1e6) << "blank " << design_blank << " of 20";
  std::printf("50 Hz, 40 dB, 192 kHz: precise rms %s; edge count rms %s, blank in %d of 20\n",
              Ppm(std::sqrt(precise / 20)).c_str(), Ppm(design_rms).c_str(), design_blank);
}

// Square and pulse waves are read by their crossings, a sine with harmonics by the fit of its
// harmonics, a triangle by either: within their uncertainty.
TEST(PreciseMeasurement, OtherWavesAreReadByTheirCrossingsUnlessTheirHarmonicsExplainThem) {
  // A square's and a pulse's harmonics go on far beyond the tenth; a triangle's fall as 1/k^2,
  // so that ten of them explain it where they reach the top of the band.
  struct Wave {
    const char* keys;
    bool crossings;
    bool fit;
  };
  const Wave waves[] = {{"wave=square", true, false},
                        {"wave=triangle", true, true},
                        {"wave=pulse,duty=0.2", true, false},
                        {"h2=0.1,h3=0.05", false, true},
                        {"h2=0.03,h3=0.1,h5=0.05", false, true}};
  for (const auto [wave, crossings, fit] : waves) {
    for (const int rate : {48000, 192000}) {
      meters::SimSignal signal(std::string(wave) + ",f1=440.3,f2=2345.6,noise=10");
      signal.Start(rate);
      std::vector<meters::StereoFrame> block(kFrames);
      signal.Fill(block.data(), block.size());
      ChannelEstimator estimator;
      for (auto [channel, f] : {std::pair{Channel::Left, 440.3}, {Channel::Right, 2345.6}}) {
        const BlockEstimate e = estimator.Estimate(block, kFrames, channel);
        const std::string name =
            std::string(wave) + " " + std::to_string(f) + " Hz at " + std::to_string(rate) + " Hz";
        EXPECT_TRUE((crossings && e.method == PreciseMethod::kCrossings) ||
                    (fit && e.method == PreciseMethod::kSineFit))
            << name << ", noise " << e.noise;
        const double error = rate / e.period / f - 1;
        EXPECT_LT(std::abs(error), 4 * e.period_sd / e.period)
            << name << ": " << Ppm(error * 1e6) << " against " << Ppm(e.period_sd / e.period * 1e6)
            << "; the edge count read " << DesignReading(StateAt(rate), block);
      }
    }
  }
}

// Runs the precise meter on the simulated source until a gate ends.
PreciseReading GateOf(meters::SimSignal& signal, const FreqMeterState& state, GateTime gate,
                      PreciseMeter& meter) {
  meter.SetGate(gate);
  std::vector<meters::StereoFrame> block(kFrames);
  for (int b = 0; b < 1000; ++b) {
    signal.Fill(block.data(), block.size());
    if (meter.MeasureBlock(state, block)) return meter.Reading(state);
  }
  ADD_FAILURE() << "no gate ended";
  return {};
}

// An ideal square wave says where its edges are only to a sample: per block that is up to a
// sample in 12000, so a gate of 1 s it takes to read it within 5 ppm.
TEST(PreciseMeasurement, SquareWavesReadWithinFivePpmInAOneSecondGate) {
  const std::pair<int, double> cases[] = {{48000, 440},  {48000, 1000.3},  {96000, 50.7},
                                          {96000, 5000}, {192000, 1234.5}, {192000, 12345}};
  for (const auto& [rate, f] : cases) {
    meters::SimSignal signal("wave=square,noise=10,f1=" + std::to_string(f) +
                             ",f2=" + std::to_string(f * 1.001));
    signal.Start(rate);
    PreciseMeter meter;
    const PreciseReading r = GateOf(signal, StateAt(rate), GateTime::kOneSecond, meter);
    for (int c = 0; c < 2; ++c) {
      const double truth = c == 0 ? f : f * 1.001;
      const double error = (r.channels[c].frequency / truth - 1) * 1e6;
      EXPECT_LT(std::abs(error), 5) << truth << " Hz at " << rate << " Hz: " << Ppm(error);
      EXPECT_LT(std::abs(error), 3 * r.channels[c].uncertainty_ppm);
      EXPECT_EQ(r.channels[c].method, PreciseMethod::kCrossings);
    }
  }
}

// At 60 dB a 1 kHz tone read over a gate of 1 s, its blocks joined as one record, is within
// 0.05 ppm of its frequency at every rate.
TEST(PreciseMeasurement, AOneSecondGateAt60DecibelsReadsAKilohertzWithinFiveHundredthsOfAPpm) {
  for (const int rate : {48000, 96000, 192000}) {
    meters::SimSignal signal("f1=1000,f2=50,noise=" + std::to_string(NoiseFor(60)));
    signal.Start(rate);
    PreciseMeter meter;
    const PreciseReading r = GateOf(signal, StateAt(rate), GateTime::kOneSecond, meter);
    EXPECT_EQ(r.gate_blocks, rate / kFrames);
    EXPECT_DOUBLE_EQ(r.gate_seconds, 1);
    const PreciseChannel& left = r.channels[0];
    EXPECT_TRUE(left.phase_continuous);
    EXPECT_EQ(left.method, PreciseMethod::kSineFit);
    EXPECT_LT(std::abs(left.frequency / 1000 - 1), 0.05e-6)
        << rate << " Hz: " << Ppm((left.frequency / 1000 - 1) * 1e6) << " against "
        << Ppm(left.uncertainty_ppm);
    EXPECT_LT(left.uncertainty_ppm, 0.05);
    EXPECT_LT(std::abs(r.channels[1].frequency / 50 - 1), 3 * r.channels[1].uncertainty_ppm * 1e-6);
  }
}

// The source's clock runs 37 ppm fast: calibrated against the 1000 Hz it plays, the
// coefficient is the clock error, and the readings are right from then on.
TEST(PreciseMeasurement, TheClockErrorOfTheSourceIsReadBackAfterACalibration) {
  meters::SimSignal signal("f1=1000,f2=440,ppm=37,noise=10");
  signal.Start(48000);
  FreqMeter meter;
  meter.state = StateAt(48000);
  PreciseMeter precise;
  PreciseReading r = GateOf(signal, meter.state, GateTime::kOneSecond, precise);
  EXPECT_NEAR((r.channels[0].frequency / 1000 - 1) * 1e6, -37, 0.05);
  meter.state.RawPeriod = r.raw_period;
  SpeedButton4Click(meter);
  meter.controls.Edit1 = meters::ShortText("1000");
  ConfirmCalibration(meter);
  r = precise.Reading(meter.state);
  EXPECT_NEAR(r.clock_error_ppm, 37, 0.01);
  EXPECT_EQ(ClockErrorText(r.clock_error_ppm).substr(0, 6), "+37.00");
  r = GateOf(signal, meter.state, GateTime::kOneSecond, precise);
  EXPECT_NEAR(r.channels[0].frequency, 1000, 1000 * 0.02e-6);
  EXPECT_NEAR(r.channels[1].frequency, 440, 440 * 0.05e-6);
}

// The source's phase is exact to double precision at any frame: ten thousand hours in, a tone
// of exactly 1/32 cycle a frame still has its rising zeros at whole multiples of 32 frames and
// no noise beyond rounding to whole samples (time in seconds, rounded, would by then add the
// noise of 0.7 units); and a drifting clock reads as the drift says.
TEST(PreciseMeasurement, TheSourcePlaysItsFrequencyExactlyHoursIn) {
  const std::uint64_t first = std::uint64_t{48000} * 3600 * 10000;
  meters::SimSignal signal("f1=1500,f2=1234.5678");
  signal.Start(48000, first);
  PreciseMeter meter;
  const PreciseReading r = GateOf(signal, StateAt(48000), GateTime::kOneSecond, meter);
  for (auto [c, f] : {std::pair{0, 1500.0}, {1, 1234.5678}}) {
    EXPECT_NEAR(r.channels[c].frequency, f, f * 3 * r.channels[c].uncertainty_ppm * 1e-6);
    EXPECT_LT(meter.last_block()[c].noise, 0.35) << f << " Hz";
  }
  const BlockEstimate& e = meter.last_block()[0];
  const double cycles = e.epoch / 32;  // the block starts at a whole number of cycles
  EXPECT_LT(std::abs(cycles - std::round(cycles)), 4 * e.epoch_sd / 32)
      << "off by " << cycles - std::round(cycles) << " cycles, uncertain by " << e.epoch_sd / 32;

  // 6 ppm a minute: ten minutes in, the clock is 60 ppm fast and a tone reads that much low.
  meters::SimSignal drifting("f1=1000,drift=6");
  drifting.Start(48000, 48000 * 600);
  const PreciseReading d = GateOf(drifting, StateAt(48000), GateTime::kOneSecond, meter);
  EXPECT_NEAR((d.channels[0].frequency / 1000 - 1) * 1e6, -60.05, 0.05);
}

// The gate: how many blocks it takes, a reading only at its end, a new start after a restart,
// and blocks that do not join up (data lost between them) combined by their weights.
TEST(PreciseMeasurement, TheGateCombinesItsBlocks) {
  const std::tuple<GateTime, int, int> gates[] = {{GateTime::kBlock, 48000, 1},
                                                  {GateTime::kOneSecond, 48000, 4},
                                                  {GateTime::kOneSecond, 96000, 8},
                                                  {GateTime::kOneSecond, 192000, 16},
                                                  {GateTime::kTenSeconds, 48000, 40}};
  std::vector<meters::StereoFrame> block(kFrames);
  for (const auto& [gate, rate, blocks] : gates) {
    meters::SimSignal signal("f1=1000,f2=440,noise=10");
    signal.Start(rate);
    PreciseMeter meter;
    meter.SetGate(gate);
    for (int b = 1; b <= 2 * blocks; ++b) {
      signal.Fill(block.data(), block.size());
      EXPECT_EQ(meter.MeasureBlock(StateAt(rate), block), b % blocks == 0) << b;
    }
    EXPECT_EQ(meter.Reading(StateAt(rate)).count, 2);
    EXPECT_EQ(meter.Reading(StateAt(rate)).gate_blocks, blocks);
  }

  meters::SimSignal signal("f1=1000,f2=440,noise=10");
  signal.Start(48000);
  PreciseMeter meter;
  meter.SetGate(GateTime::kOneSecond);
  const auto feed = [&](int n) {
    bool ended = false;
    for (int b = 0; b < n; ++b) {
      signal.Fill(block.data(), block.size());
      ended = meter.MeasureBlock(StateAt(48000), block);
    }
    return ended;
  };
  EXPECT_FALSE(feed(2));
  meter.Restart();
  EXPECT_FALSE(feed(3));
  EXPECT_TRUE(feed(1));
  EXPECT_TRUE(meter.Reading(StateAt(48000)).channels[0].phase_continuous);
  // 5000 frames (104 1/6 periods of 1000 Hz) lost between the second and the third block.
  EXPECT_FALSE(feed(2));
  std::vector<meters::StereoFrame> lost(5000);
  signal.Fill(lost.data(), lost.size());
  EXPECT_TRUE(feed(2));
  const PreciseChannel left = meter.Reading(StateAt(48000)).channels[0];
  EXPECT_FALSE(left.phase_continuous);
  EXPECT_LT(std::abs(left.frequency / 1000 - 1), 3 * left.uncertainty_ppm * 1e-6);
}

// Blocks with next to nothing in them: no period, and no harm.
TEST(PreciseMeasurement, TinyAndEmptyBlocksHaveNoReading) {
  ChannelEstimator estimator;
  for (const int swing : {0, 1, 2, 3, 4, 5}) {
    std::vector<meters::StereoFrame> block(kFrames);
    for (std::size_t i = 0; i < block.size(); ++i) {
      const auto v = static_cast<std::int16_t>(i % 7 < 3 ? -swing / 2 : swing - swing / 2);
      block[i] = {v, v};
    }
    const BlockEstimate e = estimator.Estimate(block, kFrames, Channel::Left);
    EXPECT_EQ(e.peak_to_peak, swing);
    if (swing < 2) {
      EXPECT_EQ(e.method, PreciseMethod::kNone) << swing;
    }
    for (const int frames : {0, 1, 2, 5}) {
      EXPECT_EQ(estimator.Estimate(block, frames, Channel::Right).method, PreciseMethod::kNone);
    }
  }
}

// A constant, silence or noise alone, also at either end of the scale where clipping leaves
// a few lone peaks, is no period; a slow sine 10 dB above its noise, with as few crossings,
// still is.
TEST(PreciseMeasurement, NoToneNoPeriod) {
  struct Case {
    double level;
    double noise;  // rms
    double sine;   // peak, at 20 Hz
  };
  const Case cases[] = {
      {0, 0, 0},
      {1000, 0, 0},
      {-32768, 0, 0},
      {32767, 0, 0},
      {0, 3, 0},
      {-32768, 1, 0},
      {-32768, 3, 0},
      {-32766, 1, 0},
      {32767, 3, 0},
      {32767, 30, 0},
      {0, 100, 100 * std::sqrt(2.0) * std::pow(10, 10 / 20.0)},
  };
  std::mt19937 random(3);
  ChannelEstimator estimator;
  for (const Case& c : cases) {
    std::normal_distribution<double> gauss(0, c.noise > 0 ? c.noise : 1);
    int periods = 0;
    const int blocks = 200;
    for (int b = 0; b < blocks; ++b) {
      std::vector<meters::StereoFrame> block(kFrames);
      for (int i = 0; i < kFrames; ++i) {
        const double t = static_cast<double>(b * kFrames + i) / 48000;
        const double v =
            c.level + c.sine * std::sin(2 * kPi * 20 * t) + (c.noise > 0 ? gauss(random) : 0);
        block[i].left = static_cast<std::int16_t>(std::clamp(std::round(v), -32768.0, 32767.0));
      }
      if (estimator.Estimate(block, kFrames, Channel::Left).method != PreciseMethod::kNone) {
        ++periods;
      }
    }
    EXPECT_EQ(periods, c.sine > 0 ? blocks : 0)
        << "level " << c.level << ", noise " << c.noise << ", sine " << c.sine;
  }
}

TEST(PreciseTexts, DigitsFollowTheUncertainty) {
  struct Case {
    double frequency;
    double uncertainty_ppm;
    const char* frequency_text;
    const char* uncertainty_text;
  };
  const Case cases[] = {
      {1000.0000012, 0.0018, "1000.0000012 Гц", "0.0018 ppm"},
      {1000.0000012, 0.037, "1000.000001 Гц", "0.037 ppm"},
      {50.0000004, 0.042, "50.0000004 Гц", "0.042 ppm"},
      {12345.678, 30, "12345.68 Гц", "30 ppm"},
      {440.03, 123, "440.030 Гц", "123 ppm"},
      // A mains-like reading: the last digit is 0.0001 Hz (2 ppm), not 0.01 Hz.
      {50.012360, 27, "50.0124 Гц", "27 ppm"},
      {1000.37, 0.0072, "1000.3700000 Гц", "0.0072 ppm"},
      // Where the uncertainty rounds up to the next power of ten, it still sets two digits.
      {1000.123456, 0.996, "1000.12346 Гц", "1.00 ppm"},
      {0.5, 100, "0.500000 Гц", "100 ppm"},
      {1000, 0, "1000.00000000 Гц", "0 ppm"},
  };
  for (const Case& c : cases) {
    PreciseChannel channel;
    channel.valid = true;
    channel.frequency = c.frequency;
    channel.uncertainty_ppm = c.uncertainty_ppm;
    channel.peak_to_peak = 20000;
    EXPECT_EQ(PreciseFrequencyText(channel, 3217), c.frequency_text);
    EXPECT_EQ(PreciseUncertaintyText(channel, 3217), c.uncertainty_text);
    EXPECT_EQ(PreciseFrequencyText(channel, 20001), "<<");
    EXPECT_EQ(PreciseUncertaintyText(channel, 20001), "");
    channel.valid = false;
    EXPECT_EQ(PreciseFrequencyText(channel, 3217), "");
    EXPECT_EQ(PreciseUncertaintyText(channel, 3217), "");
  }
  // A calibration coefficient of 0 leaves no finite frequency.
  PreciseChannel infinite{true, HUGE_VAL, 0, 0.1, PreciseMethod::kSineFit, false, 1, 20000};
  EXPECT_EQ(PreciseFrequencyText(infinite, 0), "+Inf Гц");
  EXPECT_EQ(ClockErrorText(-5.5), "-5.500 ppm");
  EXPECT_EQ(ClockErrorText(0), "+0.000 ppm");
  EXPECT_EQ(ClockErrorText(37), "+37.000 ppm");
  EXPECT_NEAR(ClockErrorPpm(1 / (1 + 37e-6)), 37, 1e-9);
}

// The labels from a reading take the edge count's bands, divider and "<<".
TEST(PreciseTexts, LabelsAreRangedAsTheEdgeCountRangesThem) {
  PreciseReading reading;
  reading.count = 1;
  reading.channels[0] = {true, 1000, 0.001, 0.01, PreciseMethod::kSineFit, true, 10000, 20000};
  reading.channels[1].peak_to_peak = 20000;
  FreqMeterState state = StateAt(48000);
  SetSensitivity(state, 10);
  FreqDisplay display;
  PreciseDisplay(reading, state, display);
  EXPECT_EQ(display.Label4, " 1.000 мс");
  EXPECT_EQ(display.Label2, "1000.00 Гц");
  EXPECT_EQ(display.Label9, "");
  EXPECT_EQ(display.Label1, "");
  reading.channels[0].peak_to_peak = 3000;
  PreciseDisplay(reading, state, display);
  EXPECT_EQ(display.Label4, "<<");
  EXPECT_EQ(display.Label2, "<<");

  // The divider and the coefficient apply to the reading as to the edge count's.
  meters::SimSignal signal("f1=1500,f2=1500");
  signal.Start(48000);
  std::vector<meters::StereoFrame> block(kFrames);
  signal.Fill(block.data(), block.size());
  state.DividerOn = true;
  state.DividerValue = DividerValueFor(8);
  PreciseMeter meter;
  ASSERT_TRUE(meter.MeasureBlock(state, block));
  PreciseDisplay(meter.Reading(state), state, display);
  EXPECT_EQ(display.Label4, " 2.604 мкс");
  EXPECT_EQ(display.Label2, "384.00 кГц");
  EXPECT_NEAR(meter.Reading(state).raw_period, 1 / 1500.0, 1e-12);
}

}  // namespace
}  // namespace hertzo
