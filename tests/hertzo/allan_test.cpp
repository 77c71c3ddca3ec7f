// The overlapping Allan deviation against runs of readings whose deviation is known by hand:
// an alternating run, a constant, a linear drift and white noise, and the runs too short for
// any tau.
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

}  // namespace
}  // namespace hertzo
