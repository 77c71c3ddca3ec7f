// The precise measurement's own calibration. The short (the test leads joined, the mode's
// reference fitted) measures the complex ratio of the two inputs at a few frequencies and keeps
// it as the right input's gain and delay relative to the left; the open (the leads apart)
// measures the admittance left across the terminals and keeps it as a conductance and a
// capacitance. Both live in their own file beside the settings files, one value a line: four
// reals as the settings files write them (gain, delay in s, conductance in S, capacitance in
// F), then the date and time of the short and of the open, empty for one never made. A file
// of the four reals alone, as earlier versions wrote it, reads with no dates; one with a real
// that does not parse or lies beyond what a calibration can find is refused whole.
#pragma once

#include <chrono>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/short_text.h"
#include "ommix/core/calibration_set.h"

namespace ommix {

inline constexpr const char kCalibrationFile[] = "ommix_cal.dat";

// Each term of a calibration lies within these bounds, which the runs hold to and a file is
// read against (calibration.cpp says why each is what it is).
inline constexpr double kMinGain = 0.1;
inline constexpr double kMaxGain = 10;
inline constexpr double kMaxDelay = 100e-6;       // seconds, either way
inline constexpr double kMaxConductance = 10e-6;  // siemens, either way
inline constexpr double kMaxCapacitance = 1e-9;   // farad, either way

// A calibration file that was read but holds what no calibration writes: a line that is not a
// number or a value out of its bounds. Its text names the line ("line 1: gain 1e+300 is out of
// range"), file() the file.
class CalibrationRefused : public meters::AppError {
 public:
  using meters::AppError::AppError;
  // With the reason in Russian for the windows beside the console's English.
  CalibrationRefused(const std::string& text, const std::string& window_text,
                     const std::string& file)
      : meters::AppError(meters::AppError::WithWindowText(text, window_text, file)) {}
};

// Reads the calibration file. A file that does not exist gives no correction; one that exists
// but cannot be read throws meters::AppError; one whose content is refused throws
// CalibrationRefused. The dates are kept as the text of their lines.
Calibration ReadCalibration(const std::string& path);
// The six lines as they are written.
std::vector<meters::ShortText> CalibrationLines(const Calibration& calibration);

// The calibration across frequency of every reference (error_network.h), in its own file beside
// the older one, which is kept as it is and still read:
//
//   ommix frequency calibration 1
//   curve SLOT STANDARD             e.g. "curve none load"; SLOT 1k, 10 or none
//   time ISO-8601-TIME
//   card NAME                       the recording device, empty for a recording; cut to
//                                   StoredCardName
//   rate HZ
//   load OHMS TOLERANCE             only for a load: its value and relative uncertainty
//   points N
//   F RE IM VARIANCE                N lines, ascending frequency
//   (the next curve, or the end)
//
// Numbers are written to 17 significant digits, so that a file read back is the calibration
// that was written.
inline constexpr const char kFrequencyCalibrationFile[] = "ommix_osl.dat";

// Reads the file; a missing one holds no curve. One that cannot be read throws
// meters::AppError, one whose content is refused (a line out of place, a number that does not
// parse or is out of bounds, frequencies not ascending, a newer version) throws
// CalibrationRefused naming the line. What editors do to a text file without changing what it
// says is taken: LF or CR LF, a UTF-8 byte order mark before the first line, blanks and tabs
// between words and at the ends of lines, empty lines at the end.
FrequencyCalibration ReadFrequencyCalibration(const std::string& path);
// Whether the file at `path` opens as a calibration across frequency does; throws
// meters::AppError when it cannot be read.
bool IsFrequencyCalibration(const std::string& path);
std::vector<meters::ShortText> FrequencyCalibrationLines(const FrequencyCalibration& calibration);

}  // namespace ommix
