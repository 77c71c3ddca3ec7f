#include "common/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "common/error.h"

namespace meters {
namespace {

[[noreturn]] void ThrowIo(int err, const std::string& path) {
  throw AppError(IoErrorText(IoErrorCodeFromErrno(err)), path);
}

}  // namespace

std::string DataFileTarget(const std::string& path) {
  constexpr int kMaxLinks = 40;
  std::string target = path;
  for (int links = 0;; ++links) {
    struct stat info {};
    if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return target;
    if (links == kMaxLinks) ThrowIo(ELOOP, path);
    std::string link(PATH_MAX, '\0');
    const ssize_t n = readlink(target.c_str(), link.data(), link.size());
    if (n < 0) ThrowIo(errno, path);
    if (static_cast<std::size_t>(n) >= link.size()) ThrowIo(ENAMETOOLONG, path);
    link.resize(static_cast<std::size_t>(n));
    // A relative link is relative to the folder that holds it.
    const std::size_t slash = target.rfind('/');
    if (link.empty() || link[0] == '/' || slash == std::string::npos) {
      target = link;
    } else {
      target = target.substr(0, slash + 1) + link;
    }
  }
}

namespace {

// Throws unless `info` is that of a regular file.
void RequireRegular(const struct stat& info, const std::string& path) {
  if (S_ISREG(info.st_mode)) return;
  if (S_ISDIR(info.st_mode)) ThrowIo(EACCES, path);  // a folder cannot be a data file
  throw AppError(std::string(kNotRegularFileText), path);
}

}  // namespace

int OpenRegularFile(const std::string& path, bool write) {
  // Looked at before the open, which on a FIFO without a partner fails (writing) or would
  // wait, and which may act on a device.
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) RequireRegular(info, path);
  const int flags = (write ? O_WRONLY | O_CREAT : O_RDONLY) | O_NOCTTY | O_CLOEXEC;
  int fd = -1;
  do {
    fd = open(path.c_str(), flags | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) ThrowIo(errno, path);
  // What was opened may not be what was looked at, if the name was replaced meanwhile.
  const auto fail = [&](int err) {
    close(fd);
    ThrowIo(err, path);
  };
  if (fstat(fd, &info) != 0) fail(errno);
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    RequireRegular(info, path);
  }
  const int status = fcntl(fd, F_GETFL);
  if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) fail(errno);
  return fd;
}

DataFileReader::DataFileReader(const std::string& path) : path_(path) {
  const int fd = OpenRegularFile(path, false);
  file_ = fdopen(fd, "rb");
  if (file_ == nullptr) {
    const int err = errno;
    close(fd);
    ThrowIo(err, path_);
  }
}

DataFileReader::~DataFileReader() {
  if (file_ != nullptr) std::fclose(file_);
}

void DataFileReader::Fail(int err) {
  ThrowIo(err == 0 ? EIO : err, path_);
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

  const std::string target = DataFileTarget(path);
  // The new file keeps the old one's permissions, or gets the usual ones for a new file. A
  // file that may not be written is refused as a plain write would refuse it, although the
  // rename could replace it: its permission bits are the user's protection, which holds for
  // root too, whom access() lets through.
  struct stat old {};
  mode_t mode = 0;
  if (stat(target.c_str(), &old) == 0) {
    RequireRegular(old, path);  // a folder or a FIFO stands where the file goes
    if ((old.st_mode & 0222) == 0) ThrowIo(EACCES, path);
    if (access(target.c_str(), W_OK) != 0) ThrowIo(errno, path);
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }

  std::string temp = target + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) ThrowIo(errno, path);
  auto fail = [&](int err) {
    close(fd);
    unlink(temp.c_str());
    ThrowIo(err, path);
  };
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
    ThrowIo(err, path);
  }
  if (rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    unlink(temp.c_str());
    ThrowIo(err, path);
  }
}

}  // namespace meters
