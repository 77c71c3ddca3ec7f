#include "ommix/core/series.h"

#include <cmath>
#include <cstdlib>

#include "common/data_file.h"
#include "common/error.h"
#include "common/format.h"
#include "common/parse.h"

namespace ommix {
namespace {

// Mantissa m stands for m x 10^(decade - 1); the powers are built by repeated multiplication.
double Candidate(std::uint8_t mantissa, int decade) {
  if (decade == 0) return mantissa / 10.0;
  double c = mantissa;
  for (int i = 1; i < decade; ++i) c *= 10;
  return c;
}

}  // namespace

void LoadSeries(MeterState& state, const std::string& path) {
  meters::DataFileReader file(path);
  int count = 0;
  while (!file.AtEnd() && count < kSeriesCapacity) {
    ++count;
    const meters::ShortText line = file.ReadLine();
    const std::string& text = line.str();
    const std::size_t plus = text.find('+');
    const bool is_short = plus != std::string::npos;
    const std::string number = is_short ? text.substr(0, plus) : text;
    state.SeriesShort[count - 1] = is_short ? kTrue : kFalse;
    std::int32_t value = 0;
    try {
      value = meters::ParseIntStrict(number);
    } catch (const meters::AppError& e) {
      throw meters::AppError(e.what(), path);  // the conversion error names the file too
    }
    state.SeriesValues[count - 1] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value));
  }
  state.SeriesCount = static_cast<std::uint8_t>(count);
}

void FindStandardValue(MeterState& state, MeterDisplay& display) {
  const bool resistance = state.Mode == MeasureMode::RxLow || state.Mode == MeasureMode::RxHigh;
  if ((state.Mode == MeasureMode::RxLow && state.LastResistance > 1000) ||
      (state.Mode == MeasureMode::RxHigh && state.LastResistance > 5100)) {
    display.Label10.Set("");
    return;
  }
  const double v = resistance ? state.LastResistance * 1000000 : state.CapFarads * 1000000000000;
  if (!(v >= 1)) {
    state.DisplayDecimals = 0;
    display.Label10.Set(meters::FixedFormat(0, 6, 0));
    return;
  }

  // A value beyond every double (a capacitance zero far below the raw value can give one)
  // has no decade and is farther than any candidate can be: nothing is found.
  if (std::isinf(v)) {
    display.Label10.Set("");
    return;
  }

  // The constant 0.4343 puts each decade boundary slightly below its power of ten.
  const int decade = static_cast<int>(std::trunc(std::log(v) * 0.4343));
  double best_diff = 10000000000.0;
  double best = 0;
  bool found = false;
  // A value just below a power of ten is closest to a candidate of the next decade, so both
  // decades are searched; on equal differences the earlier candidate stays.
  for (int d = decade; d <= decade + 1; ++d) {
    for (int i = 0; i < state.SeriesCount; ++i) {
      if (state.FullSeries == 0 && state.SeriesShort[i] == 0) continue;
      const double c = Candidate(state.SeriesValues[i], d);
      const double diff = std::fabs(v - c);
      if (diff < best_diff) {
        best_diff = diff;
        best = c;
        found = true;
      }
    }
  }
  if (decade == 0) state.DisplayDecimals = 1;
  if (!found) {
    display.Label10.Set("");
    return;
  }
  display.Label10.Set(
      meters::FixedFormat(best / 1000000 * state.DisplayScale, 6, state.DisplayDecimals));
}

}  // namespace ommix
