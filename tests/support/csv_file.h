// Reads a CSV log back as a spreadsheet program would, through Python's csv module (with the
// byte-order mark taken off), so that the log is checked by a reader other than our own.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/command.h"

namespace meters::testing {

// The records of `path`, each as its fields; a record holding a tab or a newline, or a file
// that Python cannot read, fails the reading (an empty result with `error` set).
inline std::vector<std::vector<std::string>> ReadCsv(const std::string& path, std::string& error) {
  const std::string script =
      "import csv, sys\n"
      "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
      "    for r in csv.reader(f, strict=True):\n"
      "        if any('\\t' in x or '\\n' in x or '\\r' in x for x in r): sys.exit('bad field')\n"
      "        sys.stdout.write('\\t'.join(r) + '\\n')\n";
  // Both go to the shell in single quotes.
  const auto quoted = [](const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  };
  const std::string command =
      "PYTHONIOENCODING=utf-8 python3 -c " + quoted(script) + " " + quoted(path) + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    error = "python3 did not start";
    return {};
  }
  std::string output;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  if (pclose(pipe) != 0) {
    error = "python3: " + output;
    return {};
  }
  std::vector<std::vector<std::string>> records;
  for (const std::string& line : Split(output, '\n')) records.push_back(Split(line, '\t'));
  return records;
}

}  // namespace meters::testing
