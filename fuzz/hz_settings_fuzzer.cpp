// Fuzzes the frequency meter's settings file: any bytes are read as "hz.dat". A file whose
// rate or sensitivity is no integer is refused with the one error type; any other must read,
// and what would be written back must read again as the same settings, giving the same lines
// again (reals to 15 digits).
#include <cmath>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/short_text.h"
#include "fuzz/fuzz_input.h"
#include "hertzo/core/program.h"

namespace {

using meters::fuzz::Finding;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static meters::fuzz::MemoryFile file;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  hertzo::FreqMeter first;
  try {
    hertzo::ReadSettings(first, file.Hold(bytes));
  } catch (const meters::AppError&) {
    return 0;  // a rate or sensitivity that is no integer
  }
  const std::vector<meters::ShortText> written = hertzo::SettingsLines(first);
  if (written.size() != 5) Finding("settings lines");
  hertzo::FreqMeter second;
  try {
    hertzo::ReadSettings(second, file.Hold(meters::fuzz::DataFileBytes(written)));
  } catch (const meters::AppError& e) {
    Finding(std::string("written settings do not read: ") + e.what());
  }
  if (second.state.SampleRate != first.state.SampleRate) Finding("rate changed");
  if (second.controls.TrackBar1 != first.controls.TrackBar1) Finding("sensitivity changed");
  if (second.state.DividerExponent != first.state.DividerExponent) Finding("divider changed");
  const std::vector<meters::ShortText> again = hertzo::SettingsLines(second);
  // An infinite real (a malformed line of hundreds of digits) is written as a text that
  // reads as 0; every finite one must come back.
  const double reals[] = {0, 0, first.state.ActualFrequency, first.state.Correction, 0};
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (!std::isfinite(reals[i])) continue;
    if (again[i] != written[i]) {
      Finding("line " + std::to_string(i + 1) + " '" + written[i].str() + "' reads back as '" +
              again[i].str() + "'");
    }
  }
  return 0;
}
