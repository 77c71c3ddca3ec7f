#include "ommix/core/calibration_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "common/data_file.h"

namespace ommix {
namespace {

namespace fs = std::filesystem;

// How long a write waits for another program's write to end before it gives up; a write holds
// the lock for milliseconds.
constexpr std::chrono::seconds kLockWait{10};
constexpr std::chrono::milliseconds kLockPoll{20};
// mkstemp's part of a temporary file's name.
constexpr std::size_t kTempNameLength = 6;

meters::AppError Problem(const std::string& path, const std::string& text,
                         const std::string& window_text) {
  return meters::AppError::WithWindowText(text, window_text, path);
}

// A file's problem that the plain input/output errors would say badly ("File access denied" for
// a folder, "I/O error 40" for a loop of links); none for a path that is missing, or a file.
std::optional<meters::AppError> PathProblem(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return std::nullopt;
  if (stat(path.c_str(), &info) != 0) {
    if (errno == ELOOP) {
      return Problem(path, "is a link that leads back to itself, not a file",
                     "это ссылка, которая ведёт сама на себя, а не файл");
    }
    return std::nullopt;  // a link to a file not made yet
  }
  if (S_ISDIR(info.st_mode))
    return Problem(path, "is a folder, not a file", "это папка, а не файл");
  return std::nullopt;
}

// "line 213: 'curve' expected" as a window shows it, the file's own words kept.
std::string FolderOf(const std::string& path) {
  const fs::path folder = fs::path(path).parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

// An open lock file, locked for this program alone until it is closed.
class FileLock {
 public:
  explicit FileLock(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
    if (fd_ < 0)
      throw meters::AppError(meters::IoErrorText(meters::IoErrorCodeFromErrno(errno)), path);
    const auto until = std::chrono::steady_clock::now() + kLockWait;
    while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      if (err == EINTR) continue;
      if (err != EWOULDBLOCK || std::chrono::steady_clock::now() > until) {
        close(fd_);
        if (err == EWOULDBLOCK) {
          throw Problem(path,
                        "another program has been writing the calibration for 10 s; nothing "
                        "written",
                        "другая программа уже 10 с записывает калибровку; ничего не записано");
        }
        throw meters::AppError(meters::IoErrorText(meters::IoErrorCodeFromErrno(err)), path);
      }
      std::this_thread::sleep_for(kLockPoll);
    }
  }
  ~FileLock() { close(fd_); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

// Removes what a write to `target` killed between its write and its rename left beside it: a
// regular file named after it with mkstemp's six letters and digits, holding the start of a
// calibration file (or nothing yet). Six lower-case letters are taken for a name the operator
// gave a copy ("ommix_osl.dat.backup"), and stay. Only under the lock, which every writer of the
// file holds while its temporary file lives.
void RemoveStaleTemporaries(const std::string& target) {
  const FrequencyCalibration none;
  const std::string start = FrequencyCalibrationLines(none)[0].str() + "\r\n";
  const std::string stem = fs::path(target).filename().string() + ".";
  std::error_code error;
  fs::directory_iterator entries(FolderOf(target), error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::directory_entry& entry = *entries;
    const std::string name = entry.path().filename().string();
    if (name.size() != stem.size() + kTempNameLength || !name.starts_with(stem)) continue;
    const std::string tail = name.substr(stem.size());
    bool ours = true, lower = true;
    for (const char c : tail) {
      ours = ours && std::isalnum(static_cast<unsigned char>(c)) != 0;
      lower = lower && std::islower(static_cast<unsigned char>(c)) != 0;
    }
    std::error_code kind_error;
    if (!ours || lower || !entry.is_regular_file(kind_error) || entry.is_symlink(kind_error))
      continue;
    std::string head(start.size(), '\0');
    const int fd = open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    const ssize_t n = read(fd, head.data(), head.size());
    close(fd);
    if (n < 0 ||
        head.compare(0, static_cast<std::size_t>(n), start, 0, static_cast<std::size_t>(n)) != 0)
      continue;
    unlink(entry.path().c_str());
  }
}

// Moves the refused file `target` aside, under its name, ".refused" and the local time, with a
// number after it when that is taken, and returns the new name.
std::string KeepRefused(const std::string& target) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = target + kRefusedSuffix + "-" + stamp;
  std::string name = base;
  struct stat info {};
  for (int n = 2; lstat(name.c_str(), &info) == 0; ++n) name = base + "-" + std::to_string(n);
  if (rename(target.c_str(), name.c_str()) != 0) {
    throw meters::AppError(meters::IoErrorText(meters::IoErrorCodeFromErrno(errno)), target);
  }
  return name;
}

}  // namespace

CalibrationStore::CalibrationStore(std::string frequency_path, std::string legacy_path)
    : frequency_path_(std::move(frequency_path)), legacy_path_(std::move(legacy_path)) {}

void CalibrationStore::Read() {
  read_ = true;
  error_.clear();
  problem_.reset();
  std::string window;
  // `refused_en` and `refused_ru` say what follows from a refused file.
  const auto read_file = [&](const std::string& path, const auto& read_it,
                             const std::string& refused_en, const std::string& refused_ru) {
    const std::string where = "Файл калибровки " + path + " не прочитан";
    std::string en, ru;
    try {
      if (const std::optional<meters::AppError> problem = PathProblem(path)) throw *problem;
      read_it();
      return;
    } catch (const CalibrationRefused& e) {
      en = meters::ConsoleErrorText(meters::AppError(std::string(e.what()) + refused_en, path));
      ru = where + " (" + e.window_text() + ")" + refused_ru;
    } catch (const meters::AppError& e) {
      read_ = false;
      en = meters::ConsoleErrorText(e);
      ru = where + ": " + e.window_text() + "; калибровка не будет записана, пока он не прочитан";
    }
    error_ += (error_.empty() ? "" : " ") + en;
    window += (window.empty() ? "" : "\n") + meters::ErrorBoxText(ru);
  };
  Calibration legacy;
  FrequencyCalibration frequency;
  read_file(
      legacy_path_, [&] { legacy = ReadCalibration(legacy_path_); }, "",
      "; точные показания идут без его поправок");
  const std::string kept = frequency_path_ + kRefusedSuffix + "-";
  read_file(
      frequency_path_, [&] { frequency = ReadFrequencyCalibration(frequency_path_); },
      "; a calibration step will keep it beside as " + kept + "DATE-TIME and start a new file",
      "; новая калибровка сохранит его рядом как " + kept + "… и начнёт новый файл");
  if (!window.empty()) problem_ = meters::AppError::WithWindowText(error_, window);
  set_ = CalibrationSet::Make(std::move(frequency), std::move(legacy));
}

void CalibrationStore::CheckWritable() const {
  const std::string& path = frequency_path_;
  if (const std::optional<meters::AppError> problem = PathProblem(path)) throw *problem;
  const std::string target = meters::DataFileTarget(path);
  struct stat info {};
  if (stat(target.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) {
      throw Problem(path, "is not a regular file", "это не обычный файл, а устройство или канал");
    }
    if ((info.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0) {
      throw Problem(path, "is write-protected: the calibration could not be kept",
                    "файл защищён от записи: калибровку некуда записать");
    }
  }
  const std::string folder = FolderOf(target);
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    throw Problem(path, "leads to the folder " + folder + ", which is not there",
                  "ведёт в папку " + folder + ", которой нет");
  }
  // The lock file is made in the folder first: a folder that takes no new file (no
  // permission, a read-only disk) shows here.
  const std::string lock = target + kLockSuffix;
  const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
  if (fd < 0) {
    throw Problem(path,
                  "cannot be written in the folder " + folder + " (" +
                      meters::IoErrorText(meters::IoErrorCodeFromErrno(errno)) + ")",
                  "в папку " + folder + " нельзя записать файл");
  }
  close(fd);
}

std::shared_ptr<const CalibrationSet> CalibrationStore::Merge(const FrequencyCalibration& curves) {
  CheckWritable();
  const std::string target = meters::DataFileTarget(frequency_path_);
  const FileLock lock(target + kLockSuffix);
  RemoveStaleTemporaries(target);
  notice_.reset();
  FrequencyCalibration merged;
  try {
    merged = ReadFrequencyCalibration(frequency_path_);
  } catch (const CalibrationRefused& e) {
    const std::string kept = KeepRefused(target);
    notice_ = meters::AppError::WithWindowText(
        frequency_path_ + ": " + e.what() + "; it is kept as " + kept +
            ", and the calibration starts a new file",
        "Файл калибровки " + frequency_path_ + " не прочитан (" + e.window_text() +
            "); он сохранён как " + kept + ", новая калибровка начала новый файл");
  }
  for (int slot = 0; slot < kSlotCount; ++slot) {
    for (int standard = 0; standard < kStandardCount; ++standard) {
      const auto s = static_cast<ReferenceSlot>(slot);
      const auto k = static_cast<Standard>(standard);
      if (!curves.Curve(s, k).empty()) merged.Curve(s, k) = curves.Curve(s, k);
    }
  }
  meters::WriteDataFile(frequency_path_, FrequencyCalibrationLines(merged));
  // What is held is what the file says, as any reader of it will find it.
  set_ = CalibrationSet::Make(ReadFrequencyCalibration(frequency_path_), set_->legacy);
  return set_;
}

}  // namespace ommix
