// A measurement log as CSV files that spreadsheets open: one record per reading, written
// straight to disk so that a run cut short by a crash or a power loss keeps every reading
// before it, and cut back to its last whole record when a write fails, so that the file never
// ends in half a record. A long run goes on in numbered files beside the first, each below the
// spreadsheets' row limit.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace meters {

// A number as a plain decimal with a point and no exponent, the shortest text that reads back
// to the same double (1e-7 is "0.0000001", 1e21 "1000000000000000000000"); "" for NaN and
// infinities.
std::string PlainDecimal(double value);

// One RFC 4180 record: fields joined by commas, a field quoted (quotes doubled) when it holds
// a comma, a quote, CR or LF, or when it is the record's only field and empty (so that a
// reader does not take its line for a blank one); ends with CRLF.
std::string CsvRecord(const std::vector<std::string>& fields);

// Makes a write past the file size limit (ulimit -f) fail with EFBIG, which the log and the
// data files handle, instead of ending the process by SIGXFSZ part way through a record. Both
// programs call it first thing.
void LetWritesFailAtFileSizeLimit();

class CsvLog {
 public:
  // Spreadsheets stop at 1,048,576 rows; a file holds this many records after its header.
  static constexpr long kDefaultRowsPerFile = 1000000;

  // Creates (or empties) the file, writes a UTF-8 byte-order mark (so that spreadsheets read
  // the Cyrillic texts right) and the header record. Throws AppError(text, path) when it
  // cannot, or when the path names a FIFO, a device or a folder (nothing is waited on).
  // After `rows_per_file` records the log goes on in "NAME-2.csv", "NAME-3.csv", ... beside
  // it, each with its own mark and header.
  CsvLog(std::string path, std::vector<std::string> header,
         long rows_per_file = kDefaultRowsPerFile);
  ~CsvLog();
  CsvLog(const CsvLog&) = delete;
  CsvLog& operator=(const CsvLog&) = delete;

  // Appends one record with a single write; it is on disk (handed to the kernel) on return.
  // The first time a record cannot be written whole (disk full, file size limit, the file or
  // its folder removed), the file is cut back to the end of its last whole record and closed,
  // and AppError naming the file is thrown; every later call does nothing.
  void Write(const std::vector<std::string>& fields);

  bool failed() const { return failed_; }
  // Records written after the header, in all files.
  long rows() const { return rows_; }
  // The file being written now.
  const std::string& path() const { return path_; }

 private:
  // Creates `path_` and writes its mark and header; returns the error's text, empty when done.
  std::string Open();
  // Writes `bytes` whole at the end of the file; returns the error's text, empty when done.
  std::string Append(const std::string& bytes);
  // Cuts the file back to its last whole record and closes it.
  void CutAndClose();

  std::string first_path_;
  std::string path_;
  std::string header_;  // the mark and the header record, as written at the top of every file
  long rows_per_file_;
  long rows_ = 0;
  long rows_in_file_ = 0;
  int file_number_ = 1;
  int fd_ = -1;
  off_t end_ = 0;  // end of the last whole record
  bool failed_ = false;
};

}  // namespace meters
