// Fuzzes the standard series: the first bytes choose the mode, the value to match (any
// double), the display unit and decimals; the rest is read as the file "rang". A file that
// loads must match the value without failing, and a standard value shown must be a number.
#include <string>

#include "common/error.h"
#include "common/parse.h"
#include "fuzz/fuzz_input.h"
#include "ommix/core/series.h"

namespace {

constexpr ommix::MeasureMode kModes[] = {ommix::MeasureMode::RxLow, ommix::MeasureMode::RxHigh,
                                         ommix::MeasureMode::CxLow, ommix::MeasureMode::CxHigh};
constexpr double kScales[] = {1e6, 1000, 1, 0.001};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static meters::fuzz::MemoryFile file;
  meters::fuzz::Input in(data, size);
  const auto choice = in.Take<std::uint8_t>();
  const auto value = in.Take<double>();
  ommix::MeterState state;
  state.Mode = kModes[choice % 4];
  state.DisplayScale = kScales[(choice / 4) % 4];
  state.DisplayDecimals = static_cast<std::uint8_t>((choice / 16) % 4);
  state.FullSeries = (choice & 0x40) != 0 ? ommix::kTrue : ommix::kFalse;
  state.LastResistance = value;
  state.CapFarads = value;
  try {
    ommix::LoadSeries(state, file.Hold(in.Rest()));
  } catch (const meters::AppError&) {
    return 0;  // a line that is not a number stops the load
  }
  ommix::MeterDisplay display;
  ommix::FindStandardValue(state, display);
  const std::string& shown = display.Label10.text;
  if (!shown.empty() && !meters::ParseRealChecked(shown).well_formed) {
    meters::fuzz::Finding("standard value shown as '" + shown + "'");
  }
  return 0;
}
