/*
 * Converts the meter's settings and exact-value texts between line-based files and the program's
 * state. The settings file has no keys: a line's position alone gives its meaning, so the reads in
 * ReadSettings and the list in SettingsLines must keep the same order. The writers only build
 * lines; their caller stores them.
 */
#include "ommix/core/settings.h"

#include <algorithm>

#include "common/data_file.h"
#include "common/format.h"
#include "common/parse.h"
#include "ommix/core/generator.h"

namespace ommix {

// Fields are assigned as their lines are read, so an exception midway leaves the earlier ones
// already replaced.
void ReadSettings(Meter& meter, const std::string& path) {
  MeterState& s = meter.state;
  MeterControls& c = meter.controls;
  meters::DataFileReader file(path);
  s.InputResistance = meters::ParseReal(file.ReadLine());
  c.Edit6 = meters::FixedFormat(s.InputResistance, 5, 2);
  s.Volume = meters::ParseInt(file.ReadLine());
  // The track bar limits its position to 0..100; a change of position runs its handler,
  // which replaces the stored level by the level of the nearest step.
  const double position = std::clamp(meters::RoundHalfEven(s.Volume / 32768.0 * 100), 0.0, 100.0);
  // A stored 16400 gives 50.05, rounded to 50; with the bar already at 50 the handler is skipped
  // and 16400 stays exact.
  if (static_cast<std::int32_t>(position) != c.TrackBar1) {
    c.TrackBar1 = static_cast<std::int32_t>(position);
    TrackBar1Change(s, c.TrackBar1);
  }
  s.CapZero = meters::ParseReal(file.ReadLine());
  s.U2Gain = meters::ParseReal(file.ReadLine());
  const meters::ShortText full = file.ReadLine();
  // Only the first character counts; an empty line selects the short series.
  s.FullSeries = !full.empty() && full.str()[0] == '1' ? kTrue : kFalse;
  s.FreqForR = meters::ParseInt(file.ReadLine());
  s.FreqForL = meters::ParseInt(file.ReadLine());
}

std::vector<meters::ShortText> SettingsLines(const MeterState& s) {
  return {meters::DefaultRealFormat(s.InputResistance),
          std::to_string(s.Volume),
          meters::DefaultRealFormat(s.CapZero),
          meters::DefaultRealFormat(s.U2Gain),
          s.FullSeries != 0 ? "1" : "0",
          std::to_string(s.FreqForR),
          std::to_string(s.FreqForL)};
}

// Appends without clearing, so a second call would duplicate entries.
void ReadExactValues(Meter& meter, const std::string& path) {
  meters::DataFileReader file(path);
  while (!file.AtEnd()) meter.controls.ComboBox1Items.push_back(file.ReadLine());
}

std::vector<meters::ShortText> ExactValueLines(const Meter& meter) {
  std::vector<meters::ShortText> lines;
  // Pads missing entries with empty lines and drops those past the third.
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& items = meter.controls.ComboBox1Items;
    lines.push_back(i < items.size() ? items[i] : meters::ShortText());
  }
  return lines;
}

}  // namespace ommix
