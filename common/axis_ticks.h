// The ticks of a plot's axis, without a toolkit: round values a reader takes in at a glance, and
// their labels written by the windows' quantity formatter. A linear axis steps by 1, 2 or 5 times
// a power of ten in the unit it shows (with the SI prefix chosen once for the whole axis, which
// its title names: "X, кОм"); a logarithmic axis is labelled at the powers of ten, and at 2 and 5
// times them where its length leaves room, each label in its unit with its own prefix ("5 Ом",
// "1 кОм"). An axis may be widened to ticks beyond the data, so that a curve always has a labelled
// value below and above it. An axis without data has no ticks: the plot says so instead of
// inventing a range.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace meters {

struct AxisTick {
  double value = 0;   // in the axis's unit, without a prefix
  std::string label;  // UTF-8
};

struct AxisLayout {
  // The range the axis shows, in its unit; both 0 when it has no data.
  double low = 0;
  double high = 0;
  std::vector<AxisTick> ticks;
  // A linear axis's prefix ("к") and its factor (1e3), for the title; "" and 1 otherwise.
  std::string prefix;
  double scale = 1;
  // No data (none, or not finite): no ticks, no range.
  bool empty() const { return ticks.empty(); }
};

struct LinearAxisOptions {
  // At most this many ticks (2 or more): what the axis's length leaves room for.
  int most_ticks = 5;
  // The labels in the unit with the SI prefix of the range's larger end; without it, in the unit.
  bool prefix = true;
  // The range widened a little beyond the data, to whole steps, so that both ends are labelled;
  // without it the range is kept and the ticks fall inside it.
  bool widen = true;
  // A range narrower than this (in the unit) is widened about its middle to it; 0: a range
  // without width is widened by a thousandth of its value, or by 1 about 0.
  double least_span = 0;
};

// A linear axis over data from `low` to `high` (either order).
AxisLayout LinearAxis(double low, double high, const LinearAxisOptions& options);

struct LogAxisOptions {
  // The axis's length and the room a label needs along it, in pixels.
  double length = 200;
  double label_room = 40;
  // The labels' unit ("Ом"), each label with the SI prefix that suits it; without `prefix` a bare
  // number in the unit (or a bare number with no unit: "0.001").
  std::string_view unit;
  bool prefix = true;
  // The range widened about its middle to at least this ratio, so that round values fall in it,
  // and then out to the ticks just below and above the data; without `widen` the range is kept
  // as it is and labelled inside.
  double least_ratio = 10;
  bool widen = true;
};

// A logarithmic axis over data from `low` to `high` (either order, both above 0).
AxisLayout LogAxis(double low, double high, const LogAxisOptions& options);

}  // namespace meters
