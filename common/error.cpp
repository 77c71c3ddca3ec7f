#include "common/error.h"

#include <algorithm>
#include <cerrno>
#include <vector>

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

std::size_t Utf8CharacterLength(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  const auto c = static_cast<unsigned char>(text[at]);
  if (c < 0x80) return 1;
  const std::size_t len = c >= 0xc2 && c <= 0xdf   ? 2
                          : c >= 0xe0 && c <= 0xef ? 3
                          : c >= 0xf0 && c <= 0xf4 ? 4
                                                   : 0;
  if (len == 0 || at + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((static_cast<unsigned char>(text[at + k]) & 0xc0) != 0x80) return 0;
  }
  const auto c1 = static_cast<unsigned char>(text[at + 1]);
  if (len == 3 && ((c == 0xe0 && c1 < 0xa0) || (c == 0xed && c1 >= 0xa0)))
    return 0;  // overlong, surrogate
  if (len == 4 && ((c == 0xf0 && c1 < 0x90) || (c == 0xf4 && c1 >= 0x90)))
    return 0;  // overlong, too large
  return len;
}

std::string EscapeForTerminal(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  auto escape = [&](std::string_view bytes) {
    for (const char byte : bytes) {
      const auto c = static_cast<unsigned char>(byte);
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  };
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = std::max<std::size_t>(Utf8CharacterLength(text, i), 1);
    const std::string_view character = text.substr(i, len);
    const auto c = static_cast<unsigned char>(character[0]);
    const bool control = c < 0x20 || c == 0x7f ||
                         (c == 0xc2 && len == 2 && static_cast<unsigned char>(character[1]) < 0xa0);
    const bool invalid = c >= 0x80 && Utf8CharacterLength(text, i) == 0;
    if (control || invalid) {
      escape(character);
    } else {
      out.append(character);
    }
    i += len;
  }
  return out;
}

std::size_t CharacterNumber(std::string_view text, std::size_t at) {
  std::size_t number = 1;
  for (std::size_t i = 0; i < at && i < text.size(); ++number) {
    i += std::max<std::size_t>(Utf8CharacterLength(text, i), 1);
  }
  return number;
}

std::string TextAround(std::string_view text, std::size_t at) {
  // The byte where each character begins.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size();) {
    starts.push_back(i);
    i += std::max<std::size_t>(Utf8CharacterLength(text, i), 1);
  }
  if (starts.size() <= kQuotedCharacters) return EscapeForTerminal(text);
  const std::size_t fault = CharacterNumber(text, at) - 1;
  const std::size_t last = starts.size();
  std::size_t first = fault > kQuotedCharacters / 2 ? fault - kQuotedCharacters / 2 : 0;
  first = std::min(first, last - kQuotedCharacters);
  const std::size_t end = first + kQuotedCharacters;
  const std::size_t from = starts[first];
  const std::size_t to = end < last ? starts[end] : text.size();
  std::string shown = first > 0 ? "…" : "";
  shown += EscapeForTerminal(text.substr(from, to - from));
  if (end < last) shown += "…";
  return shown;
}

std::string Quoted(std::string_view text) {
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) about a literal added in
  // front of a temporary string.
  std::string quoted(1, '\'');
  quoted += TextAround(text, 0);
  quoted += '\'';
  return quoted;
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
