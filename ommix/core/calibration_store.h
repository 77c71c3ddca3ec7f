// The one owner of the R,C,L meter's calibration files: the calibration across frequency
// (ommix_osl.dat), which it reads, merges into and writes, and the older file (ommix_cal.dat),
// which it only reads. What it holds is one CalibrationSet, the one the precise measurement, a
// sweep and the trend refer to.
//
// A calibration file is never lost. A step's curve is merged into the file as it is on disk when
// the step writes, under an exclusive lock (flock on a lock file beside it, "ommix_osl.dat.lock"),
// so that two programs calibrating at once keep each other's curves; what is held afterwards is
// what was written, other programs' curves included. A file the reader refuses (damaged, or of a
// newer version) is never written over: the write first moves it aside under a name that says so
// ("ommix_osl.dat.refused-20270104-231500") and starts a new file. Whether the file can be
// written is checked before a step measures. A temporary file that a killed write left beside
// the file is removed at the next write.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "common/error.h"
#include "ommix/core/calibration.h"
#include "ommix/core/calibration_set.h"

namespace ommix {

// What follows a refused file's name when it is moved aside.
inline constexpr const char kRefusedSuffix[] = ".refused";
// The lock file's name beside the calibration file's.
inline constexpr const char kLockSuffix[] = ".lock";

class CalibrationStore {
 public:
  // The files by these names (the program's are bare names in its working directory).
  explicit CalibrationStore(std::string frequency_path = kFrequencyCalibrationFile,
                            std::string legacy_path = kCalibrationFile);

  // Reads both files, never throwing: what went wrong is problem(). A missing file holds no
  // calibration; a refused one is not applied.
  void Read();
  // Whether Read read both files or refused what they hold (a refused file is moved aside when a
  // step replaces it); false before Read and when one could not be read at all (a folder in its
  // place, no permission), which then stays as it is.
  bool read() const { return read_; }
  // What Read found wrong, as one console line per file ("ommix_cal.dat: line 1: gain 1e+300 is
  // out of range."), joined by blanks; empty when all went well.
  const std::string& error() const { return error_; }
  // The same as one error for a window, in Russian; none when all went well.
  const std::optional<meters::AppError>& problem() const { return problem_; }
  // The calibration as the files hold it.
  const std::shared_ptr<const CalibrationSet>& set() const { return set_; }

  // Throws meters::AppError, in words the operator understands, when the calibration file could
  // not be written: a folder or a loop of links in its place, a link to a folder that is not
  // there, a file or folder without permission to write.
  void CheckWritable() const;
  // Merges every curve of `curves` that is not empty into the file as it is now, under the lock,
  // and returns the set the file then holds (the older terms as Read found them). A refused file
  // is moved aside first (notice()). Throws meters::AppError when the file cannot be read or
  // written: it is then as it was.
  std::shared_ptr<const CalibrationSet> Merge(const FrequencyCalibration& curves);
  // What the last Merge did beside its write: a refused file moved aside, or none.
  const std::optional<meters::AppError>& notice() const { return notice_; }

  const std::string& frequency_path() const { return frequency_path_; }

 private:
  std::string frequency_path_;
  std::string legacy_path_;
  bool read_ = false;
  std::string error_;
  std::optional<meters::AppError> problem_;
  std::optional<meters::AppError> notice_;
  std::shared_ptr<const CalibrationSet> set_ = CalibrationSet::None();
};

}  // namespace ommix
