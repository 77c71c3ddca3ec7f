// Running a command-line front end in a test: its exit status, output lines and tab-separated
// fields, and an output stream that fails as standard output on a full disk does.
#pragma once

#include <functional>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace meters::testing {

inline std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) parts.push_back(part);
  if (!text.empty() && text.back() == separator && separator == '\t') parts.emplace_back();
  return parts;
}

// Every write fails, as on "> /dev/full".
class FullOutput : private std::streambuf, public std::ostream {
 public:
  FullOutput() : std::ostream(static_cast<std::streambuf*>(this)) {}

 private:
  std::streambuf::int_type overflow(std::streambuf::int_type) override {
    return std::streambuf::traits_type::eof();
  }
};

class CommandRun {
 public:
  using Command = std::function<int(std::span<const std::string>, std::ostream&, std::ostream&)>;
  explicit CommandRun(Command command) : command_(std::move(command)) {}

  int Run(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    return command_(args, out_, err_);
  }
  // Runs with its output to a stream whose writes fail.
  int RunToFullOutput(const std::vector<std::string>& args) {
    FullOutput full;
    out_.str("");
    err_.str("");
    return command_(args, full, err_);
  }
  std::string out() const { return out_.str(); }
  std::string err() const { return err_.str(); }
  std::vector<std::string> Lines() const { return Split(out_.str(), '\n'); }
  // The fields of output line `index` (negative: from the end).
  std::vector<std::string> Fields(int index) const {
    const auto lines = Lines();
    const int at = index < 0 ? static_cast<int>(lines.size()) + index : index;
    return Split(lines.at(static_cast<std::size_t>(at)), '\t');
  }

 private:
  Command command_;
  std::ostringstream out_;
  std::ostringstream err_;
};

}  // namespace meters::testing
