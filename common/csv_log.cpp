#include "common/csv_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <utility>

#include "common/data_file.h"
#include "common/error.h"

namespace meters {
namespace {

// The text of a failed write: errno as the data files show it, with the errors that only a
// growing file meets told plainly.
std::string WriteErrorText(int err) {
  if (err == EFBIG) return "File too large";
  return IoErrorText(IoErrorCodeFromErrno(err));
}

// "NAME-N.EXT" beside "NAME.EXT"; the extension is that of the file's own name, not of a
// folder, and a name that starts with its only dot has none.
std::string NumberedPath(const std::string& path, int number) {
  const std::size_t slash = path.rfind('/');
  const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= name) dot = path.size();
  return path.substr(0, dot) + "-" + std::to_string(number) + path.substr(dot);
}

}  // namespace

void LetWritesFailAtFileSizeLimit() {
  std::signal(SIGXFSZ, SIG_IGN);
}

std::string PlainDecimal(double value) {
  if (!std::isfinite(value)) return {};
  // The longest text is the smallest subnormal's: "-0." with 324 decimals.
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

std::string CsvRecord(const std::vector<std::string>& fields) {
  std::string record;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) record += ',';
    const std::string& field = fields[i];
    // A lone empty field is quoted: bare, its line would be blank, which readers take for a
    // record without fields.
    const bool lone_empty = fields.size() == 1 && field.empty();
    if (!lone_empty && field.find_first_of(",\"\r\n") == std::string::npos) {
      record += field;
      continue;
    }
    record += '"';
    for (const char c : field) {
      if (c == '"') record += '"';
      record += c;
    }
    record += '"';
  }
  record += "\r\n";
  return record;
}

CsvLog::CsvLog(std::string path, std::vector<std::string> header, long rows_per_file)
    : first_path_(path),
      path_(std::move(path)),
      header_("\xEF\xBB\xBF" + CsvRecord(header)),
      rows_per_file_(rows_per_file > 0 ? rows_per_file : kDefaultRowsPerFile) {
  const std::string error = Open();
  if (!error.empty()) {
    failed_ = true;
    throw AppError(error, path_);
  }
}

CsvLog::~CsvLog() {
  if (fd_ >= 0) close(fd_);
}

std::string CsvLog::Open() {
  // Only a regular file is a log: a FIFO would hold the start until someone reads it, and a
  // device is nothing a spreadsheet opens. It is emptied once it is known to be one.
  try {
    fd_ = OpenRegularFile(path_, true);
  } catch (const AppError& e) {
    return e.what();
  }
  int cut = 0;
  while ((cut = ftruncate(fd_, 0)) != 0 && errno == EINTR) {
  }
  if (cut != 0) {
    const std::string error = WriteErrorText(errno);
    close(fd_);
    fd_ = -1;
    return error;
  }
  end_ = 0;
  rows_in_file_ = 0;
  const std::string error = Append(header_);
  if (!error.empty()) CutAndClose();
  return error;
}

std::string CsvLog::Append(const std::string& bytes) {
  // A file that has been removed (or whose folder has) takes writes without a complaint, and
  // they reach nobody.
  struct stat info {};
  if (fstat(fd_, &info) != 0) return WriteErrorText(errno);
  if (info.st_nlink == 0) return "the file was removed";
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return WriteErrorText(errno);
    }
    if (n == 0) return WriteErrorText(EIO);
    done += static_cast<std::size_t>(n);
  }
  end_ += static_cast<off_t>(bytes.size());
  return {};
}

void CsvLog::CutAndClose() {
  // Part of a record may have reached the file before the write failed.
  while (ftruncate(fd_, end_) != 0 && errno == EINTR) {
  }
  close(fd_);
  fd_ = -1;
}

void CsvLog::Write(const std::vector<std::string>& fields) {
  if (failed_) return;
  if (rows_in_file_ >= rows_per_file_) {
    // The next file; this one is whole, and on disk since every record was written out.
    const int closed = close(fd_);
    const int err = errno;
    fd_ = -1;
    if (closed != 0 && err != EINTR) {
      failed_ = true;
      throw AppError("Logging stopped: " + WriteErrorText(err), path_);
    }
    path_ = NumberedPath(first_path_, ++file_number_);
    const std::string error = Open();
    if (!error.empty()) {
      failed_ = true;
      throw AppError("Logging stopped: " + error, path_);
    }
  }
  const std::string error = Append(CsvRecord(fields));
  if (!error.empty()) {
    CutAndClose();
    failed_ = true;
    throw AppError("Logging stopped: " + error, path_);
  }
  ++rows_;
  ++rows_in_file_;
}

}  // namespace meters
