// The program entry of both meters, written once and driven by a table of each program's
// commands: --help and --version whatever else is given, then the one command option given
// (wherever it stands among the arguments), or without one the window mode (--list-devices or
// the windows). main itself is one call (ProgramMain), so that tests drive exactly what the
// program entry runs through RunProgram.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "common/audio/audio_device.h"
#include "common/error.h"
#include "common/window_mode.h"

namespace meters {

// A command of the command line: `args` are the arguments after the program name, the
// command's own option included. Returns the exit status.
using CommandRun =
    std::function<int(std::span<const std::string> args, std::ostream& out, std::ostream& err)>;

// One entry of a program's table: the command's option and what runs it; none runs
// --list-devices, which the window mode lists.
struct ProgramCommand {
  std::string option;
  CommandRun run;
};

struct ProgramTable {
  const char* program;  // "ommix"
  const char* version;
  const char* usage;  // after an error of usage
  // --help and -h: "PROGRAM VERSION, TITLE.", the usage, then `help` and the lines of the logs
  // and the exit status.
  const char* title;
  const char* help;
  // The options that take a value, of every command, and the commands.
  std::set<std::string> valued;
  std::vector<ProgramCommand> commands;
  // The window mode's: sound cards that also play, the files its start-up reads.
  bool need_playback;
  std::vector<std::string> settings_files;
};

// args are the arguments after the program name; without a command option the windows open
// (through `windows`). Returns the exit status: 0, 1 for a file, data or device error or output
// that cannot be written, 2 for bad usage. An error that stops the start before the window
// opens is shown through `start_error` too.
int RunProgram(std::span<const std::string> args, std::ostream& out, std::ostream& err,
               const ProgramTable& table, const WindowRunner& windows = {},
               const StartErrorBox& start_error = {});

// What main hands on: the program's command line (RunProgram over its table), its windows on
// the devices (`device_given`: they come from --device) and its box for an error of the start.
using ProgramRun = int (*)(std::span<const std::string> args, std::ostream& out, std::ostream& err,
                           const WindowRunner& windows, const StartErrorBox& start_error);
using WindowsRun = std::function<int(int& argc, char** argv, AudioDevices devices,
                                     bool device_given, std::optional<bool> precise)>;
using StartErrorShow = std::function<void(int& argc, char** argv, const AppError& error)>;

// The whole of main: writes may fail at the file size limit instead of ending the process, the
// command line runs on standard output and error, and a sound device that did not answer is
// told (a thread still stuck in it ends the process). Returns main's status.
int ProgramMain(const char* program, int argc, char** argv, ProgramRun run,
                const WindowsRun& windows, const StartErrorShow& start_error);

}  // namespace meters
