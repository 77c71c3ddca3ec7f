// The one error type of both programs. A failing operation throws AppError with the text that
// the operator sees; the window layer (or a command-line front end) catches it in one place,
// shows the text with the full-stop rule and ends the handler that raised it.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace meters {

class AppError : public std::runtime_error {
 public:
  explicit AppError(const std::string& text) : std::runtime_error(text) {}
};

// Texts of the floating-point errors that the calibrations can meet.
inline constexpr std::string_view kDivisionByZeroText = "Floating point division by zero";
inline constexpr std::string_view kInvalidFloatText = "Invalid floating point operation";

// The text of an error box: the error's text with a full stop added when its last byte sorts
// after ".". Works on UTF-8 as on single-byte text, since every byte of a multi-byte UTF-8
// character is above ".".
std::string ErrorBoxText(std::string_view text);

// Input/output error text for a system error code, in the programs' own numbering
// (2 file not found, 3 invalid filename, 4 too many open files, 5 access denied,
// 100 read beyond end of file, 101 disk full, 106 invalid numeric input).
std::string IoErrorText(int code);

// Maps a POSIX errno value to the programs' input/output error code above; codes without
// a counterpart keep their errno value and are shown as "I/O error %d".
int IoErrorCodeFromErrno(int err);

}  // namespace meters
