// The overlapping Allan deviation against runs of readings whose deviation is known by hand:
// an alternating run, a constant, a linear drift and white noise, and the runs too short for
// any tau; the same runs followed reading by reading, a run relative to its mean, a run that
// starts again, and a day of readings in the same memory as the first.
#include "hertzo/core/allan.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace hertzo {
namespace {

struct AllanCase {
  const char* name;
  int readings;
  double tau0;
  std::function<double(int)> reading;       // y[i]
  std::function<double(double)> deviation;  // expected at m
  double tolerance;                         // relative; absolute where the deviation is 0
  double checked_up_to = 1e9;  // m beyond which too few independent terms remain to check
};

std::ostream& operator<<(std::ostream& out, const AllanCase& c) {
  return out << c.name;
}

class AllanTest : public ::testing::TestWithParam<AllanCase> {};

TEST_P(AllanTest, EachTauGivesTheDeviationOfTheRun) {
  const AllanCase& c = GetParam();
  std::vector<double> y(static_cast<std::size_t>(c.readings));
  for (int i = 0; i < c.readings; ++i) y[static_cast<std::size_t>(i)] = c.reading(i);
  const std::vector<AllanPoint> points = AllanDeviation(y, c.tau0);
  // m = 1, 2, 4, ... while 2 m + 1 readings remain.
  std::size_t expected_points = 0;
  for (long m = 1; 2 * m + 1 <= c.readings; m *= 2) ++expected_points;
  ASSERT_EQ(points.size(), expected_points);
  double m = 1;
  for (const AllanPoint& p : points) {
    EXPECT_DOUBLE_EQ(p.tau, m * c.tau0);
    EXPECT_EQ(p.terms, c.readings - 2 * static_cast<long>(m) + 1) << "m " << m;
    const double expected = c.deviation(m);
    if (m <= c.checked_up_to) {
      const double allowed = expected == 0 ? c.tolerance : c.tolerance * expected;
      EXPECT_NEAR(p.deviation, expected, allowed) << "m " << m;
    }
    m *= 2;
  }
}

// The same runs fed one reading at a time: up to kFullOverlap the very numbers of the whole
// run's estimate; above it, stretches that start every m / kFullOverlap readings, whose
// deviation is the same by hand.
TEST_P(AllanTest, ARunFedReadingByReadingGivesTheSameDeviation) {
  const AllanCase& c = GetParam();
  std::vector<double> y(static_cast<std::size_t>(c.readings));
  AllanRun run(c.tau0);
  for (int i = 0; i < c.readings; ++i) {
    y[static_cast<std::size_t>(i)] = c.reading(i);
    run.Add(c.reading(i));
  }
  const std::vector<AllanPoint> whole = AllanDeviation(y, c.tau0);
  const std::vector<AllanPoint> points = run.Curve();
  ASSERT_EQ(points.size(), whole.size());
  EXPECT_EQ(run.readings(), c.readings);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const long m = 1L << i;
    EXPECT_DOUBLE_EQ(points[i].tau, whole[i].tau);
    if (m <= AllanRun::kFullOverlap) {
      EXPECT_EQ(points[i].deviation, whole[i].deviation) << "m " << m;
      EXPECT_EQ(points[i].terms, whole[i].terms) << "m " << m;
      continue;
    }
    const long stride = m / AllanRun::kFullOverlap;
    EXPECT_EQ(points[i].terms, (c.readings - 2 * m) / stride + 1) << "m " << m;
    const double expected = c.deviation(static_cast<double>(m));
    if (static_cast<double>(m) <= c.checked_up_to) {
      const double allowed = expected == 0 ? c.tolerance : c.tolerance * expected;
      EXPECT_NEAR(points[i].deviation, expected, allowed) << "m " << m;
    }
  }
}

constexpr double kA = 3e-6;
constexpr double kDrift = 2e-9;  // per reading
constexpr double kSigma = 1e-6;

// White frequency noise of kSigma, one fixed run.
double WhiteNoise(int i) {
  static const std::vector<double> run = [] {
    std::mt19937 random(2024);
    std::normal_distribution<double> gauss(0, kSigma);
    std::vector<double> values(100000);
    for (double& v : values) v = 5e-6 + gauss(random);
    return values;
  }();
  return run[static_cast<std::size_t>(i)];
}

INSTANTIATE_TEST_SUITE_P(
    Runs, AllanTest,
    ::testing::Values(
        // Neighbouring readings differ by 2a, so the variance at m = 1 is (2a)^2 / 2; at even
        // m every stretch holds as many +a as -a.
        AllanCase{"alternating", 101, 1, [](int i) { return i % 2 == 0 ? kA : -kA; },
                  [](double m) { return m == 1 ? kA * std::sqrt(2.0) : 0; }, 1e-12},
        AllanCase{"alternating, the shortest run", 3, 1,
                  [](int i) { return i % 2 == 0 ? kA : -kA; },
                  [](double) { return kA * std::sqrt(2.0); }, 1e-12},
        AllanCase{"constant", 10, 1, [](int) { return 0.1; }, [](double) { return 0.0; }, 0},
        // Stretch means m readings apart differ by d m: the variance is (d m)^2 / 2.
        AllanCase{"drift", 1000, 0.25, [](int i) { return 1e-5 + kDrift * i; },
                  [](double m) { return kDrift * m / std::sqrt(2.0); }, 1e-9},
        // Averaging m readings of white noise leaves sigma^2 / m. Up to m = 256 the estimate
        // rests on about 600 degrees of freedom, a scatter of 3 %.
        AllanCase{"white noise", 100000, 1, WhiteNoise,
                  [](double m) { return kSigma / std::sqrt(m); }, 0.1, 256},
        AllanCase{"none from two", 2, 1, [](int) { return 1.0; }, [](double) { return 0.0; }, 0},
        AllanCase{"none from none", 0, 1, [](int) { return 1.0; }, [](double) { return 0.0; }, 0}),
    [](const ::testing::TestParamInfo<AllanCase>& info) {
      std::string name;
      for (const char* c = info.param.name; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c)) != 0) name += *c;
      }
      return name;
    });

// Frequencies in Hz read relative to the run's mean, as the details window plots them: the
// whole run's estimate of f / mean - 1.
TEST(AllanRunTest, TheFractionalCurveIsThatOfTheReadingsOverTheirMean) {
  std::mt19937 random(5);
  std::normal_distribution<double> gauss(0, 2e-3);
  AllanRun run(0.0625);
  std::vector<double> f(3000);
  for (std::size_t i = 0; i < f.size(); ++i) {
    f[i] = 1500 + 1e-6 * static_cast<double>(i) + gauss(random);
    run.Add(f[i]);
  }
  double mean = 0;
  for (const double v : f) mean += v / static_cast<double>(f.size());
  EXPECT_NEAR(run.mean(), mean, 1e-9);
  std::vector<double> y(f.size());
  for (std::size_t i = 0; i < f.size(); ++i) y[i] = f[i] / mean - 1;
  const std::vector<AllanPoint> whole = AllanDeviation(y, 0.0625);
  const std::vector<AllanPoint> points = run.FractionalCurve();
  ASSERT_EQ(points.size(), whole.size());
  for (std::size_t i = 0; (1L << i) <= AllanRun::kFullOverlap; ++i) {
    EXPECT_NEAR(points[i].deviation, whole[i].deviation, 1e-9 * whole[i].deviation) << i;
  }
  // A run about 0 has no fractional deviation.
  AllanRun zero(1);
  for (int i = 0; i < 10; ++i) zero.Add(i % 2 == 0 ? 1.0 : -1.0);
  EXPECT_FALSE(zero.Curve().empty());
  EXPECT_TRUE(zero.FractionalCurve().empty());
}

TEST(AllanRunTest, AGapStartsTheRunAgain) {
  AllanRun run(1);
  EXPECT_EQ(run.ReadingsToFirstPoint(), 3);
  EXPECT_EQ(run.mean(), 0);
  for (int i = 0; i < 100; ++i) run.Add(i % 2 == 0 ? 10.0 : 20.0);
  EXPECT_EQ(run.ReadingsToFirstPoint(), 0);
  // A reading that is no number ends the run; the next starts a new one at another gate.
  run.Add(std::nan(""));
  EXPECT_EQ(run.readings(), 0);
  EXPECT_TRUE(run.Curve().empty());
  run.Restart(10);
  const double after[] = {5, 5, 5};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(run.ReadingsToFirstPoint(), static_cast<long>(3 - i));
    EXPECT_TRUE(run.Curve().empty());
    run.Add(after[i]);
  }
  EXPECT_EQ(run.ReadingsToFirstPoint(), 0);
  const std::vector<AllanPoint> points = run.Curve();
  ASSERT_EQ(points.size(), 1u);
  // Nothing of the first run is left: a constant run does not wander.
  EXPECT_EQ(points[0].tau, 10);
  EXPECT_EQ(points[0].deviation, 0);
  EXPECT_EQ(points[0].terms, 2);
  EXPECT_EQ(run.mean(), 5);
}

// A day at 16 readings a second, fed as fast as it comes: the accumulator holds no more than
// before the first reading, and its curve reaches half a day with the white noise's slope.
TEST(AllanRunTest, ADayOfReadingsTakesNoMoreMemoryThanTheFirst) {
  constexpr long kDay = 86400L * 16;
  constexpr double kNoise = 1e-3;  // Hz on 1000 Hz
  AllanRun run(0.0625);
  const std::size_t capacity = run.capacity();
  std::mt19937 random(11);
  std::normal_distribution<double> gauss(0, kNoise);
  for (long i = 0; i < kDay; ++i) run.Add(1000 + gauss(random));
  EXPECT_EQ(run.capacity(), capacity);
  EXPECT_LT(capacity * sizeof(double), 64u * 1024);
  const std::vector<AllanPoint> points = run.FractionalCurve();
  ASSERT_EQ(points.size(), 20u);  // m up to 2^19, while 2m + 1 readings remain
  EXPECT_DOUBLE_EQ(points.back().tau, 32768);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double m = std::ldexp(1.0, static_cast<int>(i));
    const double expected = kNoise / 1000 / std::sqrt(m);
    // Roughly terms / (m * stride) independent stretches remain: 10 % holds up to m = 2^14.
    if (m <= 16384) {
      EXPECT_NEAR(points[i].deviation, expected, 0.1 * expected) << "m " << m;
    }
  }
}

}  // namespace
}  // namespace hertzo
