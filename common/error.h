// The one error type of both programs. A failing operation throws AppError with the text that
// the operator sees; the window layer (or a command-line front end) catches it in one place,
// shows the text with the full-stop rule and ends the handler that raised it. An error may carry
// a second text for the windows: the consoles speak English, the windows Russian.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace meters {

class AppError : public std::runtime_error {
 public:
  // What went wrong, where a program answers some errors in its own words.
  enum class Kind {
    kOther,
    kRateRefused,  // a sound device does not open at the sample rate asked for
  };

  // `file` names the file the error is about (empty when none); the error boxes and the
  // console lines lead with it.
  explicit AppError(const std::string& text, std::string file = {}, Kind kind = Kind::kOther)
      : std::runtime_error(text), file_(std::move(file)), kind_(kind) {}
  // An error with its own text for the windows (`window_text`, in Russian) beside the console's.
  static AppError WithWindowText(const std::string& text, std::string window_text,
                                 Kind kind = Kind::kOther) {
    AppError error(text, {}, kind);
    error.window_text_ = std::move(window_text);
    return error;
  }
  // ... about the file `file`.
  static AppError WithWindowText(const std::string& text, std::string window_text,
                                 std::string file) {
    AppError error = WithWindowText(text, std::move(window_text));
    error.file_ = std::move(file);
    return error;
  }
  const std::string& file() const { return file_; }
  Kind kind() const { return kind_; }
  // What a window shows: the window text when the error has one, else the text.
  std::string window_text() const { return window_text_.empty() ? what() : window_text_; }

 private:
  std::string file_;
  Kind kind_;
  std::string window_text_;
};

// Texts of the floating-point errors that the calibrations can meet.
inline constexpr std::string_view kDivisionByZeroText = "Floating point division by zero";
inline constexpr std::string_view kOverflowText = "Floating point overflow";
inline constexpr std::string_view kInvalidFloatText = "Invalid floating point operation";

// The text of an error box: the error's text with a full stop added when its last byte sorts
// after ".". Works on UTF-8 as on single-byte text, since every byte of a multi-byte UTF-8
// character is above ".".
std::string ErrorBoxText(std::string_view text);

// Bytes that are not printable (control characters, DEL, the C1 controls U+0080..U+009F,
// invalid UTF-8) as \xNN escapes, one for each byte, so that a file name or a typed text can
// never send raw control codes to a terminal. Every other well-formed UTF-8 character (the
// Russian letters) passes whole.
std::string EscapeForTerminal(std::string_view text);

// The length of the well-formed UTF-8 character that begins at byte `at` of `text`; 0 where
// none does (a stray, cut-off, overlong or surrogate sequence, or `at` past the end).
std::size_t Utf8CharacterLength(std::string_view text, std::size_t at);

// The number, counted from 1, of the character that begins at byte `at`: a well-formed UTF-8
// character counts once, each byte of an invalid one once.
std::size_t CharacterNumber(std::string_view text, std::size_t at);

// The most characters of a refused text that a message quotes.
inline constexpr std::size_t kQuotedCharacters = 60;

// A refused text as a message quotes it, escaped as EscapeForTerminal does: whole when it is
// short, else the kQuotedCharacters characters around byte `at` (the fault) with "…" where it
// is cut ("…r1+x5+c2…").
std::string TextAround(std::string_view text, std::size_t at);
// A refused text, or a part of one, between single quotes as TextAround shows it from its start.
std::string Quoted(std::string_view text);

// An error as one console line: "FILE: Text." (the box's text with the full-stop rule), led by
// the file when the error names one, with unprintable bytes escaped.
std::string ConsoleErrorText(const AppError& error);

// An error as the error box shows it: the window text with the full-stop rule, led by the
// file ("FILE: Text.", the file's unprintable bytes escaped) when the error names one.
std::string WindowErrorText(const AppError& error);

// The text of a file that is there but is neither a regular file nor a folder (a FIFO, a
// device, a socket), where a data file, a recording or a log is expected.
inline constexpr std::string_view kNotRegularFileText = "Not a regular file";

// Input/output error text for a system error code, in the programs' own numbering
// (2 file not found, 3 invalid filename, 4 too many open files, 5 access denied,
// 100 read beyond end of file, 101 disk full, 106 invalid numeric input).
std::string IoErrorText(int code);

// Maps a POSIX errno value to the programs' input/output error code above; codes without
// a counterpart keep their errno value and are shown as "I/O error %d".
int IoErrorCodeFromErrno(int err);

}  // namespace meters
