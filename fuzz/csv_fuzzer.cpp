// Fuzzes the CSV log. The input is a double, a byte for the records a file holds (1 to 4),
// then records of fields (byte 0x1E ends a record, 0x1F a field; every other byte, commas,
// quotes, CR and LF among them, is field text). Each record is read
// back by a strict RFC 4180 reader (a blank line reads as a record without fields, as
// spreadsheets and Python's csv module take it) and must come back whole; the log written
// with the first record as its header, a few records a file, must hold every record in order
// under its mark and header in each file; and the double must be written as a plain decimal
// that reads back to the same value.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/csv_log.h"
#include "common/error.h"
#include "fuzz/fuzz_input.h"

namespace {

using meters::fuzz::Finding;
using Record = std::vector<std::string>;

// Reads records from `text` from `pos` on; false when the text is not well-formed CSV.
bool ReadRecords(const std::string& text, std::size_t pos, std::vector<Record>& records) {
  while (pos < text.size()) {
    Record record;
    if (text.compare(pos, 2, "\r\n") == 0) {  // a blank line
      records.push_back(record);
      pos += 2;
      continue;
    }
    while (true) {
      std::string field;
      if (pos < text.size() && text[pos] == '"') {
        ++pos;
        while (true) {
          if (pos >= text.size()) return false;  // the quote never closes
          if (text[pos] == '"') {
            if (pos + 1 < text.size() && text[pos + 1] == '"') {
              field += '"';
              pos += 2;
              continue;
            }
            ++pos;
            break;
          }
          field += text[pos++];
        }
      } else {
        while (pos < text.size() && text[pos] != ',' && text[pos] != '\r') {
          if (text[pos] == '"' || text[pos] == '\n') return false;  // only quoted fields hold these
          field += text[pos++];
        }
      }
      record.push_back(field);
      if (pos < text.size() && text[pos] == ',') {
        ++pos;
        continue;
      }
      if (text.compare(pos, 2, "\r\n") != 0) return false;
      pos += 2;
      break;
    }
    records.push_back(record);
  }
  return true;
}

std::string Shown(const Record& record) {
  std::string text = "[";
  for (const std::string& field : record) text += "<" + field + ">";
  return text + "]";
}

void CheckRecord(const Record& record) {
  const std::string written = meters::CsvRecord(record);
  std::vector<Record> read;
  if (!ReadRecords(written, 0, read)) Finding("not well-formed: " + written);
  if (read.size() != 1 || read[0] != record) {
    Finding(Shown(record) + " reads back as " + (read.empty() ? "nothing" : Shown(read[0])));
  }
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void CheckLog(const std::vector<Record>& records, long rows_per_file) {
  // The logs' folder, removed when the fuzzer ends.
  struct Folder {
    std::filesystem::path path;
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Folder temporary = [] {
    char name[] = "/tmp/csv_fuzzer_XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    return Folder{name};
  }();
  const std::filesystem::path& folder = temporary.path;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directory(folder);
  const Record& header = records.front();
  try {
    meters::CsvLog log((folder / "log.csv").string(), header, rows_per_file);
    for (std::size_t i = 1; i < records.size(); ++i) log.Write(records[i]);
  } catch (const meters::AppError& e) {
    Finding(std::string("the log failed: ") + e.what());
  }
  std::vector<Record> rows;
  for (int number = 1;; ++number) {
    const std::filesystem::path path =
        folder / (number == 1 ? "log.csv" : "log-" + std::to_string(number) + ".csv");
    if (!std::filesystem::exists(path)) break;
    const std::string text = ReadFile(path);
    if (text.compare(0, 3, "\xEF\xBB\xBF") != 0) Finding("no byte-order mark in " + path.string());
    std::vector<Record> read;
    if (!ReadRecords(text, 3, read)) Finding("not well-formed: " + path.string());
    if (read.empty() || read[0] != header) Finding("no header in " + path.string());
    if (static_cast<long>(read.size()) - 1 > rows_per_file) Finding("too many rows in a file");
    rows.insert(rows.end(), read.begin() + 1, read.end());
  }
  if (rows.size() != records.size() - 1) {
    Finding(std::to_string(records.size() - 1) + " rows written, " + std::to_string(rows.size()) +
            " read");
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] != records[i + 1]) Finding("row " + std::to_string(i + 1) + " changed");
  }
}

void CheckDecimal(double value) {
  const std::string text = meters::PlainDecimal(value);
  if (!std::isfinite(value)) {
    if (!text.empty()) Finding("a value that is no number written as " + text);
    return;
  }
  if (text.find_first_not_of("-0123456789.") != std::string::npos) {
    Finding("not a plain decimal: " + text);
  }
  if (std::strtod(text.c_str(), nullptr) != value) Finding(text + " reads back as another value");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  meters::fuzz::Input in(data, size);
  CheckDecimal(in.Take<double>());
  const long rows_per_file = 1 + in.Take<std::uint8_t>() % 4;
  std::vector<Record> records(1, Record(1));
  for (const char c : in.Rest()) {
    if (c == '\x1E') {
      if (records.size() == 64) break;
      records.emplace_back(1);
    } else if (c == '\x1F') {
      records.back().emplace_back();
    } else {
      records.back().back() += c;
    }
  }
  for (const Record& record : records) CheckRecord(record);
  CheckLog(records, rows_per_file);
  return 0;
}
