// The details windows' trend: statistics of the last minutes, readings dropped once older than
// the trend keeps, and the reduction of many points to a plot's columns keeping every column's
// extremes in their order.
#include "common/trend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace meters {
namespace {

TEST(TrendTest, StatisticsCoverTheReadingsSinceTheGivenTime) {
  Trend trend(100);
  for (int t = 0; t <= 200; ++t) trend.Add(t, t % 2 == 0 ? 1e-9 : 3e-9);
  EXPECT_EQ(trend.size(), 101u);  // the last 100 s and the newest reading
  const TrendStats all = trend.StatsSince(0);
  EXPECT_EQ(all.count, 101);
  EXPECT_EQ(all.min, 1e-9);
  EXPECT_EQ(all.max, 3e-9);
  EXPECT_NEAR(all.mean, 2e-9 - 1e-9 / 101, 1e-21);
  const TrendStats recent = trend.StatsSince(197);  // 197 to 200: 3, 1, 3, 1 (e-9)
  EXPECT_EQ(recent.count, 4);
  EXPECT_NEAR(recent.mean, 2e-9, 1e-24);
  EXPECT_NEAR(recent.spread, std::sqrt(4.0 / 3) * 1e-9, 1e-22);
  EXPECT_EQ(trend.StatsSince(201).count, 0);
}

TEST(TrendTest, ColumnsKeepEachColumnsLowestAndHighestInOrder) {
  std::vector<PlotPoint> points;
  for (int i = 0; i < 4000; ++i) points.push_back({i * 1.0, std::sin(i * 0.01) * 1000});
  points[1234].y = 5000;  // a single spike must survive the reduction
  const std::vector<PlotPoint> reduced = ReduceToColumns(points, 0, 3999, 100);
  ASSERT_LE(reduced.size(), 200u);
  ASSERT_GE(reduced.size(), 100u);
  bool spike = false;
  for (std::size_t i = 0; i < reduced.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(reduced[i - 1].x, reduced[i].x);
    }
    spike = spike || reduced[i].y == 5000;
  }
  EXPECT_TRUE(spike);
  // Few points stay as they are; points outside the range are left out.
  const std::vector<PlotPoint> few = ReduceToColumns(std::span(points).first(50), 10, 19, 100);
  ASSERT_EQ(few.size(), 10u);
  EXPECT_EQ(few.front().x, 10);
}

}  // namespace
}  // namespace meters
