// What both programs' command lines do alike: options go in any order, as a user adds them to
// the menu's command; two commands at once are bad usage, and a value is never taken for a
// command. The caller has filled the per-user folder that --desktop uses.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/command.h"

namespace meters::testing {

struct OptionOrder {
  std::string program;                    // "ommix"
  std::string device;                     // a simulated device it measures on
  std::string file_command;               // its command that takes a recording
  std::vector<std::string> command_tail;  // what that command needs after its file
};

inline void ExpectOptionsInAnyOrder(CommandRun& program, const OptionOrder& o,
                                    const std::filesystem::path& dir) {
  const std::vector<std::vector<std::string>> accepted = {
      {"--desktop", "--console", "--device", o.device, "--blocks", "1"},
      {"--blocks", "1", "--console", "--device", o.device},
      {"--device", o.device, "--blocks", "1", "--desktop", "--console"},
      {"--csv", "--console", "--console", "--device", o.device, "--blocks", "1"},
  };
  for (const auto& args : accepted) {
    std::filesystem::current_path(dir);
    EXPECT_EQ(program.Run(args), 0) << args[0] << " " << args[1] << ": " << program.err();
    EXPECT_EQ(program.Lines().size(), 1u) << args[0] << " " << args[1];
  }
  std::filesystem::current_path(dir);
  struct Refused {
    std::vector<std::string> args;
    std::string says;
  };
  const std::string& command = o.file_command;
  const std::vector<Refused> refused = {
      {{"--console", command, "x.wav"}, "options --console and " + command + " are two commands"},
      {{command, "x.wav", "--list-devices"},
       "options " + command + " and --list-devices are two commands"},
      {{"--list-devices", "--desktop", "--console"},
       "options --list-devices and --console are two"},
  };
  for (const Refused& r : refused) {
    EXPECT_EQ(program.Run(r.args), 2) << r.says;
    EXPECT_EQ(program.err().rfind(o.program + ": " + r.says, 0), 0u) << program.err();
    EXPECT_NE(program.err().find("usage: " + o.program + " "), std::string::npos) << program.err();
    EXPECT_EQ(program.out(), "");
  }
  // A file named like a command is the file of the command before it (here the log above).
  std::vector<std::string> args = {command, "--console"};
  args.insert(args.end(), o.command_tail.begin(), o.command_tail.end());
  EXPECT_EQ(program.Run(args), 1) << program.err();
  EXPECT_EQ(program.err().rfind(o.program + ": --console: ", 0), 0u) << program.err();
}

}  // namespace meters::testing
