// The text data files of both programs ("ommix.dat", "ommix_r.dat", "rang", "hz.dat"):
// lines of code page 1251 bytes. A line is read as a ShortText (its first 255 characters;
// the rest of the line is skipped), ends at LF or CR LF, and reading past the end gives empty
// lines. Written lines end with CR LF. Failures throw AppError with the input/output texts,
// naming the file.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "common/short_text.h"

namespace meters {

class DataFileReader {
 public:
  // Opens the file for reading; throws AppError ("File not found", "File access denied",
  // "Not a regular file", ...).
  explicit DataFileReader(const std::string& path);
  ~DataFileReader();
  DataFileReader(const DataFileReader&) = delete;
  DataFileReader& operator=(const DataFileReader&) = delete;

  // True when no character is left.
  bool AtEnd();
  // The next line without its line end; an empty text past the end of the file.
  ShortText ReadLine();

 private:
  [[noreturn]] void Fail(int err);

  std::string path_;
  std::FILE* file_ = nullptr;
};

// Opens `path` for reading, or with `write` for writing (created when missing, never emptied
// here), and refuses what is not a regular file, without waiting on it: a FIFO without a
// writer (or reader) or a device could hold the program in its open or its first read for
// ever, deaf to Ctrl-C. A folder is "File access denied", any other kind of file "Not a
// regular file". Returns the descriptor, in blocking mode; throws AppError naming the file.
int OpenRegularFile(const std::string& path, bool write);

// The file that writing `path` changes: `path` itself, or, when it is a symbolic link, the
// file it leads to (which need not exist yet), followed link by link. Throws AppError on a loop
// of links or a link that cannot be read.
std::string DataFileTarget(const std::string& path);

// The current directory as a ShortText (cut at 255 characters); the programs open their data
// files by bare names there.
ShortText CurrentDirectory();

// Writes the lines, each followed by CR LF, to a new file beside `path` and renames it over
// `path`, so that a failed write leaves the old file whole. A symbolic link is written
// through to its target and stays a link. An existing file without write permission, or a
// folder of that name, is "File access denied", for root as for anyone; a FIFO, a device or
// the like is "Not a regular file". Throws AppError on failure.
void WriteDataFile(const std::string& path, const std::vector<ShortText>& lines);

}  // namespace meters
