// A measured value's recent history for the details windows: readings with their times, the
// statistics of the last minutes, the runs they fall into (a run ends whenever something the
// readings depend on changes: the card, the mode, the calibration...), and the reduction of many
// points to what a plot of a given width can show (the lowest and the highest of each column, in
// their order), so that a plot of an hour of readings or of a block's thousands of samples redraws
// in the same short time.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace meters {

struct PlotPoint {
  double x = 0;
  double y = 0;
};

// The points reduced to at most two a column over `columns` equal columns of x from `low` to
// `high` (the points sorted by x): each column's lowest and highest, in the order they come.
// Points outside the range are left out; fewer points than twice the columns are kept as
// they are.
std::vector<PlotPoint> ReduceToColumns(std::span<const PlotPoint> points, double low, double high,
                                       int columns);

struct TrendStats {
  long count = 0;
  double min = 0;
  double max = 0;
  double mean = 0;
  double spread = 0;  // standard deviation of the readings
};

class Trend {
 public:
  // Readings older than `keep` seconds before the newest are dropped.
  explicit Trend(double keep = 3600) : keep_(keep) {}

  // A reading at `time` seconds (never earlier than the last one).
  void Add(double time, double value);
  void Clear() {
    dropped_ += points_.size();
    points_.clear();
    first_ = 0;
  }
  // A new run from the next reading on, begun at `time` seconds. The readings before it stay,
  // but the run's statistics, plot and first reading leave them out.
  void StartRun(double time) {
    run_index_ = dropped_ + points_.size();
    run_time_ = time;
  }
  // When the current run began; 0 for the first run.
  double run_start() const { return run_time_; }
  // The current run's first reading; none before it has one.
  std::optional<double> RunFirst() const;
  bool empty() const { return size() == 0; }
  double last_time() const { return empty() ? 0 : points_.back().x; }
  std::size_t size() const { return points_.size() - first_; }

  // Of the readings from `since` on.
  TrendStats StatsSince(double since) const;
  // The readings from `since` on, reduced to `columns` columns up to the newest.
  std::vector<PlotPoint> PlotSince(double since, int columns) const;
  // The same of the current run's readings alone.
  TrendStats RunStatsSince(double since) const;
  std::vector<PlotPoint> RunPlotSince(double since, int columns) const;

 private:
  // The readings kept, from first_ on, in one piece so that a plot reads them in place; the
  // dropped ones ahead of first_ are let go in bulk.
  std::span<const PlotPoint> kept() const {
    return std::span<const PlotPoint>(points_).subspan(first_);
  }
  // The kept readings of the current run.
  std::span<const PlotPoint> run() const;

  double keep_;
  std::vector<PlotPoint> points_;
  std::size_t first_ = 0;
  std::size_t dropped_ = 0;    // readings erased from points_ so far
  std::size_t run_index_ = 0;  // of the run's first reading, counting the erased ones
  double run_time_ = 0;
};

}  // namespace meters
