// The bench's sorting of parts: verdicts on the 95 % interval, each part counted once between
// open leads, the mean of the last readings with its sigma, and the difference of a pair.
#include "ommix/core/bench_sorting.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ommix {
namespace {

// A settled reading whose headline is a resistance of `value` +- `sigma` ohm, of which the
// calibration leaves `calibration`.
std::optional<LcrReading> Part(double value, double sigma, double calibration = 0) {
  LcrReading r;
  r.impedance = true;
  r.reading.value = value;
  if (calibration > 0) r.calibration_part = calibration;
  r.headline.kind = PreciseKind::Resistance;
  r.headline.valid = true;
  r.headline.value = value;
  r.headline.sigma = sigma;
  return r;
}

TEST(BenchSortingTest, EachPartIsSortedOnceOnItsIntervalAndTheCountsReset) {
  const MeterState series;
  BenchSorting bench;
  bench.set_settings({.nominal = 100.0, .tolerance = 0.05, .averaged = 1});
  struct Case {
    double value, sigma;
    Verdict verdict;
  };
  const Case cases[] = {
      {101, 0.1, Verdict::kPass},
      {94, 0.1, Verdict::kFail},
      // 4.9 % off with a sigma of 0.2 %: the interval reaches past 5 %.
      {104.9, 0.2, Verdict::kUnclear},
      {105.2, 0.05, Verdict::kFail},
      {95.2, 0.05, Verdict::kPass},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    bench.Update(std::nullopt, true, true, series);  // the leads open between parts
    EXPECT_FALSE(bench.result().known);
    bench.Update(Part(c.value, c.sigma), true, false, series);
    EXPECT_TRUE(bench.counted());
    EXPECT_EQ(bench.result().verdict, c.verdict);
    EXPECT_NEAR(bench.result().deviation_pct, c.value - 100, 1e-9);
    EXPECT_NEAR(bench.result().deviation_sigma_pct, c.sigma, 1e-9);
    // The same part, read again, is no new one.
    bench.Update(Part(c.value, c.sigma), true, false, series);
    EXPECT_FALSE(bench.counted());
  }
  EXPECT_EQ(bench.passed(), 2);
  EXPECT_EQ(bench.failed(), 2);
  EXPECT_EQ(bench.unclear(), 1);
  bench.Reset();
  EXPECT_EQ(bench.passed() + bench.failed() + bench.unclear(), 0);
}

TEST(BenchSortingTest, APartIsCountedWhenItsAverageIsFullAndTheMeansSigmaKeepsTheCalibration) {
  const MeterState series;
  BenchSorting bench;
  bench.set_settings({.nominal = 2.5, .tolerance = 0.5, .averaged = 4});
  for (double value : {1.0, 2.0, 3.0}) {
    bench.Update(Part(value, 0.1), true, false, series);
    EXPECT_FALSE(bench.counted());
  }
  bench.Update(Part(4, 0.1), true, false, series);
  EXPECT_TRUE(bench.counted());
  EXPECT_EQ(bench.result().count, 4);
  EXPECT_DOUBLE_EQ(bench.result().mean, 2.5);
  // The scatter dominates: its sample deviation over sqrt(n).
  EXPECT_NEAR(bench.result().mean_sigma, std::sqrt(5.0 / 3) / 2, 1e-12);
  // The last four alone; the calibration's share does not average down.
  for (int i = 0; i < 6; ++i) bench.Update(Part(2.5, 0.2, 0.1), true, false, series);
  EXPECT_EQ(bench.result().count, 4);
  EXPECT_NEAR(bench.result().mean_sigma, std::sqrt(0.03 / 4 + 0.01), 1e-12);
  // Unsettled blocks add nothing; the averaged count is clamped.
  bench.Update(Part(100, 0.2), false, false, series);
  EXPECT_DOUBLE_EQ(bench.result().mean, 2.5);
  bench.set_settings({.nominal = 2.5, .tolerance = 0.5, .averaged = 1000});
  EXPECT_EQ(bench.settings().averaged, kMostAveraged);
}

TEST(BenchSortingTest, APairsDifferenceAndTheNominalByTheSeries) {
  MeterState series;
  series.SeriesCount = 3;
  series.SeriesValues[0] = 10;
  series.SeriesValues[1] = 22;
  series.SeriesValues[2] = 47;
  series.SeriesShort.fill(kTrue);
  EXPECT_DOUBLE_EQ(*NearestStandard(4.5e3, series), 4.7e3);
  EXPECT_NEAR(*NearestStandard(0.9e-9, series), 1e-9, 1e-21);
  EXPECT_NEAR(*NearestStandard(0.33, series), 0.22, 1e-15);  // nearest by difference
  EXPECT_FALSE(NearestStandard(0, series));

  BenchSorting bench;
  bench.set_settings({.nominal = std::nullopt, .tolerance = 0.05, .averaged = 1});
  bench.Update(Part(4.6e3, 1), true, false, series);
  EXPECT_DOUBLE_EQ(*bench.result().nominal, 4.7e3);
  ASSERT_TRUE(bench.Hold());
  bench.Update(std::nullopt, true, true, series);
  bench.Update(Part(4.646e3, 2), true, false, series);
  ASSERT_TRUE(bench.result().pair_pct);
  EXPECT_NEAR(*bench.result().pair_pct, 1, 1e-9);
  EXPECT_NEAR(bench.result().pair_sigma_pct,
              100 * std::hypot(2 / 4.6e3, 4.646e3 * 1 / (4.6e3 * 4.6e3)), 1e-12);
}

TEST(BenchSortingTest, ANominalIsTypedWithItsPrefixAndUnit) {
  const std::pair<const char*, double> good[] = {
      {"100", 100},
      {"4,7k", 4.7e3},
      {"100n", 100e-9},
      {"2.2 мкФ", 2.2e-6},
      {"10 мГн", 10e-3},
      {"1.5M", 1.5e6},
      {"47 pF", 47e-12},
      {"1 кОм", 1e3},
      {" 33 мк ", 33e-6},
      // The prefix for the decimal point, as every typed value takes it.
      {"4k7", 4.7e3},
      {"2u2", 2.2e-6},
      {"4к7 Ом", 4.7e3},
      {"1М5", 1.5e6},
      {"3n3F", 3.3e-9}};
  for (const auto& [text, value] : good) {
    ASSERT_TRUE(ParseNominal(text)) << text;
    EXPECT_NEAR(*ParseNominal(text), value, value * 1e-12) << text;
  }
  for (const char* text : {"", "k", "-5", "0", "1.2.3", "abc", "5x"}) {
    EXPECT_FALSE(ParseNominal(text)) << text;
  }
}

}  // namespace
}  // namespace ommix
