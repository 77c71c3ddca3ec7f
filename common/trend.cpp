#include "common/trend.h"

#include <algorithm>
#include <cmath>

namespace meters {

std::vector<PlotPoint> ReduceToColumns(std::span<const PlotPoint> points, double low, double high,
                                       int columns) {
  std::vector<PlotPoint> out;
  const auto first = std::lower_bound(points.begin(), points.end(), low,
                                      [](const PlotPoint& p, double x) { return p.x < x; });
  // Searching from first keeps the range valid, and empty, when high is below low.
  const auto last = std::upper_bound(first, points.end(), high,
                                     [](double x, const PlotPoint& p) { return x < p.x; });
  const std::span<const PlotPoint> range(first, last);
  if (columns < 1 || range.size() <= 2 * static_cast<std::size_t>(columns) || !(high > low)) {
    out.assign(range.begin(), range.end());
    return out;
  }
  out.reserve(2 * static_cast<std::size_t>(columns));
  const double width = (high - low) / columns;
  std::size_t i = 0;
  while (i < range.size()) {
    // A point at x == high would land one column too far: from 0 to 10 in 5 columns, 10 / 2 = 5 is
    // held at 4.
    const auto column = std::min(static_cast<long>((range[i].x - low) / width), columns - 1L);
    std::size_t lowest = i;
    std::size_t highest = i;
    std::size_t j = i + 1;
    for (; j < range.size(); ++j) {
      if (std::min(static_cast<long>((range[j].x - low) / width), columns - 1L) != column) break;
      if (range[j].y < range[lowest].y) lowest = j;
      if (range[j].y > range[highest].y) highest = j;
    }
    out.push_back(range[std::min(lowest, highest)]);
    if (lowest != highest) out.push_back(range[std::max(lowest, highest)]);
    i = j;
  }
  return out;
}

void Trend::Add(double time, double value) {
  points_.push_back({time, value});
  while (points_[first_].x < time - keep_) ++first_;
  if (first_ > points_.size() / 2) {
    points_.erase(points_.begin(), points_.begin() + static_cast<std::ptrdiff_t>(first_));
    dropped_ += first_;
    first_ = 0;
  }
}

namespace {

TrendStats StatsOf(std::span<const PlotPoint> points, double since) {
  TrendStats stats;
  double squares = 0;
  // Welford's update keeps the spread exact for values far from zero (a capacitance in farads).
  double mean = 0;
  for (auto it = points.rbegin(); it != points.rend() && it->x >= since; ++it) {
    const double v = it->y;
    if (stats.count == 0) {
      stats.min = stats.max = v;
    } else {
      stats.min = std::min(stats.min, v);
      stats.max = std::max(stats.max, v);
    }
    ++stats.count;
    const double delta = v - mean;
    mean += delta / static_cast<double>(stats.count);
    squares += delta * (v - mean);
  }
  if (stats.count == 0) return stats;
  stats.mean = mean;
  stats.spread = stats.count > 1 ? std::sqrt(squares / static_cast<double>(stats.count - 1)) : 0;
  return stats;
}

}  // namespace

TrendStats Trend::StatsSince(double since) const {
  return StatsOf(kept(), since);
}

TrendStats Trend::RunStatsSince(double since) const {
  return StatsOf(run(), since);
}

std::vector<PlotPoint> Trend::PlotSince(double since, int columns) const {
  if (empty()) return {};
  return ReduceToColumns(kept(), since, points_.back().x, columns);
}

std::vector<PlotPoint> Trend::RunPlotSince(double since, int columns) const {
  const std::span<const PlotPoint> points = run();
  if (points.empty()) return {};
  return ReduceToColumns(points, since, points.back().x, columns);
}

std::span<const PlotPoint> Trend::run() const {
  const std::size_t start = run_index_ > dropped_ ? run_index_ - dropped_ : 0;
  return std::span<const PlotPoint>(points_).subspan(
      std::min(std::max(start, first_), points_.size()));
}

std::optional<double> Trend::RunFirst() const {
  const std::span<const PlotPoint> points = run();
  if (points.empty()) return std::nullopt;
  return points.front().y;
}

}  // namespace meters
