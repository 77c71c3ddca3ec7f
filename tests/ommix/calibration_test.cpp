// The calibration across frequency: the open/short/load correction undoes any linear network
// exactly, the grid's interpolation stays within what it claims, the file reads back what was
// written and refuses what no calibration writes, a recording of stepped tones gives the terms
// the live multitone gives, and leads in the wrong state are refused.
#include "ommix/core/calibration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <numbers>
#include <random>

#include "common/data_file.h"
#include "common/error.h"
#include "ommix/core/calibration_run.h"
#include "ommix/core/error_network.h"
#include "tests/ommix/jig_helpers.h"
#include "tests/support/files.h"

namespace ommix {
namespace {

using Complex = std::complex<double>;
constexpr double kPi = std::numbers::pi;
constexpr int kRate = testing::kRate;
constexpr int kBlock = testing::kBlock;

// A card's network in the clamps' terms: V2 / V1 for an impedance z at f Hz, with channels of
// their own, an input capacitance in the shunt, a stray across the clamps and crosstalk.
Complex CardRatio(Complex z, double f) {
  // f must be above 0: at 0 Hz the coupling terms divide by zero and t1, the final divisor,
  // vanishes.
  const double w = 2 * kPi * f;
  const Complex stray(0, w * 3e-12);
  // An open standard is passed as an infinite real part and needs its own branch, since infinity
  // in the parallel formula would give NaN. What remains across open clamps is the stray alone. A
  // short, z = 0, gives zx = 0, so the divider below becomes exactly 1.
  const Complex zx = std::isinf(z.real()) ? 1.0 / stray : z / (1.0 + stray * z);
  // The input resistance and its capacitance lie in parallel, and the 1.05 uF coupling capacitor
  // is in series with both. This loads the 1000 ohm reference, so the effective shunt varies with
  // frequency and is never the nominal value.
  const Complex input =
      1.0 / (1.0 / 22.7e3 + Complex(0, w * 170e-12)) + 1.0 / Complex(0, w * 1.05e-6);
  const Complex shunt = 1.0 / (1.0 / 1000.0 + 1.0 / input);
  // The second factor is a high-pass with its corner near 7.2 Hz, 1 / (2 pi * 0.022), which is why
  // the ratio bends most at the low end of the grid.
  const Complex t1 = 1.0 / (1.0 + Complex(0, f / 80e3)) * (1.0 - 1.0 / Complex(1, w * 22e-3));
  // The delay only turns the phase: 5 us at 10 kHz is -0.314 rad, about -18 degrees.
  const Complex t2 = 1.03 / (1.0 + Complex(0, f / 76e3)) * std::polar(1.0, -w * 5e-6);
  // For a fixed f this is (a z + b) / (c z + d), which has three free complex constants. That is
  // why three standards are enough to undo it exactly. Crosstalk adds 3e-5 to the ratio whatever z
  // is, so even an ideal open would not read 0.
  return (shunt / (zx + shunt) * t2 + 3e-5 * t1) / t1;
}

// Samples the model without adding noise: `variance` is only what the points claim about
// themselves. Card, rate, time and load fields keep their defaults, so callers set those after
// assigning the curve.
StandardCurve Curve(const std::vector<double>& frequencies, Complex z, double variance = 0) {
  StandardCurve c;
  for (const double f : frequencies) c.points.push_back({f, CardRatio(z, f), variance});
  return c;
}

TEST(ErrorNetwork, OpenShortAndLoadUndoAnyLinearNetworkExactly) {
  const std::vector<double> grid = {100, 1000, 10000};
  FrequencyCalibration c;
  const double load = 1000;
  c.Curve(ReferenceSlot::kOneKilohm, Standard::kOpen) = Curve(grid, {INFINITY, 0});
  c.Curve(ReferenceSlot::kOneKilohm, Standard::kShort) = Curve(grid, 0);
  c.Curve(ReferenceSlot::kOneKilohm, Standard::kLoad) = Curve(grid, load);
  c.Curve(ReferenceSlot::kOneKilohm, Standard::kLoad).load_ohms = load;
  for (const double f : grid) {
    const ErrorTerms t = TermsAt(c, {}, ReferenceSlot::kOneKilohm, f, 979, {}, 0);
    EXPECT_EQ(t.notes, 0u);
    for (const Complex z : {Complex(10, 0), Complex(4700, -3), Complex(2, -1e5), Complex(5, 60)}) {
      Complex zx;
      double noise = 0, rest = 0, scale = 0;
      ASSERT_TRUE(CorrectImpedance(t, CardRatio(z, f), 1e-14, zx, noise, rest, scale));
      EXPECT_LT(std::abs(zx - z), 1e-8 * std::abs(z)) << z << " at " << f;
      EXPECT_GT(noise, 0);
      EXPECT_EQ(rest, 0);
      EXPECT_EQ(scale, 0);
    }
  }
  // Without a load the typed shunt sets the scale: the ideal card reads Zs (V1 / V2 - 1), as
  // good as the shunt's tolerance, which is kept apart from what each part has on its own.
  const ErrorTerms ideal = TermsAt({}, {}, ReferenceSlot::kOneKilohm, 1000, 979, {}, 0);
  EXPECT_EQ(ideal.notes, unsigned{kUncalibrated});
  Complex zx;
  double noise = 0, rest = 0, scale = 0;
  ASSERT_TRUE(CorrectImpedance(ideal, 979.0 / (4700.0 + 979.0), 0, zx, noise, rest, scale));
  EXPECT_NEAR(zx.real(), 4700, 1e-9);
  EXPECT_EQ(rest, 0);
  EXPECT_EQ(scale, kTypedShuntTolerance);
  // The older terms still apply, standard by standard, where no new curve is.
  const Calibration older{1.05, 2e-6, 0, 0};
  const ErrorTerms mixed = TermsAt(c, older, ReferenceSlot::kNone, 1000, 47e3, {}, 0);
  EXPECT_LT(std::abs(mixed.short_ - 1.05 * std::polar(1.0, -2 * kPi * 1000 * 2e-6)), 1e-15);
  EXPECT_FALSE(mixed.has_load);
  // A file whose standards read alike (by hand, or from an older version) gives no reading,
  // and the note says why.
  for (const Standard twin : {Standard::kOpen, Standard::kLoad}) {
    FrequencyCalibration alike = c;
    alike.Curve(ReferenceSlot::kOneKilohm, twin).points =
        c.Curve(ReferenceSlot::kOneKilohm, Standard::kShort).points;
    const ErrorTerms t = TermsAt(alike, {}, ReferenceSlot::kOneKilohm, 1000, 979, {}, 0);
    EXPECT_NE(t.notes & kDegenerate, 0u) << StandardName(twin);
    EXPECT_FALSE(CorrectImpedance(t, CardRatio(4700, 1000), 1e-14, zx, noise, rest, scale));
  }
  EXPECT_EQ(TermsAt(c, {}, ReferenceSlot::kOneKilohm, 1000, 979, {}, 0).notes & kDegenerate, 0u);
}

TEST(ErrorNetwork, TheGridsInterpolationStaysWithinWhatItClaims) {
  const std::vector<std::int32_t> grid = CalibrationGrid({30, 200});
  ASSERT_EQ(grid.front(), 20);
  ASSERT_EQ(grid.back(), 20480);
  std::vector<double> frequencies(grid.begin(), grid.end());
  const StandardCurve curve = Curve(frequencies, 0, 1e-14);
  std::mt19937 random(7);
  std::uniform_real_distribution<double> octaves(0, std::log2(20000.0 / 20));
  for (int k = 0; k < 200; ++k) {
    const double f = 20 * std::exp2(octaves(random));
    Complex v;
    double variance = 0;
    ASSERT_TRUE(curve.At(f, v, variance)) << f;
    const double error = std::abs(v - CardRatio(0, f));
    // A few parts per million where the coupling's corner is near (20 Hz), far below the
    // targets, and within what the estimate says (three of its deviations).
    EXPECT_LT(error, 2e-5) << f;
    EXPECT_LT(error, 3 * std::sqrt(variance) + 1e-9) << f;
  }
  // A sparse curve says more, and a frequency beyond its ends is told.
  const StandardCurve sparse = Curve({100, 1000, 10000}, 0);
  Complex v;
  double variance = 0;
  EXPECT_TRUE(sparse.At(300, v, variance));
  EXPECT_GT(std::sqrt(variance), std::abs(v - CardRatio(0, 300)));
  EXPECT_FALSE(sparse.At(30, v, variance));
  FrequencyCalibration c;
  c.Curve(ReferenceSlot::kTenOhm, Standard::kShort) = sparse;
  c.Curve(ReferenceSlot::kTenOhm, Standard::kShort).card = "Карта A";
  c.Curve(ReferenceSlot::kTenOhm, Standard::kShort).rate = 44100;
  EXPECT_EQ(TermsAt(c, {}, ReferenceSlot::kTenOhm, 30, 10, "Карта B", 48000).notes,
            unsigned{kOutsideSpan | kOtherCard | kOtherRate | kNoLoad});
  // A short without a load: the typed shunt's tolerance stands in for the load's scale.
  const ErrorTerms same = TermsAt(c, {}, ReferenceSlot::kTenOhm, 1000, 10, "Карта A", 44100);
  EXPECT_EQ(same.notes, unsigned{kNoLoad});
  EXPECT_EQ(same.shunt_tolerance, kTypedShuntTolerance);
  // No standard at all: the typed shunt sets the scale too, and that is told.
  EXPECT_EQ(TermsAt({}, {}, ReferenceSlot::kTenOhm, 1000, 10, "Карта A", 44100).notes,
            unsigned{kUncalibrated});
  // A simulated card is the same card whatever is in its clamps.
  EXPECT_EQ(meters::CardIdentity("sim:card=typical,r=4.7k,ref=0,noise=2,seed=3,rin2=20k"),
            "sim:card=typical,rin2=20k");
  EXPECT_EQ(meters::CardIdentity("USB Audio, r=4.7k"), "USB Audio, r=4.7k");
  EXPECT_EQ(CalibrationNoteText(kOtherCard | kOutsideSpan),
            "калибровка сделана на другой звуковой карте; частота вне калиброванного диапазона");
}

class CalibrationFileTest : public ::testing::Test {
 protected:
  meters::testing::WorkDir dir_{"ommix_calibration_file"};
};

TEST_F(CalibrationFileTest, ReadsBackWhatWasWrittenAndRefusesWhatNoCalibrationWrites) {
  FrequencyCalibration c;
  StandardCurve& load = c.Curve(ReferenceSlot::kNone, Standard::kLoad);
  load = Curve({20, 1000.5, 20480}, 100e3, 1.234567890123e-13);
  load.load_ohms = 99876.5;
  load.load_tolerance = 0.001;
  load.time = "2026-12-17T01:02:03+01:00";
  load.card = "Встроенное аудио: HDA Intel PCH";
  load.rate = 48000;
  c.Curve(ReferenceSlot::kOneKilohm, Standard::kShort) = Curve({200}, 0);
  meters::WriteDataFile(kFrequencyCalibrationFile, FrequencyCalibrationLines(c));
  EXPECT_TRUE(IsFrequencyCalibration(kFrequencyCalibrationFile));
  EXPECT_EQ(ReadFrequencyCalibration(kFrequencyCalibrationFile), c);
  EXPECT_TRUE(ReadFrequencyCalibration("missing.dat").empty());

  const std::string head = "ommix frequency calibration 1\r\ncurve 1k short\r\ntime \r\ncard \r\n";
  struct Case {
    const char* content;
    const char* told;
  };
  const Case cases[] = {
      {"ommix calibration 7\r\n", "line 1: not a frequency calibration"},
      {"ommix frequency calibration 1\r\ncurve 1k\r\n", "line 2: 'curve SLOT STANDARD' expected"},
      {"ommix frequency calibration 1\r\nspline 1k short\r\n", "line 2: 'curve' expected"},
      {"rate 48000\r\npoints 1\r\n1000 1 0\r\n", "line 7: 'FREQUENCY RE IM VARIANCE' expected"},
      {"rate 48000\r\npoints 2\r\n1000 1 0 0\r\n900 1 0 0\r\n",
       "line 8: frequency 900 does not ascend"},
      {"rate 48000\r\npoints 1\r\n1000 nan 0 0\r\n", "line 7: ratio 'nan' is not a number"},
      {"rate 48000\r\npoints 1\r\n1000 1 0 -1\r\n", "line 7: variance -1 is out of range"},
      {"rate 48000\r\npoints 1\r\n", "line 7: 'FREQUENCY RE IM VARIANCE' expected"},
      {"rate 48000\r\npoints 0\r\n", "line 6: points 0 is out of range"},
  };
  for (const Case& k : cases) {
    const std::string content =
        std::string(k.content).rfind("ommix", 0) == 0 ? k.content : head + k.content;
    meters::testing::WriteFile(kFrequencyCalibrationFile, content);
    try {
      ReadFrequencyCalibration(kFrequencyCalibrationFile);
      ADD_FAILURE() << "read: " << content;
    } catch (const CalibrationRefused& e) {
      EXPECT_EQ(std::string(e.what()), k.told) << content;
      EXPECT_EQ(e.file(), kFrequencyCalibrationFile);
    }
  }
}

// The jig's recording of `played` in blocks.
std::vector<meters::StereoFrame> Record(const std::string& keys,
                                        std::vector<meters::StereoFrame> played) {
  // Rounds up to whole blocks, so one frame over a block becomes two blocks. The callers feed only
  // complete blocks and would otherwise drop the tail of the last tone.
  played.resize((played.size() + kBlock - 1) / kBlock * kBlock);
  return meters::RunJig(keys, kRate, played);
}

std::vector<StandardPoint> Live(const std::string& keys, const std::vector<std::int32_t>& grid) {
  const std::vector<std::int16_t> period = MultitonePeriod(grid, kRate, testing::kAmplitude);
  MultitoneRun run(grid, kRate, MultitoneRun::kWindows, kRate / 2);
  std::vector<meters::StereoFrame> played(static_cast<std::size_t>(kRate / 2 + 7 * kRate));
  // The period is repeated end to end on the left channel; the right one stays 0 in what is
  // played.
  for (std::size_t i = 0; i < played.size(); ++i) played[i] = {period[i % period.size()], 0};
  const auto recorded = Record(keys, played);
  for (std::size_t b = 0; b + kBlock <= recorded.size() && !run.done(); b += kBlock) {
    run.Add(meters::SampleBlock(recorded.data() + b, kBlock));
  }
  // The loop also ends when the recording runs out, so this tells whether the 7.5 seconds played
  // were enough.
  EXPECT_TRUE(run.done());
  return run.Points();
}

TEST(CalibrationRuns, StepsOfAnyOrderAndLengthGiveTheTermsOfTheLiveMultitone) {
  const std::string keys = "gain2=1.03,delay2=7u,cpar=3p,ref=1000,noise=2";
  const std::vector<std::int32_t> grid = CalibrationGrid({});
  const std::vector<StandardPoint> live = Live(keys, grid);
  ASSERT_EQ(live.size(), grid.size());
  // A few of the grid's tones, shuffled, each of its own length and starting anywhere in a
  // block, with a stretch of silence among them.
  std::vector<std::int32_t> tones = {20,   57,   101,      200,   640,  1000,
                                     2032, 5120, 9000 - 2, 16255, 20480};
  std::mt19937 random(11);
  std::shuffle(tones.begin(), tones.end(), random);
  std::uniform_int_distribution<int> length(8 * kBlock, 15 * kBlock);
  std::vector<meters::StereoFrame> played;
  for (std::size_t k = 0; k < tones.size(); ++k) {
    const int frames = length(random);
    for (int n = 0; n < frames; ++n) {
      // n restarts with each tone and the phase shifts by 0.3 rad per tone, so tones meet with
      // jumps and the result cannot depend on a common starting phase.
      const double s = std::sin(2 * kPi * tones[k] * n / kRate + 0.3 * static_cast<double>(k));
      played.push_back({static_cast<std::int16_t>(std::lrint(testing::kAmplitude * s)), 0});
    }
    if (k == 4) played.resize(played.size() + 3 * kBlock, {0, 0});
  }
  const auto recorded = Record(keys, played);
  RecordingRun run(kRate);
  for (std::size_t b = 0; b + kBlock <= recorded.size(); b += kBlock) {
    run.Add(meters::SampleBlock(recorded.data() + b, kBlock));
  }
  // Must follow the last block and precede Points: no further tone arrives to mark where the last
  // one stops.
  run.End();
  const std::vector<StandardPoint> found = run.Points();
  std::string list;
  for (const StandardPoint& p : found) list += " " + std::to_string(p.frequency);
  ASSERT_EQ(found.size(), tones.size()) << list;
  // The tones were played shuffled but the points are expected in ascending frequency, so the list
  // is sorted before comparing index by index.
  std::sort(tones.begin(), tones.end());
  for (std::size_t k = 0; k < tones.size(); ++k) {
    EXPECT_NEAR(found[k].frequency, tones[k], 0.02);
    const auto same = std::find_if(live.begin(), live.end(),
                                   [&](const StandardPoint& p) { return p.frequency == tones[k]; });
    StandardCurve curve;
    curve.points = live;
    Complex expected;
    double variance = 0;
    ASSERT_TRUE(curve.At(found[k].frequency, expected, variance));
    // A tone that the live run measured takes that point's own variance. For the others the
    // variance from At stays, as their expected value is interpolated.
    if (same != live.end()) variance = same->variance;
    // Both sides carry independent noise, so their variances add: 9e-12 and 16e-12 give a sigma of
    // 5e-6 and a limit of 2.5e-5 plus the 1e-7 floor.
    const double sigma = std::sqrt(variance + found[k].variance);
    EXPECT_LT(std::abs(found[k].ratio - expected), 5 * sigma + 1e-7)
        << tones[k] << " Hz: " << found[k].ratio << " against " << expected << " (sigma " << sigma
        << ")";
  }
}

// Each standard is checked for what it claims to be: a resistor left in for the short, a
// component across the open, a load off its value or apart, standards that read alike, and a
// calibration whose shunt no reference makes are refused with what was wrong.
TEST(CalibrationRuns, StandardsInTheWrongStateAreRefused) {
  const std::vector<std::int32_t> grid = {100, 1000, 10000};
  const auto points = [&](const std::string& keys) {
    MultitoneRun run(grid, kRate, 2, kRate / 4);
    const std::vector<std::int16_t> period = MultitonePeriod(grid, kRate, testing::kAmplitude);
    std::vector<meters::StereoFrame> played(static_cast<std::size_t>(3 * kRate));
    for (std::size_t i = 0; i < played.size(); ++i) played[i] = {period[i % period.size()], 0};
    const auto recorded = Record(keys, played);
    for (std::size_t b = 0; b + kBlock <= recorded.size() && !run.done(); b += kBlock) {
      run.Add(meters::SampleBlock(recorded.data() + b, kBlock));
    }
    return run.Points();
  };
  // A run that gives the points measured before.
  class Given : public StandardRun {
   public:
    explicit Given(std::vector<StandardPoint> points) : points_(std::move(points)) {}
    void Add(meters::SampleBlock) override {}
    bool done() const override { return true; }
    double progress() const override { return 1; }
    std::vector<StandardPoint> Points() const override { return points_; }

   private:
    std::vector<StandardPoint> points_;
  };
  const auto step = [&](Standard standard, std::vector<StandardPoint> measured,
                        const FrequencyCalibration& before, double load = 0,
                        ReferenceSlot slot = ReferenceSlot::kOneKilohm, double shunt = 979) {
    return CalibrationStep(standard, slot, std::make_unique<Given>(std::move(measured)), shunt, "",
                           kRate, load, 0.001)
        .Result(before, {});
  };
  // The standards of the 1 kOhm reference on a card whose right input is 3 % strong.
  const std::string card = "gain2=1.03,delay2=7u,noise=2";
  const auto open = points("c=1e-18,cpar=3p," + card);
  const auto short_ = points("r=0," + card);
  FrequencyCalibration good = step(Standard::kOpen, open, {});
  good = step(Standard::kShort, short_, good);
  EXPECT_NO_THROW(step(Standard::kLoad, points("r=1000," + card), good, 1000));
  // A right input 12 % weak is the card's mismatch, not a resistor in the clamps; leads of
  // 0.1 Ohm are a short through the 10 Ohm reference; a load 3 % off without the
  // reference's own open and short passes the wider window.
  EXPECT_NO_THROW(
      step(Standard::kShort, points("r=0.1,ref=10," + card), {}, 0, ReferenceSlot::kTenOhm, 10));
  EXPECT_NO_THROW(step(Standard::kLoad, points("r=1030," + card), {}, 1000));

  // Open, short and load that read alike, as one recording given for all three would.
  FrequencyCalibration alike;
  alike.Curve(ReferenceSlot::kOneKilohm, Standard::kOpen).points = short_;
  alike.Curve(ReferenceSlot::kOneKilohm, Standard::kShort).points = short_;
  const struct {
    Standard standard;
    std::string keys;
    double load;
    const FrequencyCalibration* before;
    const char* told;
  } wrong[] = {
      {Standard::kShort, "c=1e-18," + card, 0, &good, "join the leads"},
      {Standard::kShort, "r=4.7k," + card, 0, &good,
       "Short calibration: the clamps hold about 4.53 kOhm at 1000 Hz, not a short"},
      {Standard::kShort, "r=4.7k," + card, 0, &good,
       "Калибровка «Замкнуто»: в зажимах не перемычка: около 4.53 кОм на 1000 Гц"},
      {Standard::kOpen, "r=0," + card, 0, &good, "part the leads"},
      {Standard::kOpen, "r=47k," + card, 0, &good,
       "Open calibration: the clamps hold about 47.0 kOhm at 100 Hz"},
      {Standard::kLoad, "r=1200," + card, 1000, &good,
       "Load calibration: the clamps hold about 1.20 kOhm at 1000 Hz, not the 1.000 kOhm given"},
      {Standard::kLoad, "r=1900," + card, 1000, nullptr, "not the 1.000 kOhm given"},
      {Standard::kLoad, "c=1e-18,cpar=3p," + card, 1000, &good,
       "the load and the open read alike at 1000 Hz"},
      {Standard::kLoad, "r=0," + card, 1000, &good, "the load and the short read alike"},
      // A wirewound load: its value near 1 kHz, but at 10 kHz its 3 mH turn the shunt that the
      // standards imply away from any a reference makes.
      {Standard::kLoad, "l=3m,rl=1000," + card, 1000, &good,
       "Load calibration: the open, short and load imply a shunt of"},
      {Standard::kLoad, "r=1000," + card, 1000, &alike,
       "Load calibration: the open and the short read alike at 1000 Hz, and no reading can be "
       "told from them"},
      {Standard::kShort, "r=0," + card, 0, &alike, "the short and the open read alike"},
      {Standard::kShort, "r=0,gain2=2.5,noise=2", 0, &good, "an input clipped"},
  };
  const FrequencyCalibration none;
  for (const auto& w : wrong) {
    try {
      step(w.standard, points(w.keys), w.before != nullptr ? *w.before : none, w.load);
      ADD_FAILURE() << w.keys;
    } catch (const meters::AppError& e) {
      const std::string text = std::string(e.what()) + " | " + e.window_text();
      EXPECT_NE(text.find(w.told), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace ommix
