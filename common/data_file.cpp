#include "common/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "common/error.h"

namespace meters {
namespace {

[[noreturn]] void ThrowIo(int err) {
  throw AppError(IoErrorText(IoErrorCodeFromErrno(err)));
}

}  // namespace

DataFileReader::DataFileReader(const std::string& path) {
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) ThrowIo(errno);
  struct stat info {};
  if (fstat(fileno(file_), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(file_);
    file_ = nullptr;
    ThrowIo(EACCES);  // a folder cannot be read as a data file
  }
}

DataFileReader::~DataFileReader() {
  if (file_ != nullptr) std::fclose(file_);
}

void DataFileReader::Fail(int err) {
  ThrowIo(err == 0 ? EIO : err);
}

bool DataFileReader::AtEnd() {
  const int c = std::getc(file_);
  if (c == EOF) {
    if (std::ferror(file_)) Fail(errno);
    return true;
  }
  std::ungetc(c, file_);
  return false;
}

ShortText DataFileReader::ReadLine() {
  std::string line;
  for (;;) {
    const int c = std::getc(file_);
    if (c == EOF) {
      if (std::ferror(file_)) Fail(errno);
      break;
    }
    if (c == '\n') break;
    if (line.size() <= ShortText::kMaxLength) line += static_cast<char>(c);
  }
  // Only a CR that ends the line belongs to the line end; one kept past the cut is a character.
  if (!line.empty() && line.back() == '\r' && line.size() <= ShortText::kMaxLength) line.pop_back();
  return ShortText(line);
}

ShortText CurrentDirectory() {
  char path[PATH_MAX];
  return getcwd(path, sizeof path) != nullptr ? ShortText(path) : ShortText();
}

void WriteDataFile(const std::string& path, const std::vector<ShortText>& lines) {
  std::string data;
  for (const ShortText& line : lines) {
    data += line.str();
    data += "\r\n";
  }

  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) ThrowIo(errno);
  auto fail = [&](int err) {
    close(fd);
    unlink(temp.c_str());
    ThrowIo(err);
  };

  // The new file keeps the old one's permissions, or gets the usual ones for a new file.
  struct stat old {};
  mode_t mode = 0;
  if (stat(path.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (fchmod(fd, mode) != 0) fail(errno);

  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (fsync(fd) != 0) fail(errno);
  if (close(fd) != 0) {
    const int err = errno;
    unlink(temp.c_str());
    ThrowIo(err);
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    unlink(temp.c_str());
    ThrowIo(err);
  }
}

}  // namespace meters
