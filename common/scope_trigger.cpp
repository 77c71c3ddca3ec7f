#include "common/scope_trigger.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace meters {
namespace {

constexpr double kSixteenBitFullScale = 32768;
// A period is known when more than half of the intervals between crossings lie this close
// (as a fraction) to their median; noise that beats the hysteresis gives no period.
constexpr double kRegularIntervals = 0.1;

double SampleOf(const StereoFrame& frame, ScopeChannel channel) {
  return channel == ScopeChannel::kLeft ? frame.left : frame.right;
}

// The trigger times of every rising crossing in the block, in order.
void FindCrossings(SampleBlock block, const ScopeSettings& settings, std::vector<double>& out) {
  const double half = std::max(settings.hysteresis, 0.0) / 2;
  const double level = settings.level;
  const double low = level - half;
  const double high = level + half;
  bool armed = false;
  double crossing = 0;
  for (std::size_t i = 0; i < block.size(); ++i) {
    const double x = SampleOf(block[i], settings.channel);
    if (!armed) {
      armed = x < low;
      continue;
    }
    // Armed, every sample since has stayed below `high`; the last pass of `level` going up
    // before the signal reaches `high` is the crossing.
    const double previous = SampleOf(block[i - 1], settings.channel);
    if (previous < level && x >= level) {
      crossing = static_cast<double>(i - 1) + (level - previous) / (x - previous);
    }
    if (x >= high) {
      out.push_back(crossing);
      armed = false;
    }
  }
}

// The period in frames from the crossing times; 0 when unknown. The median interval stands
// against a missed or an extra crossing; the whole span over the number of medians it holds
// then places the period to a fraction of a frame even for a square wave, whose crossings
// each fall on the sample grid.
double PeriodOf(const std::vector<double>& crossings) {
  if (crossings.size() < 2) return 0;
  std::vector<double> intervals(crossings.size() - 1);
  for (std::size_t i = 0; i + 1 < crossings.size(); ++i) {
    intervals[i] = crossings[i + 1] - crossings[i];
  }
  const auto middle = intervals.begin() + static_cast<std::ptrdiff_t>(intervals.size() / 2);
  std::nth_element(intervals.begin(), middle, intervals.end());
  double median = *middle;
  if (intervals.size() % 2 == 0) {
    median = (median + *std::max_element(intervals.begin(), middle)) / 2;
  }
  if (!(median > 0)) return 0;
  const auto regular = std::count_if(intervals.begin(), intervals.end(), [&](double interval) {
    return std::abs(interval - median) <= kRegularIntervals * median;
  });
  if (2 * static_cast<std::size_t>(regular) <= intervals.size()) return 0;
  const double span = crossings.back() - crossings.front();
  return span / std::max(std::round(span / median), 1.0);
}

// The smallest 1-2-5 step at or above `peak`, between kScopeFloor and the 16-bit full scale.
double FullScaleFor(double peak) {
  for (double decade = kScopeFloor; decade < kSixteenBitFullScale; decade *= 10) {
    for (const double step : {1.0, 2.0, 5.0}) {
      if (step * decade >= peak) return std::min(step * decade, kSixteenBitFullScale);
    }
  }
  return kSixteenBitFullScale;
}

void MeasureTraces(SampleBlock block, ScopeView& view) {
  const auto first = static_cast<std::size_t>(std::floor(view.first_frame));
  const auto last =
      std::min(static_cast<std::size_t>(std::ceil(view.last_frame)), block.size() - 1);
  int low[2] = {block[first].left, block[first].right};
  int high[2] = {low[0], low[1]};
  for (std::size_t i = first; i <= last; ++i) {
    low[0] = std::min<int>(low[0], block[i].left);
    high[0] = std::max<int>(high[0], block[i].left);
    low[1] = std::min<int>(low[1], block[i].right);
    high[1] = std::max<int>(high[1], block[i].right);
  }
  bool clipped[2] = {false, false};
  for (const StereoFrame& frame : block) {
    clipped[0] = clipped[0] || frame.left == -32768 || frame.left == 32767;
    clipped[1] = clipped[1] || frame.right == -32768 || frame.right == 32767;
  }
  for (int c = 0; c < 2; ++c) {
    ScopeTrace& trace = view.channels[static_cast<std::size_t>(c)];
    trace.min = low[c];
    trace.max = high[c];
    trace.clipped = clipped[c];
    trace.full_scale = FullScaleFor(std::max(std::abs(low[c]), std::abs(high[c])));
  }
}

}  // namespace

ScopeView FindScopeView(SampleBlock block, double rate, const ScopeSettings& settings) {
  ScopeView view;
  for (ScopeTrace& trace : view.channels) trace.full_scale = kScopeFloor;
  if (block.empty()) return view;
  const double end = static_cast<double>(block.size() - 1);

  std::vector<double> crossings;
  FindCrossings(block, settings, crossings);
  view.triggered = !crossings.empty();
  if (view.triggered) {
    view.trigger_frame = crossings.front();
    view.period = PeriodOf(crossings);
  }
  view.first_frame = view.trigger_frame;

  if (view.period > 0) {
    // As many periods as fit after a trigger anywhere in the block's first period, so that the
    // view's span holds still while the signal's phase at the block's start wanders.
    const double fit_after_trigger = std::floor((end - view.trigger_frame) / view.period);
    const double steady = std::floor(end / view.period) - 1;
    const int periods = static_cast<int>(
        std::min({steady, fit_after_trigger, static_cast<double>(kScopeMostPeriods)}));
    if (periods >= kScopeFewestPeriods) {
      view.periods = periods;
      view.last_frame = view.trigger_frame + periods * view.period;
    } else {
      view.periods = static_cast<int>(std::max(fit_after_trigger, 0.0));
      view.last_frame = end;
    }
  } else {
    const double span = settings.free_run_seconds * rate;
    view.last_frame = span > 0 ? std::min(view.first_frame + span, end) : end;
  }
  MeasureTraces(block, view);
  return view;
}

double SampleUnitsToMillivolts(double units, double full_scale_mv) {
  return units / kSixteenBitFullScale * full_scale_mv;
}

double SampleUnitsToDbfs(double units) {
  if (units == 0) return -std::numeric_limits<double>::infinity();
  return 20 * std::log10(std::abs(units) / kSixteenBitFullScale);
}

}  // namespace meters
