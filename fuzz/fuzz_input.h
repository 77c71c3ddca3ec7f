// Helpers shared by the fuzz targets: taking typed values off the front of the fuzzer's bytes,
// and an in-memory file that the data-file readers open by a path, so that each run reads
// its bytes as a file without touching the disk.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/short_text.h"

namespace meters::fuzz {

// Consumes the input from its front; past the end, values are zero.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  template <typename T>
  T Take() {
    T value{};
    const std::size_t n = std::min(sizeof(T), size_);
    std::memcpy(&value, data_, n);
    data_ += n;
    size_ -= n;
    return value;
  }
  // The bytes not taken yet.
  std::string_view Rest() const { return {reinterpret_cast<const char*>(data_), size_}; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// One in-memory file, rewritten for every run and opened again by its /proc path.
class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("fuzz", 0)) {
    if (fd_ < 0) std::abort();
  }
  ~MemoryFile() { close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Replaces the contents and returns the path that opens them.
  std::string Hold(std::string_view bytes) {
    if (ftruncate(fd_, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n =
          pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
    return "/proc/self/fd/" + std::to_string(fd_);
  }

 private:
  int fd_;
};

// A data file's lines as the file holds them, each ended by CR LF: what a writer would write,
// for reading back.
inline std::string DataFileBytes(const std::vector<ShortText>& lines) {
  std::string bytes;
  for (const auto& line : lines) bytes += line.str() + "\r\n";
  return bytes;
}

// Stops the run as a finding, with a message that says which property broke.
[[noreturn]] inline void Finding(const std::string& what) {
  std::fprintf(stderr, "finding: %s\n", what.c_str());
  std::abort();
}

}  // namespace meters::fuzz
