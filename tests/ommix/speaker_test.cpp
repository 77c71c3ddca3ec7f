// The loudspeaker's model fitted to the whole impedance curve, with and without a lossy voice
// coil inductance, on points made from the jig's network with noise of a known sigma and on
// stepped sweeps of the jig; Vas by an added mass and by a closed box against what the
// network's elements imply; and a sweep's CSV log read back.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>

#include "common/audio/sim_devices.h"
#include "common/csv_log.h"
#include "common/error.h"
#include "ommix/core/calibration_run.h"
#include "ommix/core/log_row.h"
#include "ommix/core/speaker_model.h"
#include "ommix/core/speaker_vas.h"
#include "ommix/core/sweep_csv.h"
#include "tests/ommix/sweep_rig.h"

namespace ommix {
namespace {

constexpr double kPi = std::numbers::pi;

// A loudspeaker as the jig's network: Re + Le (+ L2 | R2) + (Res | Lces | Cmes).
struct Speaker {
  double re = 6.2, le = 0.4e-3, res = 40, lces = 20e-3, cmes = 400e-6;
  double l2 = 0, r2 = 0;  // the lossy part of the coil's inductance, none when 0
  std::string Keys() const {
    char text[200];
    if (l2 > 0) {
      std::snprintf(text, sizeof text, "net=r%.9g+l%.9g+(l%.9g|r%.9g)+(r%.9g|l%.9g|c%.9g)", re, le,
                    l2, r2, res, lces, cmes);
    } else {
      std::snprintf(text, sizeof text, "net=r%.9g+l%.9g+(r%.9g|l%.9g|c%.9g)", re, le, res, lces,
                    cmes);
    }
    return text;
  }
  double fs() const { return 1 / (2 * kPi * std::sqrt(lces * cmes)); }
  double qms() const { return 2 * kPi * fs() * res * cmes; }
  double qes() const { return 2 * kPi * fs() * re * cmes; }
  double qts() const { return qms() * qes() / (qms() + qes()); }
};

// Points of the network in log f from `from` to `to`, each part off by a normal deviate of
// `relative` |Z|, which is its sigma.
std::vector<SweepPoint> Synthetic(const Speaker& s, unsigned seed, double relative = 5e-4,
                                  int count = 80, double from = 15, double to = 2000) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal;
  std::vector<SweepPoint> points;
  for (int i = 0; i < count; ++i) {
    SweepPoint p;
    p.frequency = from * std::pow(to / from, static_cast<double>(i) / (count - 1));
    const std::complex<double> z = meters::JigComponentImpedance(s.Keys(), p.frequency);
    p.sigma = relative * std::abs(z);
    p.resistance = z.real() + p.sigma * normal(random);
    p.reactance = z.imag() + p.sigma * normal(random);
    p.magnitude = std::hypot(p.resistance, p.reactance);
    p.phase = std::atan2(p.reactance, p.resistance) * 180 / kPi;
    p.measured = p.usable = true;
    p.issue = SweepIssue::kNone;
    points.push_back(p);
  }
  return points;
}

// Each of the model's main parameters within `sigmas` of its sigma of the truth, and within
// 0.5 % (Le 5 %).
void ExpectTrue(const SpeakerModel& m, const Speaker& s, double sigmas = 3) {
  ASSERT_TRUE(m.located) << m.reason;
  const struct {
    const char* name;
    Estimate found;
    double truth, tolerance;
  } checks[] = {{"Re", m.re, s.re, 0.005},      {"Le", m.le, s.le, 0.05},
                {"fs", m.fs, s.fs(), 0.005},    {"Qms", m.qms, s.qms(), 0.005},
                {"Qes", m.qes, s.qes(), 0.005}, {"Qts", m.qts, s.qts(), 0.005}};
  for (const auto& c : checks) {
    EXPECT_NEAR(c.found.value, c.truth, sigmas * c.found.sigma) << c.name;
    EXPECT_NEAR(c.found.value / c.truth, 1, c.tolerance) << c.name;
    EXPECT_GT(c.found.sigma, 0) << c.name;
  }
}

TEST(SpeakerModelTest, FitsTheWholeCurveWithAndWithoutALossyInductance) {
  const Speaker plain;
  const SpeakerModel m = FitSpeakerModel(Synthetic(plain, 1));
  ExpectTrue(m, plain);
  EXPECT_FALSE(m.lossy);
  ASSERT_TRUE(m.three_point);
  EXPECT_NEAR(m.zmax.value, 46.2004, 3 * m.zmax.sigma + 1e-3);
  EXPECT_NEAR(m.r0.value, (plain.re + plain.res) / plain.re, 3 * m.r0.sigma);
  EXPECT_LT(m.f1.value, m.fs.value);
  EXPECT_GT(m.f2.value, m.fs.value);
  EXPECT_NEAR(m.chi2 / m.dof, 1, 0.3);

  Speaker lossy;
  lossy.le = 0.3e-3;
  lossy.l2 = 0.3e-3;
  lossy.r2 = 4;
  const SpeakerModel l = FitSpeakerModel(Synthetic(lossy, 2));
  ExpectTrue(l, lossy);
  EXPECT_TRUE(l.lossy);
  EXPECT_NEAR(l.l2.value, lossy.l2, 3 * l.l2.sigma);
  EXPECT_NEAR(l.r2.value, lossy.r2, 3 * l.r2.sigma);
  // Without the lossy part the model misses the curve: chi-square far above its dof.
  const SpeakerModel forced = FitSpeakerModel(Synthetic(lossy, 2), LossyInductance::kNever);
  ASSERT_TRUE(forced.located);
  EXPECT_GT(forced.chi2 / forced.dof, 10);

  // The calibration's scale widens what is in ohms and henries, not fs or the Q's.
  std::vector<SweepPoint> scaled = Synthetic(plain, 1);
  for (SweepPoint& p : scaled) p.scale = 0.01;
  const SpeakerModel s = FitSpeakerModel(scaled);
  ASSERT_TRUE(s.located);
  EXPECT_NEAR(s.re.sigma / s.re.value, 0.01, 0.001);
  EXPECT_NEAR(s.zmax.sigma / s.zmax.value, 0.01, 0.001);
  EXPECT_NEAR(s.fs.sigma, m.fs.sigma, 1e-9 * m.fs.value);
  EXPECT_NEAR(s.qts.sigma, m.qts.sigma, 1e-6 * m.qts.value);
}

TEST(SpeakerModelTest, SigmasCoverTheTruthOverNoiseSeeds) {
  const Speaker s;
  int fs = 0, qts = 0;
  constexpr int kSeeds = 50;
  for (unsigned seed = 100; seed < 100 + kSeeds; ++seed) {
    const SpeakerModel m = FitSpeakerModel(Synthetic(s, seed, 1e-3, 40));
    ASSERT_TRUE(m.located) << m.reason;
    fs += std::fabs(m.fs.value - s.fs()) <= 3 * m.fs.sigma;
    qts += std::fabs(m.qts.value - s.qts()) <= 3 * m.qts.sigma;
  }
  EXPECT_GE(fs, kSeeds * 9 / 10);
  EXPECT_GE(qts, kSeeds * 9 / 10);
}

TEST(SpeakerModelTest, NotLocatedWithoutPointsAcrossThePeak) {
  // Half an octave apart: one point or none on each side within f1 to f2.
  const SpeakerModel sparse = FitSpeakerModel(Synthetic(Speaker{}, 3, 5e-4, 12, 20, 2000));
  EXPECT_FALSE(sparse.located);
  EXPECT_TRUE(sparse.reason.find("do not cover the peak") != std::string::npos ||
              sparse.reason.find("peak is not located") != std::string::npos)
      << sparse.reason;
  // A coil's self-resonance has no f1 and f2 in the sweep.
  std::vector<SweepPoint> coil = Synthetic(Speaker{}, 4);
  for (SweepPoint& p : coil) {
    const std::complex<double> z =
        meters::JigComponentImpedance("net=(r20+l1m)|c100n", p.frequency);
    p.resistance = z.real();
    p.reactance = z.imag();
    p.magnitude = std::abs(z);
    p.sigma = 1e-4 * std::abs(z);
  }
  const SpeakerModel none = FitSpeakerModel(coil);
  EXPECT_FALSE(none.located);
  EXPECT_FALSE(none.reason.empty());
}

// The jig's loudspeaker with a force factor and cone: what an added mass or a box does to
// its network, and the Vas and mechanical values those imply.
struct Mechanics {
  double bl = 7;                    // T m
  double sd = kPi * 0.065 * 0.065;  // m^2, a cone of 13 cm
  double mms(const Speaker& s) const { return s.cmes * bl * bl; }
  double cms(const Speaker& s) const { return s.lces / (bl * bl); }
  double vas(const Speaker& s) const {
    return kAirDensity * kSpeedOfSound * kSpeedOfSound * sd * sd * cms(s);
  }
  Speaker WithMass(Speaker s, double dm) const {
    s.cmes = (mms(s) + dm) / (bl * bl);
    return s;
  }
  Speaker InBox(Speaker s, double vb) const {
    s.lces = s.lces * vb / (vb + vas(s));
    return s;
  }
};

void ExpectVas(const SpeakerVas& v, const Speaker& s, const Mechanics& k, double sigmas = 3) {
  ASSERT_TRUE(v.located) << v.reason;
  const double mms = k.mms(s), cms = k.cms(s), vas = k.vas(s);
  const double eta0 =
      4 * kPi * kPi / std::pow(kSpeedOfSound, 3) * std::pow(s.fs(), 3) * vas / s.qes();
  const struct {
    const char* name;
    Estimate found;
    double truth;
  } checks[] = {{"Vas", v.vas, vas}, {"Mms", v.mms, mms},
                {"Cms", v.cms, cms}, {"Rms", v.rms, k.bl * k.bl / s.res},
                {"Bl", v.bl, k.bl},  {"eta0", v.eta0, eta0}};
  for (const auto& c : checks) {
    EXPECT_NEAR(c.found.value / c.truth, 1, 0.02) << c.name;
    EXPECT_NEAR(c.found.value, c.truth, sigmas * c.found.sigma) << c.name;
  }
  EXPECT_NEAR(v.sensitivity.value, SensitivityOffset() + 10 * std::log10(eta0), 0.1);
}

TEST(SpeakerVasTest, ByAddedMassAndByClosedBoxOnSyntheticPoints) {
  const Speaker s;
  const Mechanics k;
  const SpeakerModel free = FitSpeakerModel(Synthetic(s, 5));
  VasSetup mass;
  mass.mass = 0.010;
  mass.area = k.sd;
  const SpeakerVas by_mass =
      FindVas(free, FitSpeakerModel(Synthetic(k.WithMass(s, 0.010), 6)), mass);
  ExpectVas(by_mass, s, k);
  // The typed tolerances dominate: 1 % of the mass, 5 % of the area (10 % of Vas).
  EXPECT_NEAR(by_mass.vas.sigma / by_mass.vas.value, 0.1, 0.005);
  EXPECT_NEAR(by_mass.mms.sigma / by_mass.mms.value, 0.01, 0.002);

  VasSetup box;
  box.method = VasSetup::Method::kClosedBox;
  box.volume = 0.010;
  box.area = k.sd;
  ExpectVas(FindVas(free, FitSpeakerModel(Synthetic(k.InBox(s, 0.010), 7)), box), s, k);

  // A "mass" that raised the resonance, and a second sweep without a fit.
  const SpeakerVas wrong = FindVas(free, FitSpeakerModel(Synthetic(k.InBox(s, 0.010), 7)), mass);
  EXPECT_FALSE(wrong.located);
  EXPECT_NE(wrong.reason.find("not below"), std::string::npos);
  EXPECT_FALSE(FindVas(free, SpeakerModel{}, box).located);
  // The same loudspeaker again, through other noise: no shift beyond it, no Vas.
  const SpeakerVas same = FindVas(free, FitSpeakerModel(Synthetic(s, 9)), mass);
  EXPECT_FALSE(same.located);
  EXPECT_FALSE(same.reason.empty());
  EXPECT_NEAR(SensitivityOffset(), 112.07, 0.01);
}

// Stepped sweeps from 15 Hz to 2 kHz through `context` on the jig of `card` of the loudspeaker
// free, with 10 g on its cone and in a box of 10 l: the model and both Vas against the truth.
void MeasureOnJig(const SweepContext& context, const std::string& card, const char* label) {
  const Speaker s;
  const Mechanics k;
  const auto measure = [&](const Speaker& network) {
    SteppedSweep sweep(SweepSettings{15, 2000, 61, false}, context);
    testing::RunSweep(sweep, card + network.Keys());
    return FitSpeakerModel(sweep.points());
  };
  const SpeakerModel free = measure(s);
  ExpectTrue(free, s);
  std::printf(
      "%s: Re %.5f +-%.5f, Le %.5f +-%.5f mH, fs %.4f +-%.4f, Qms %.4f +-%.4f, Qes %.5f "
      "+-%.5f, Qts %.5f +-%.5f, chi2/dof %.2f, lossy %d\n",
      label, free.re.value, free.re.sigma, free.le.value * 1e3, free.le.sigma * 1e3, free.fs.value,
      free.fs.sigma, free.qms.value, free.qms.sigma, free.qes.value, free.qes.sigma, free.qts.value,
      free.qts.sigma, free.chi2 / free.dof, free.lossy);
  VasSetup mass;
  mass.mass = 0.010;
  mass.area = k.sd;
  const SpeakerVas v = FindVas(free, measure(k.WithMass(s, 0.010)), mass);
  ExpectVas(v, s, k);
  VasSetup box;
  box.method = VasSetup::Method::kClosedBox;
  box.volume = 0.010;
  box.area = k.sd;
  const SpeakerVas b = FindVas(free, measure(k.InBox(s, 0.010)), box);
  ExpectVas(b, s, k);
  std::printf("%s: Vas %.4f +-%.4f l by the mass, %.4f +-%.4f l by the box (true %.4f)\n", label,
              v.vas.value * 1e3, v.vas.sigma * 1e3, b.vas.value * 1e3, b.vas.sigma * 1e3,
              k.vas(s) * 1e3);
}

TEST(SpeakerVasTest, OnTheJigsSteppedSweeps) {
  MeasureOnJig(testing::JigContext(MeasureMode::RxLow, 1000), "", "jig");
}

// The jig's typical card with a count of noise, calibrated by an open, a short and a load
// through 1 kOhm.
TEST(SpeakerVasTest, OnTheTypicalCardAfterACalibration) {
  const std::string card = "card=typical,noise=1";
  FrequencyCalibration calibration;
  calibration = testing::Calibrate(Standard::kOpen, card + ",c=1e-18", calibration);
  calibration = testing::Calibrate(Standard::kShort, card, calibration);
  calibration = testing::Calibrate(Standard::kLoad, card + ",r=1k", calibration, 1000);
  SweepContext context = testing::JigContext(MeasureMode::RxLow, 1000);
  context.calibration = CalibrationSet::Make(calibration, {});
  MeasureOnJig(context, card + ",", "typical card");
}

TEST(SweepCsvTest, APointLogReadsBackAndBadOnesAreNamed) {
  std::string text = "\xEF\xBB\xBF" + meters::CsvRecord(SweepLogHeader());
  std::vector<SweepPoint> points = Synthetic(Speaker{}, 8);
  for (SweepPoint& p : points) p.scale = 0.001;
  // Listed as they became final: one measured again comes last.
  for (std::size_t i = 1; i < points.size(); ++i) text += meters::CsvRecord(SweepLogRow(points[i]));
  text += meters::CsvRecord(SweepLogRow(points[0]));
  SweepPoint missing;
  missing.frequency = 3000;
  text += meters::CsvRecord(SweepLogRow(missing));
  const std::vector<SweepPoint> read = ParseSweepCsv(text);
  ASSERT_EQ(read.size(), points.size() + 1);
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_NEAR(read[i].resistance, points[i].resistance, 1e-9 * points[i].magnitude);
    EXPECT_NEAR(read[i].sigma, points[i].sigma, 1e-6 * points[i].sigma);
    EXPECT_NEAR(read[i].scale, 0.001, 1e-12);
    EXPECT_TRUE(read[i].usable);
  }
  EXPECT_FALSE(read.back().usable);
  const struct {
    std::string text;
    const char* error;
  } bad[] = {{"a,b\r\n", "not a sweep's CSV log"},
             {meters::CsvRecord(SweepLogHeader()), "no points"},
             {meters::CsvRecord(SweepLogHeader()) + "x" + text.substr(text.find("\n") + 1),
              "line 2: frequency_hz 'x"},
             {meters::CsvRecord(SweepLogHeader()) + "1,2\r\n", "line 2: 2 fields"}};
  for (const auto& b : bad) {
    try {
      ParseSweepCsv(b.text);
      ADD_FAILURE() << b.error;
    } catch (const meters::AppError& e) {
      EXPECT_NE(std::string(e.what()).find(b.error), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace ommix
