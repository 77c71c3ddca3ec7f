// Fuzzes the R,C,L meter's calibration files: any bytes are read as "ommix_cal.dat" and as
// "ommix_osl.dat". What the older file reads has a positive, finite gain and finite
// corrections; what would be written back must read again and give the same six lines (reals
// to 15 digits, the dates as they stood). What the file across frequency reads must read back
// whole from what would be written, and every term it gives, anywhere in frequency, is a
// number. What editors do to a text file without changing what it says (LF for CR LF, a byte
// order mark, trailing blanks, tabs between words, empty lines at the end) reads as the file
// did, and a refused file names its line.
#include <cmath>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/short_text.h"
#include "fuzz/fuzz_input.h"
#include "ommix/core/calibration.h"
#include "ommix/core/error_network.h"

namespace {

using meters::fuzz::Finding;

void CheckValues(const ommix::Calibration& c) {
  if (!(c.gain > 0) || !std::isfinite(c.gain)) Finding("gain " + std::to_string(c.gain));
  for (const double value : {c.delay, c.conductance, c.capacitance}) {
    if (!std::isfinite(value)) Finding("a correction that is no number");
  }
}

void CheckFrequencyCalibration(meters::fuzz::MemoryFile& file, std::string_view bytes) {
  ommix::FrequencyCalibration first;
  try {
    first = ommix::ReadFrequencyCalibration(file.Hold(bytes));
  } catch (const ommix::CalibrationRefused& e) {
    if (std::string_view(e.what()).substr(0, 5) != "line ") Finding("a refusal without its line");
    return;
  } catch (const meters::AppError&) {
    return;
  }
  const auto written = ommix::FrequencyCalibrationLines(first);
  // The file as written, and as an editor may save it.
  std::string edited = "\xEF\xBB\xBF";
  for (const meters::ShortText& line : written) {
    std::string text = line.str();
    const std::size_t blank = text.find(' ');
    if (blank != std::string::npos && text.rfind("card ", 0) != 0 && text.rfind("time ", 0) != 0)
      text.replace(blank, 1, "\t ");
    edited += text + " \t\n";
  }
  edited += "\n\r\n";
  for (const std::string& back : {meters::fuzz::DataFileBytes(written), edited}) {
    try {
      if (!(ommix::ReadFrequencyCalibration(file.Hold(back)) == first)) {
        Finding("a frequency calibration reads back otherwise");
      }
    } catch (const meters::AppError& e) {
      Finding(std::string("a written frequency calibration does not read: ") + e.what());
    }
  }
  for (int slot = 0; slot < ommix::kSlotCount; ++slot) {
    for (const double f : {1.0, 20.0, 1234.5, 20000.0, 1e6}) {
      const ommix::ErrorTerms t = ommix::TermsAt(first, {}, static_cast<ommix::ReferenceSlot>(slot),
                                                 f, 1000, "card", 48000);
      for (const double v : {t.open.real(), t.short_.imag(), t.load.real(), t.open_variance,
                             t.short_variance, t.load_variance}) {
        if (!std::isfinite(v)) Finding("a term that is no number at " + std::to_string(f) + " Hz");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static meters::fuzz::MemoryFile file;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckFrequencyCalibration(file, bytes);
  ommix::Calibration first;
  try {
    first = ommix::ReadCalibration(file.Hold(bytes));
  } catch (const meters::AppError&) {
    return 0;  // a file refused as a whole
  }
  CheckValues(first);
  const std::vector<meters::ShortText> written = ommix::CalibrationLines(first);
  if (written.size() != 6) Finding("calibration lines");
  ommix::Calibration second;
  try {
    second = ommix::ReadCalibration(file.Hold(meters::fuzz::DataFileBytes(written)));
  } catch (const meters::AppError& e) {
    Finding(std::string("a written calibration does not read: ") + e.what());
  }
  CheckValues(second);
  const std::vector<meters::ShortText> again = ommix::CalibrationLines(second);
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (again[i] != written[i]) {
      Finding("line " + std::to_string(i + 1) + " '" + written[i].str() + "' reads back as '" +
              again[i].str() + "'");
    }
  }
  return 0;
}
