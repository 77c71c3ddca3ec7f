/*
 * Turns errors into the texts an operator reads. An errno value becomes a program code in
 * IoErrorCodeFromErrno and a text in IoErrorText; ErrorBoxText then adds the full stop, and the
 * console and window texts put the file name in front. The console line is escaped whole, the
 * window text only in its file name.
 */
#include "common/error.h"

#include <cerrno>

namespace meters {

std::string ErrorBoxText(std::string_view text) {
  std::string out(text);
  // Compared unsigned, since a UTF-8 byte such as 0xd0 is negative where char is signed. "Disk
  // full" gains a stop; a text ending in ")" or "." does not.
  if (!out.empty() && static_cast<unsigned char>(out.back()) > static_cast<unsigned char>('.')) {
    out += '.';
  }
  return out;
}

std::string EscapeForTerminal(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  auto escape = [&](unsigned char c) {
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // A well-formed UTF-8 sequence of 2 to 4 bytes passes as it is.
    const std::size_t len = c >= 0xc2 && c <= 0xdf   ? 2
                            : c >= 0xe0 && c <= 0xef ? 3
                            : c >= 0xf0 && c <= 0xf4 ? 4
                                                     : 0;
    // A sequence cut short by the end of the text fails here, as do bytes that cannot lead one
    // (length 0).
    bool ok = len != 0 && i + len <= text.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      ok = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
    }
    if (ok && len == 3) {
      const auto c1 = static_cast<unsigned char>(text[i + 1]);
      ok = !(c == 0xe0 && c1 < 0xa0) && !(c == 0xed && c1 >= 0xa0);  // overlong, surrogate
    } else if (ok && len == 4) {
      const auto c1 = static_cast<unsigned char>(text[i + 1]);
      ok = !(c == 0xf0 && c1 < 0x90) && !(c == 0xf4 && c1 >= 0x90);
    }
    if (ok) {
      out.append(text.substr(i, len));
      i += len;
    } else {
      // One byte is escaped at a time, so a valid character after a broken lead survives: 0xd0
      // then "A" gives \xd0A.
      escape(c);
      ++i;
    }
  }
  return out;
}

std::string ConsoleErrorText(const AppError& error) {
  std::string line;
  if (!error.file().empty()) line = error.file() + ": ";
  line += ErrorBoxText(error.what());
  // Escaping comes last so that the full-stop rule sees the raw last byte: a text ending in LF
  // gets no stop.
  return EscapeForTerminal(line);
}

std::string WindowErrorText(const AppError& error) {
  const std::string text = ErrorBoxText(error.window_text());
  return error.file().empty() ? text : EscapeForTerminal(error.file()) + ": " + text;
}

std::string IoErrorText(int code) {
  switch (code) {
    case 2:
      return "File not found";
    case 3:
      return "Invalid filename";
    case 4:
      return "Too many open files";
    case 5:
      return "File access denied";
    case 100:
      return "Read beyond end of file";
    case 101:
      return "Disk full";
    case 106:
      return "Invalid numeric input";
    default:
      return "I/O error " + std::to_string(code);
  }
}

int IoErrorCodeFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
    case EISDIR:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EROFS:
      return 5;
    case ENOSPC:
    case EDQUOT:
      return 101;
    default:
      return err;
  }
}

}  // namespace meters
