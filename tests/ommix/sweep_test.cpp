// The impedance sweep on the jig without real time: stepped sweeps of networks against their
// analytic impedance, their resonances and a loudspeaker's parameters, the fast sweep against
// the stepped one, and the jig's network key.
#include "ommix/core/sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <numbers>
#include <string>

#include "common/audio/sim_devices.h"
#include "common/error.h"
#include "common/parse.h"
#include "ommix/core/calibration_run.h"
#include "ommix/core/resonance.h"
#include "ommix/core/sweep_analysis.h"
#include "tests/ommix/jig_helpers.h"
#include "tests/ommix/sweep_rig.h"

namespace ommix {
namespace {

using testing::Calibrate;
using testing::JigContext;
using testing::RunSweep;
constexpr double kPi = std::numbers::pi;

double Degrees(std::complex<double> z) {
  return std::arg(z) * 180 / kPi;
}

// Where g(u), u = ln f, is least on [ln lo, ln hi]: a fine grid, then golden sections.
double Least(const std::function<double(double)>& g, double lo, double hi) {
  double a = std::log(lo), b = std::log(hi);
  double best = a;
  for (int i = 0; i <= 4000; ++i) {
    const double u = a + (b - a) * i / 4000;
    if (g(u) < g(best)) best = u;
  }
  const double step = (b - a) / 4000;
  a = best - step;
  b = best + step;
  for (int i = 0; i < 100; ++i) {
    const double m1 = b - (b - a) * 0.618034, m2 = a + (b - a) * 0.618034;
    (g(m1) < g(m2) ? b : a) = g(m1) < g(m2) ? m2 : m1;
  }
  return std::exp((a + b) / 2);
}

// The analytic resonance of the network of `keys` of the kind of `found`, the one nearest to it.
double AnalyticResonance(const std::string& keys, const Resonance& found) {
  const auto z = [&](double u) { return meters::JigComponentImpedance(keys, std::exp(u)); };
  const double lo = found.frequency / 1.3, hi = found.frequency * 1.3;
  switch (found.kind) {
    case Resonance::Kind::kMaximum:
      return Least([&](double u) { return -std::abs(z(u)); }, lo, hi);
    case Resonance::Kind::kMinimum:
      return Least([&](double u) { return std::abs(z(u)); }, lo, hi);
    case Resonance::Kind::kPhaseZero:
      break;
  }
  return Least([&](double u) { return std::fabs(std::arg(z(u))); }, lo, hi);
}

struct Network {
  const char* name;
  const char* keys;
  MeasureMode mode;
  double ref;
  int resonances;  // that the sweep should find
};

// A capacitor with its ESR and ESL through the 10 Ohm reference, a coil with its
// self-capacitance and a loudspeaker through 1 kOhm; each resonates within the sweep.
const Network kNetworks[] = {
    {"capacitor", "net=r0.2+l2u+c47u,ref=10", MeasureMode::CxHigh, 10, 2},
    {"coil", "net=(r20+l1m)|c100n", MeasureMode::RxLow, 1000, 2},
    {"loudspeaker", "net=r6.2+l0.4m+(r40|l20m|c400u)", MeasureMode::RxLow, 1000, 4},
};

TEST(SweepTest, SteppedSweepsReadNetworksAndTheirResonances) {
  for (const Network& n : kNetworks) {
    SCOPED_TRACE(n.name);
    SteppedSweep sweep(SweepSettings{}, JigContext(n.mode, n.ref));
    const double seconds = static_cast<double>(RunSweep(sweep, n.keys)) / testing::kRate;
    ASSERT_TRUE(sweep.done());
    EXPECT_LT(seconds, 30);
    ASSERT_EQ(sweep.points().size(), 61u);
    int usable = 0;
    for (const SweepPoint& p : sweep.points()) {
      SCOPED_TRACE(p.frequency);
      if (!p.usable) continue;
      ++usable;
      const std::complex<double> z = meters::JigComponentImpedance(n.keys, p.frequency);
      EXPECT_NEAR(p.magnitude / std::abs(z), 1, 0.005);
      EXPECT_NEAR(p.phase, Degrees(z), 0.5);
      EXPECT_NEAR(p.resistance, z.real(), 0.005 * std::abs(z));
      EXPECT_GT(p.blocks, 0);
    }
    EXPECT_EQ(usable, 61);
    const ResonanceAnalysis analysis = AnalyzeResonances(sweep.points());
    EXPECT_EQ(static_cast<int>(analysis.resonances.size()), n.resonances);
    // Each located, within three standard deviations of the network's own; the loudspeaker's
    // broad minimum (Q about 0.2) within 1 %.
    for (const Resonance& r : analysis.resonances) {
      SCOPED_TRACE(static_cast<int>(r.kind));
      EXPECT_TRUE(r.located()) << NotLocatedText(r.not_located);
      const double truth = AnalyticResonance(n.keys, r);
      EXPECT_LE(std::fabs(r.frequency - truth), 3 * r.frequency_sigma + 1e-6 * truth);
      EXPECT_NEAR(r.frequency / truth, 1, r.q >= 0.5 ? 0.001 : 0.01);
      EXPECT_GT(r.q, 0);
    }
  }
}

// The loudspeaker's parameters by the usual method against its model's elements: Re in series
// with Le and the parallel Rp, Lp, Cp of the mechanical resonance.
TEST(SweepTest, ALoudspeakersParametersFromItsPeak) {
  const double re = 6.2, rp = 40, lp = 20e-3, cp = 400e-6;
  const std::string keys = "net=r6.2+l0.4m+(r40|l20m|c400u)";
  SteppedSweep sweep(SweepSettings{}, JigContext(MeasureMode::RxLow, 1000));
  RunSweep(sweep, keys);
  const ResonanceAnalysis analysis = AnalyzeResonances(sweep.points());
  ASSERT_TRUE(analysis.speaker);
  const SpeakerParameters& p = *analysis.speaker;
  const double w0 = 1 / std::sqrt(lp * cp);
  const double qms = w0 * cp * rp, qes = w0 * cp * re;
  EXPECT_NEAR(p.re / re, 1, 0.02);
  EXPECT_NEAR(p.fs / (w0 / (2 * kPi)), 1, 0.02);
  EXPECT_NEAR(p.zmax / (re + rp), 1, 0.02);
  EXPECT_NEAR(p.qms / qms, 1, 0.02);
  EXPECT_NEAR(p.qes / qes, 1, 0.02);
  EXPECT_NEAR(p.qts / (qms * qes / (qms + qes)), 1, 0.02);
  EXPECT_NEAR(p.r0, p.zmax / p.re, 1e-12);
  EXPECT_LT(p.f1, p.fs);
  EXPECT_GT(p.f2, p.fs);
  // A coil's self-resonance is a peak too, but too high in the sweep to give f2.
  SteppedSweep coil(SweepSettings{}, JigContext(MeasureMode::RxLow, 1000));
  RunSweep(coil, "net=(r20+l1m)|c100n");
  EXPECT_FALSE(AnalyzeResonances(coil.points()).speaker);
}

// The jig's typical card, its coupling and filters calibrated away by an open, a short and a
// load, with a count of noise.
TEST(SweepTest, OnATypicalCardAfterACalibration) {
  const std::string card = "card=typical,noise=1";
  FrequencyCalibration calibration;
  calibration = Calibrate(Standard::kOpen, card + ",c=1e-18", calibration);
  calibration = Calibrate(Standard::kShort, card, calibration);
  calibration = Calibrate(Standard::kLoad, card + ",r=1k", calibration, 1000);
  SweepContext context = JigContext(MeasureMode::RxLow, 1000);
  context.calibration = CalibrationSet::Make(calibration, {});
  for (const Network& n : kNetworks) {
    if (n.ref != 1000) continue;
    const std::string keys = card + "," + n.keys;
    SteppedSweep sweep(SweepSettings{}, context);
    const double seconds = static_cast<double>(RunSweep(sweep, keys)) / testing::kRate;
    double worst_magnitude = 0, worst_phase = 0;
    int usable = 0;
    for (const SweepPoint& p : sweep.points()) {
      const std::complex<double> z = meters::JigComponentImpedance(keys, p.frequency);
      if (!p.usable) continue;
      ++usable;
      worst_magnitude = std::max(worst_magnitude, std::fabs(p.magnitude / std::abs(z) - 1));
      worst_phase = std::max(worst_phase, std::fabs(p.phase - Degrees(z)));
    }
    FastSweep fast(SweepSettings{}, context);
    RunSweep(fast, keys);
    double fast_magnitude = 0, fast_phase = 0;
    for (const SweepPoint& p : fast.points()) {
      const std::complex<double> z = meters::JigComponentImpedance(keys, p.frequency);
      if (!p.usable) continue;
      fast_magnitude = std::max(fast_magnitude, std::fabs(p.magnitude / std::abs(z) - 1));
      fast_phase = std::max(fast_phase, std::fabs(p.phase - Degrees(z)));
    }
    std::printf(
        "%s on the typical card: %.1f s, %d points usable, |Z| within %.3f %%, the "
        "phase within %.3f deg; the fast sweep within %.3f %% and %.3f deg\n",
        n.name, seconds, usable, 100 * worst_magnitude, worst_phase, 100 * fast_magnitude,
        fast_phase);
    // Each resonance either within three deviations of the network's own or not located. What
    // the calibration leaves is alike on neighbouring points, which the fit takes as
    // independent: near 16 kHz it moves the coil's self-resonance by up to 16 ppm, more than
    // the fit's deviation; 2e-5 of the frequency is allowed for it.
    for (const Sweep* s : {static_cast<const Sweep*>(&sweep), static_cast<const Sweep*>(&fast)}) {
      for (const Resonance& r : AnalyzeResonances(s->points()).resonances) {
        if (!r.located()) continue;
        const double truth = AnalyticResonance(keys, r);
        const double magnitude = std::abs(meters::JigComponentImpedance(keys, truth));
        std::printf("  %s at %.6g ±%.2g Hz (%.6g), |Z| %.6g ±%.2g ohm (%.6g), Q %.4g ±%.2g\n",
                    s == &sweep ? "stepped" : "fast", r.frequency, r.frequency_sigma, truth,
                    r.magnitude, r.magnitude_sigma, magnitude, r.q, r.q_sigma);
        EXPECT_LE(std::fabs(r.frequency - truth), 3 * r.frequency_sigma + 2e-5 * truth);
        EXPECT_LE(std::fabs(r.magnitude - magnitude), 3 * r.magnitude_sigma);
      }
    }
    EXPECT_LT(seconds, 30);
    EXPECT_GE(usable, 55);
    EXPECT_LT(worst_magnitude, 0.005);
    EXPECT_LT(worst_phase, 0.5);
    EXPECT_LT(fast_magnitude, 0.005);
    EXPECT_LT(fast_phase, 0.5);
  }
}

// The multitone reads the whole curve in under 2 s as the tones one after another do in 20.
TEST(SweepTest, TheFastSweepAgreesWithTheSteppedOne) {
  for (const Network& n : kNetworks) {
    SCOPED_TRACE(n.name);
    SteppedSweep stepped(SweepSettings{}, JigContext(n.mode, n.ref));
    RunSweep(stepped, n.keys);
    FastSweep fast(SweepSettings{}, JigContext(n.mode, n.ref));
    const double seconds = static_cast<double>(RunSweep(fast, n.keys)) / testing::kRate;
    ASSERT_TRUE(fast.done());
    EXPECT_LT(seconds, 2);
    ASSERT_EQ(fast.points().size(), stepped.points().size());
    double worst_magnitude = 0, worst_phase = 0;
    for (std::size_t i = 0; i < fast.points().size(); ++i) {
      const SweepPoint& f = fast.points()[i];
      const SweepPoint& s = stepped.points()[i];
      SCOPED_TRACE(f.frequency);
      EXPECT_TRUE(f.usable);
      if (!f.usable || !s.usable) continue;
      worst_magnitude = std::max(worst_magnitude, std::fabs(f.magnitude / s.magnitude - 1));
      worst_phase = std::max(worst_phase, std::fabs(f.phase - s.phase));
      // Each within its own uncertainty of the other.
      EXPECT_LE(std::abs(std::complex(f.resistance - s.resistance, f.reactance - s.reactance)),
                4 * std::hypot(f.sigma, s.sigma) + 1e-4 * s.magnitude);
    }
    EXPECT_LT(worst_magnitude, 0.005);
    EXPECT_LT(worst_phase, 0.5);
    std::printf(
        "%s: the fast sweep took %.2f s; |Z| within %.3f %%, the phase within %.4f deg "
        "of the stepped sweep\n",
        n.name, seconds, 100 * worst_magnitude, worst_phase);
  }
}

// A dropout of the sound within the window, or a card that answers later than the skip
// allows, spreads the tones into the bins beside them: the fast sweep measures the next second
// instead of drawing the low tones as too noisy.
TEST(SweepTest, TheFastSweepMeasuresAgainWhereTheSoundDroppedOut) {
  const std::string keys = "net=r6.2+l0.4m+(r40|l20m|c400u)";
  const struct {
    const char* name;
    testing::Dropout dropout;
  } cases[] = {
      {"a late buffer in the window", {50000, 2048}},
      {"a dropout of 64 frames", {50000, 64}},
      {"a dropout of 4 frames", {50000, 4}},
      {"a card 0.6 s slower", {0, 30000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FastSweep fast(SweepSettings{}, JigContext(MeasureMode::RxLow, 1000));
    const double seconds =
        static_cast<double>(
            RunSweep(fast, keys, 200, static_cast<int>(testing::kAmplitude), 2000, c.dropout)) /
        testing::kRate;
    ASSERT_TRUE(fast.done());
    EXPECT_GT(seconds, 2);
    EXPECT_LT(seconds, 3);
    for (const SweepPoint& p : fast.points()) {
      SCOPED_TRACE(p.frequency);
      EXPECT_TRUE(p.usable) << SweepIssueText(p.issue);
      const std::complex<double> z = meters::JigComponentImpedance(keys, p.frequency);
      EXPECT_NEAR(p.magnitude / std::abs(z), 1, 0.005);
      EXPECT_NEAR(p.phase, Degrees(z), 0.5);
    }
  }
}

// A card whose sound drops out in every second: no point of the least disturbed one is taken
// for good, and so no resonance is found from them.
TEST(SweepTest, AFastSweepWhoseEverySecondDroppedOutTrustsNoPoint) {
  const std::string keys = "net=r6.2+l0.4m+(r40|l20m|c400u)";
  FastSweep fast(SweepSettings{}, JigContext(MeasureMode::RxLow, 1000));
  RunSweep(fast, keys, 200, static_cast<int>(testing::kAmplitude), 2000, {20000, 64, 30000});
  ASSERT_TRUE(fast.done());
  for (const SweepPoint& p : fast.points()) {
    EXPECT_FALSE(p.usable) << p.frequency;
    EXPECT_EQ(p.issue, SweepIssue::kDisturbed) << p.frequency << ": " << SweepIssueText(p.issue);
  }
  for (const Resonance& r : AnalyzeSweep(fast.points()).resonances.resonances) {
    EXPECT_FALSE(r.located()) << r.frequency;
  }
}

// A point where the divider leaves too little says which reference would suit it.
TEST(SweepTest, PointsOfTooLittleSignalOrChangeNameABetterReference) {
  struct Case {
    const char* keys;
    MeasureMode mode;
    double ref;
    double f;
    SweepIssue issue;
    MeasureMode better;
  };
  const Case cases[] = {
      // 0.2 Ohm against 1 kOhm: the divider hardly moves.
      {"net=r0.2+l2u+c47u", MeasureMode::RxLow, 1000, 16000, SweepIssue::kLittleChange,
       MeasureMode::CxHigh},
      // 10 MOhm against 1 kOhm: the right input hears a ten-thousandth.
      {"r=10M", MeasureMode::RxLow, 1000, 1000, SweepIssue::kLittleSignal, MeasureMode::RxHigh},
      // 1 Ohm against none, the card's 47 kOhm.
      {"r=1,ref=0", MeasureMode::RxHigh, 0, 1000, SweepIssue::kLittleChange, MeasureMode::CxHigh},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    SteppedSweep sweep({c.f / 2, c.f * 2, 3, false}, JigContext(c.mode, c.ref));
    RunSweep(sweep, c.keys);
    ASSERT_TRUE(sweep.done());
    const SweepPoint& p = sweep.points()[1];
    EXPECT_TRUE(p.measured);
    EXPECT_FALSE(p.usable);
    EXPECT_EQ(p.issue, c.issue) << SweepIssueText(p.issue);
    EXPECT_EQ(p.better_mode, c.better);
  }
}

// A point listed as final never changes after, so that it can be printed at once: each point
// is listed once; the stepped sweep lists the loudspeaker's points that rang on (measured again
// at the end) after the others, the fast sweep all at its end.
TEST(SweepTest, APointListedAsFinalNeverChanges) {
  const std::string keys = "net=r6.2+l0.4m+(r40|l20m|c400u)";
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "fast" : "stepped");
    SweepSettings settings;
    settings.fast = fast;
    const std::unique_ptr<Sweep> sweep = MakeSweep(settings, JigContext(MeasureMode::RxLow, 1000));
    std::vector<SweepPoint> listed(sweep->points().size());
    std::size_t taken = 0;
    const auto same = [](const SweepPoint& a, const SweepPoint& b) {
      return a.measured == b.measured && a.usable == b.usable && a.issue == b.issue &&
             a.resistance == b.resistance && a.reactance == b.reactance && a.sigma == b.sigma &&
             a.blocks == b.blocks;
    };
    int changed = 0;
    RunSweep(*sweep, keys, 200, static_cast<int>(testing::kAmplitude), 2000, {}, [&] {
      const std::vector<std::size_t>& ready = sweep->final_points();
      EXPECT_TRUE(!fast || ready.empty() || sweep->done());
      for (; taken < ready.size(); ++taken) listed[ready[taken]] = sweep->points()[ready[taken]];
      for (std::size_t k = 0; k < taken; ++k) {
        if (!same(listed[ready[k]], sweep->points()[ready[k]])) ++changed;
      }
    });
    ASSERT_TRUE(sweep->done());
    EXPECT_EQ(changed, 0);
    std::vector<std::size_t> order = sweep->final_points();
    EXPECT_EQ(fast, std::is_sorted(order.begin(), order.end()));
    std::sort(order.begin(), order.end());
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(order.size(), sweep->points().size());
  }
}

// Each point's sigma holds what the measurement leaves: over seeds of the jig's noise, 95 % of
// the points of a stepped and of a fast sweep lie within 3 sigma of the analytic impedance in
// R and in X, and no point misses in most seeds, as a systematic error would (the rounding of
// a tone whose period is a few frames, 2 kHz and 20 kHz at 48 kHz, with little noise to
// dither it).
TEST(SweepTest, SigmaHoldsAtEveryPointOverSeeds) {
  constexpr int kSeeds = 8;
  for (const Network& n : {kNetworks[1], kNetworks[2]}) {
    for (const char* noise : {"0.2", "1"}) {
      for (const bool fast : {false, true}) {
        SCOPED_TRACE(std::string(n.name) + " noise " + noise + (fast ? " fast" : " stepped"));
        std::vector<int> misses(61, 0);
        int total = 0, within = 0;
        for (int seed = 1; seed <= kSeeds; ++seed) {
          SweepSettings settings;
          settings.fast = fast;
          const std::unique_ptr<Sweep> sweep = MakeSweep(settings, JigContext(n.mode, n.ref));
          RunSweep(*sweep,
                   std::string(n.keys) + ",noise=" + noise + ",seed=" + std::to_string(seed));
          ASSERT_EQ(sweep->points().size(), 61u);
          for (std::size_t i = 0; i < 61; ++i) {
            const SweepPoint& p = sweep->points()[i];
            ASSERT_TRUE(p.measured) << p.frequency;
            const std::complex<double> z = meters::JigComponentImpedance(n.keys, p.frequency);
            const bool in = std::fabs(p.resistance - z.real()) <= 3 * p.sigma &&
                            std::fabs(p.reactance - z.imag()) <= 3 * p.sigma;
            ++total;
            within += in ? 1 : 0;
            misses[i] += in ? 0 : 1;
          }
        }
        EXPECT_GE(within, 0.95 * total);
        for (std::size_t i = 0; i < 61; ++i) {
          EXPECT_LE(misses[i], kSeeds / 4) << SweepFrequencies({})[i] << " Hz";
        }
      }
    }
  }
}

TEST(SweepTest, FrequenciesAreWholeHertzLogSpacedAndDistinct) {
  EXPECT_EQ(SweepFrequencies({}).size(), 61u);
  EXPECT_EQ(SweepFrequencies({}).front(), 20);
  EXPECT_EQ(SweepFrequencies({}).back(), 20000);
  EXPECT_EQ(SweepFrequencies({}).at(30), 632);  // 20 sqrt(1000)
  EXPECT_EQ(SweepFrequencies({1, 4, 10, false}), (std::vector<std::int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(SweepFrequencies({1000, 1000, 1, false}), (std::vector<std::int32_t>{1000}));
  // As many points as asked where the span holds that many whole hertz: where log spacing puts
  // two within a hertz the points step by one hertz until it parts them.
  for (const int n : {201, 1000}) {
    SCOPED_TRACE(n);
    const std::vector<std::int32_t> f = SweepFrequencies({20, 20000, n, false});
    ASSERT_EQ(f.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(f.front(), 20);
    EXPECT_EQ(f.back(), 20000);
    EXPECT_TRUE(std::adjacent_find(f.begin(), f.end(), std::greater_equal<>()) == f.end());
    // Above where the spacing exceeds a hertz, each point is the log-spaced one rounded.
    const int k = n - 10;
    EXPECT_EQ(f[static_cast<std::size_t>(k)],
              std::lround(20 * std::pow(1000.0, static_cast<double>(k) / (n - 1))));
  }
  EXPECT_EQ(SweepFrequencies({20, 29, 1000, false}).size(), 10u);  // 20 to 29 Hz
}

// A loudspeaker through 1 kOhm moves the divider by well under 1 %: on a card with noise many of
// its points are too noisy in the fast sweep, and say which reference suits them, but the sweep
// measures no second again for them (only a disturbance of the left input does that); N seconds
// of averaging lower each point's noise by the square root of N.
TEST(SweepTest, TheFastSweepAveragesSecondsAndMeasuresNoisyPointsOnce) {
  const std::string keys = "net=r6.2+l0.4m+(r40|l20m|c400u),noise=30,seed=3";
  const auto run = [&](int averages) {
    SweepSettings settings;
    settings.fast = true;
    settings.averages = averages;
    auto sweep = std::make_unique<FastSweep>(settings, JigContext(MeasureMode::RxLow, 1000));
    const double seconds = static_cast<double>(RunSweep(*sweep, keys)) / testing::kRate;
    EXPECT_TRUE(sweep->done());
    // The skip and the seconds averaged, to the block.
    const double expected = static_cast<double>(FastSweep::kSkipFrames) / testing::kRate + averages;
    EXPECT_NEAR(seconds, expected, 4096.0 / testing::kRate) << averages;
    return sweep;
  };
  const auto one = run(1);
  const auto sixteen = run(16);
  int noisy = 0;
  double ratio = 0;
  for (std::size_t i = 0; i < one->points().size(); ++i) {
    const SweepPoint& p = one->points()[i];
    const SweepPoint& q = sixteen->points()[i];
    SCOPED_TRACE(p.frequency);
    ASSERT_TRUE(p.measured && q.measured);
    if (p.issue == SweepIssue::kNoisy) {
      ++noisy;
      EXPECT_EQ(p.better_mode, MeasureMode::CxHigh);  // through 10 Ohm
    }
    ratio += q.sigma / p.sigma / static_cast<double>(one->points().size());
    const std::complex<double> z = meters::JigComponentImpedance(keys, p.frequency);
    EXPECT_LE(std::abs(std::complex(q.resistance, q.reactance) - z), 4 * q.sigma);
  }
  EXPECT_GT(noisy, 10);
  EXPECT_NEAR(ratio, 0.25, 0.05);  // 1 / sqrt(16)
}

// The network key: its impedance as written, with | before +, and its errors.
TEST(JigNetworkTest, TheKeyReadsANetworkAndNamesWhereItGoesWrong) {
  const double f = 1234;
  const std::complex<double> s(0, 2 * kPi * f);
  const auto par = [](std::complex<double> a, std::complex<double> b) { return a * b / (a + b); };
  const std::complex<double> speaker =
      6.2 + s * 0.4e-3 + par(par(40.0, s * 20e-3), 1.0 / (s * 400e-6));
  EXPECT_LT(
      std::abs(meters::JigComponentImpedance("net=r6.2+l0.4m+(r40|l20m|c400u)", f) / speaker - 1.0),
      1e-12);
  EXPECT_LT(std::abs(meters::JigComponentImpedance("net=r2+l1m|c100n", f) /
                         (2.0 + par(s * 1e-3, 1.0 / (s * 100e-9))) -
                     1.0),
            1e-12);
  // Beside r, l and c, in series, and the jig's divider through it.
  const std::string keys = "r=5,net=(r20+l1m)|c100n,cpar=10p";
  const std::complex<double> z =
      par(5.0 + par(20.0 + s * 1e-3, 1.0 / (s * 100e-9)), 1.0 / (s * 10e-12));
  EXPECT_LT(std::abs(meters::JigComponentImpedance(keys, f) / z - 1.0), 1e-12);
  const double shunt = 1000.0 * 47000 / 48000;
  EXPECT_LT(std::abs(meters::JigAnalyticResponse(keys, f).right - shunt / (z + shunt)), 1e-12);
  EXPECT_EQ(meters::CardIdentity("sim:card=typical,net=r1+c1u,noise=2"), "sim:card=typical");

  const struct {
    const char* net;
    const char* error;
  } errors[] = {
      {"",
       "sim: net is empty; it takes elements such as r6.2, l0.4m and c400u joined by + "
       "(series) and | (parallel), with parentheses"},
      {"x10", "sim: net 'x10': at character 1, 'x' is not r, l, c or ("},
      {"r10+", "sim: net 'r10+': at character 5, the network ends where r, l, c or ( should come"},
      {"r+l1m", "sim: net 'r+l1m': at character 2, 'r' needs a value, as in r6.2, l0.4m or c400u"},
      {"r4.7q",
       "sim: net 'r4.7q': at character 5, 'q' is not a suffix; the suffixes are p n u m "
       "k M (case matters)"},
      {"r1..2", "sim: net 'r1..2': at character 2, '1..2' is not a number"},
      {"(r1|c1u", "sim: net '(r1|c1u': at character 8, the ( at character 1 is not closed"},
      {"r1)", "sim: net 'r1)': at character 3, ')' closes no '('"},
      {"r1*l1m",
       "sim: net 'r1*l1m': at character 3, '*' does not belong here; + joins in series, "
       "| in parallel"},
      {"r1+c0", "sim: net 'r1+c0': at character 4, c0 is out of range; c takes above 0 to 1"},
      {"l2k", "sim: net 'l2k': at character 1, l2k is out of range; l takes 0 to 1k"},
      {"((((((((((r1))))))))))", "at character 9, parentheses nest deeper than 8"},
      // A control byte typed into a device name is shown escaped, never sent to the terminal.
      {"r1\x1b[2J", "sim: net 'r1\\x1b[2J': at character 3, '\\x1b' does not belong here"},
  };
  for (const auto& e : errors) {
    SCOPED_TRACE(e.net);
    try {
      meters::ParseSimSettings(std::string("net=") + e.net);
      ADD_FAILURE() << "accepted";
    } catch (const meters::AppError& error) {
      EXPECT_NE(std::string(error.what()).find(e.error), std::string::npos) << error.what();
    }
  }
  EXPECT_NO_THROW(meters::ParseSimSettings("net=r1e3+c1e-6+l0|r0"));
}

// An element's value is read as every typed value is: 4k7 as --load-ohms takes it, and the
// key r= alike.
TEST(JigNetworkTest, ElementValuesReadAsEveryTypedValue) {
  const double f = 1000;
  const std::complex<double> s(0, 2 * kPi * f);
  const struct {
    const char* net;
    std::complex<double> z;
  } cases[] = {
      {"r4k7", 4700},
      {"r4.7k", 4700},
      {"r4700", 4700},
      {"r1M5", 1.5e6},
      {"r1e3", 1000},
      {"l2m2", s * 2.2e-3},
      {"c100n", 1.0 / (s * 100e-9)},
      {"c2u2", 1.0 / (s * 2.2e-6)},
      {"r4k7+l1m5", 4700.0 + s * 1.5e-3},
  };
  for (const auto& c : cases) {
    EXPECT_LT(std::abs(meters::JigComponentImpedance(std::string("net=") + c.net, f) / c.z - 1.0),
              1e-12)
        << c.net;
  }
  EXPECT_EQ(meters::JigComponentImpedance("r=4k7", f), meters::JigComponentImpedance("r=4700", f));
  EXPECT_DOUBLE_EQ(*meters::ParseOhms("4k7"), 4700);
}

// A refused network is quoted around its fault, not whole, and a letter of any alphabet whole.
TEST(JigNetworkTest, ARefusedTextIsQuotedAroundItsFaultWithItsLettersWhole) {
  const auto refusal = [](const std::string& net) -> std::string {
    try {
      meters::ParseSimSettings("net=" + net);
    } catch (const meters::AppError& error) {
      return error.what();
    }
    return "accepted";
  };
  EXPECT_EQ(refusal("r1+ж2"), "sim: net 'r1+ж2': at character 4, 'ж' is not r, l, c or (");
  EXPECT_EQ(refusal("r1ж"),
            "sim: net 'r1ж': at character 3, 'ж' does not belong here; + joins "
            "in series, | in parallel");
  // 20 KB on one line: the message holds the 60 characters around the fault and where it is.
  const std::string wire = "r0." + std::string(10000, '0') + "1";  // 10 KB of a tiny resistor
  const std::string net = wire + "+x5+" + wire;
  const std::size_t fault = wire.size() + 1;
  const std::string text = refusal(net);
  EXPECT_EQ(text, "sim: net '…" + net.substr(fault - 30, 60) + "…': at character " +
                      std::to_string(fault + 1) + ", 'x' is not r, l, c or (");
  EXPECT_LT(text.size(), 200u);
  // A long number is cut too.
  EXPECT_LT(refusal("r" + std::string(5000, '1') + "..1").size(), 200u);
}

}  // namespace
}  // namespace ommix
