// A small reader of command-line options of the form "--name value" and "--flag", shared by
// the command-line front ends of both programs. Bad usage throws UsageError, which the front
// ends report with exit status 2.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>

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
  // A well-formed real; throws UsageError naming the option otherwise.
  std::optional<double> Real(const std::string& name) const;
  // A well-formed integer within [low, high].
  std::optional<std::int32_t> Integer(const std::string& name, std::int32_t low,
                                      std::int32_t high) const;

 private:
  std::map<std::string, std::string> values_;
  std::set<std::string> flags_;
};

}  // namespace meters

#include <ostream>

#include "common/error.h"

namespace meters {

// Runs a command-line front end: `body` returns normally for success, throws UsageError for
// bad usage (exit status 2, with the usage text) or AppError for a file or data error
// (exit status 1). Each message is one line on `err`, led by the program's name.
template <typename Body>
int RunCommand(const char* program, const char* usage, std::ostream& err, Body body) {
  try {
    body();
    return 0;
  } catch (const UsageError& e) {
    err << program << ": " << e.what() << "\n"
        << "usage: " << usage << "\n";
    return 2;
  } catch (const AppError& e) {
    err << program << ": " << e.what() << "\n";
    return 1;
  }
}

}  // namespace meters
