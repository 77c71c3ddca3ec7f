// A small reader of command-line options of the form "--name value" and "--flag", shared by
// the command-line front ends of both programs, and the frame that runs a front end and turns
// its outcome into an exit status. Bad usage throws UsageError, which the front ends report
// with exit status 2.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/error.h"

namespace meters {

class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& text) : std::runtime_error(text) {}
};

class CliArgs {
 public:
  // `valued` lists the options that take a value, `flags` those that do not.
  CliArgs(std::span<const std::string> args, const std::set<std::string>& valued,
          const std::set<std::string>& flags);

  bool Has(const std::string& name) const;
  std::optional<std::string> Text(const std::string& name) const;
  std::string Required(const std::string& name) const;
  // A file name: Text or Required, but an empty value, which names no file, is bad usage.
  std::optional<std::string> File(const std::string& name) const;
  std::string RequiredFile(const std::string& name) const;
  // A well-formed real; throws UsageError naming the option otherwise.
  std::optional<double> Real(const std::string& name) const;
  // A decimal integer within [low, high]; "0x10" and the like are refused.
  std::optional<std::int32_t> Integer(const std::string& name, std::int32_t low,
                                      std::int32_t high) const;
  // A decimal integer that is one of `allowed`.
  std::optional<std::int32_t> OneOf(const std::string& name,
                                    std::span<const std::int32_t> allowed) const;

 private:
  std::map<std::string, std::string> values_;
  std::set<std::string> flags_;
};

// The command that the arguments give, wherever it stands among them: the first name of the
// entry of `commands` that an argument matches (an entry lists a command's names), or "" for
// none. The values of the `valued` options are skipped, so that a value is never taken for a
// command. Two different commands are bad usage (UsageError).
std::string FindCommand(std::span<const std::string> args, const std::set<std::string>& valued,
                        std::span<const std::vector<std::string>> commands);

// The error for an argument that is neither a known option nor its value.
UsageError UnknownArgument(const std::string& arg);

// Throws AppError naming standard output when writing to `out` has failed, so that output
// lost on a full disk or a closed pipe is never reported as success.
void CheckOutput(std::ostream& out);

// Runs a command-line front end: `body` returns normally for success, throws UsageError for
// bad usage (exit status 2, with the usage text) or AppError for a file or data error
// (exit status 1); output that could not be written is an error too. Each message is one
// line on `err`, led by the program's name, with unprintable bytes escaped.
template <typename Body>
int RunCommand(const char* program, const char* usage, std::ostream& out, std::ostream& err,
               Body body) {
  try {
    body();
    out.flush();
    CheckOutput(out);
    return 0;
  } catch (const UsageError& e) {
    err << program << ": " << EscapeForTerminal(e.what()) << "\n"
        << "usage: " << usage << "\n";
    return 2;
  } catch (const AppError& e) {
    err << program << ": " << ConsoleErrorText(e) << "\n";
    return 1;
  }
}

}  // namespace meters
