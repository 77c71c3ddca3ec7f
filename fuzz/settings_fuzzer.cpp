// Fuzzes the R,C,L meter's settings files: any bytes are read as "ommix.dat" and as
// "ommix_r.dat"; what would be written back must read again as the same settings, and
// writing those gives the same lines again (reals to 15 digits, the first three exact values
// byte for byte).
#include <cmath>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/short_text.h"
#include "fuzz/fuzz_input.h"
#include "ommix/core/settings.h"

namespace {

using meters::fuzz::Finding;

void CheckSettings(meters::fuzz::MemoryFile& file, std::string_view bytes) {
  ommix::Meter first;
  ommix::ReadSettings(first, file.Hold(bytes));
  const std::vector<meters::ShortText> written = ommix::SettingsLines(first.state);
  if (written.size() != 7) Finding("settings lines");

  ommix::Meter second;
  ommix::ReadSettings(second, file.Hold(meters::fuzz::DataFileBytes(written)));
  const std::vector<meters::ShortText> again = ommix::SettingsLines(second.state);
  // An infinite real (a malformed line of hundreds of digits) is written as a text that
  // reads as 0; every finite one must come back.
  const double reals[] = {first.state.InputResistance, 0, first.state.CapZero, first.state.U2Gain};
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (i < 4 && i != 1 && !std::isfinite(reals[i])) continue;
    if (again[i] != written[i]) {
      Finding("line " + std::to_string(i + 1) + " '" + written[i].str() + "' reads back as '" +
              again[i].str() + "'");
    }
  }
}

void CheckExactValues(meters::fuzz::MemoryFile& file, std::string_view bytes) {
  ommix::Meter first;
  ommix::ReadExactValues(first, file.Hold(bytes));
  const std::vector<meters::ShortText> written = ommix::ExactValueLines(first);
  if (written.size() != 3) Finding("exact-value lines");
  ommix::Meter second;
  ommix::ReadExactValues(second, file.Hold(meters::fuzz::DataFileBytes(written)));
  const auto& items = second.controls.ComboBox1Items;
  if (items.size() != 3) Finding("exact values: " + std::to_string(items.size()) + " entries");
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& original = first.controls.ComboBox1Items;
    const meters::ShortText expected = i < original.size() ? original[i] : meters::ShortText();
    if (items[i] != expected) Finding("exact value " + std::to_string(i) + " changed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static meters::fuzz::MemoryFile file;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    CheckSettings(file, bytes);
    CheckExactValues(file, bytes);
  } catch (const meters::AppError& e) {
    Finding(std::string("an in-memory file failed: ") + e.what());
  }
  return 0;
}
