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
#include "ommix/core/precise.h"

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
};

// Reads the calibration file. A file that does not exist gives no correction; one that exists
// but cannot be read throws meters::AppError; one whose content is refused throws
// CalibrationRefused. The dates are kept as the text of their lines.
Calibration ReadCalibration(const std::string& path);
// The six lines as they are written.
std::vector<meters::ShortText> CalibrationLines(const Calibration& calibration);

enum class CalibrationKind { Short, Open };

// One calibration: it asks for a few test frequencies in turn, averages the ratio of the two
// inputs over the settled blocks at each, and fits its part of the calibration to them.
class CalibrationRun {
 public:
  explicit CalibrationRun(CalibrationKind kind);

  CalibrationKind kind() const { return kind_; }
  // The test frequency to play now.
  std::int32_t frequency() const { return frequencies_[step_]; }
  bool done() const { return step_ == frequencies_.size() - 1 && count_ == kBlocks; }
  // Takes a block's reading; only settled ones at frequency() with a tone on the left input
  // count. Moves on to the next frequency once enough have come.
  void Add(const PreciseReading& reading);
  // `base` with this run's part replaced, its date the current time; the open is measured
  // through the short of `base`.
  // Throws meters::AppError when the blocks do not fit the run (no tone on the right input
  // for the short, joined leads for the open) or give a term beyond its bounds. Call once
  // done().
  Calibration Result(const Calibration& base) const;

  static constexpr int kBlocks = 8;  // averaged at each frequency

 private:
  CalibrationKind kind_;
  std::vector<std::int32_t> frequencies_;
  std::vector<std::complex<double>> ratios_;  // mean right / left at each frequency
  std::size_t step_ = 0;
  int count_ = 0;
  double shunt_ = 0;
};

}  // namespace ommix
