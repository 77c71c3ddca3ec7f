#include "common/program_entry.h"

#include <algorithm>
#include <iostream>

#include "common/audio/standard_error.h"
#include "common/cli_args.h"
#include "common/csv_log.h"

namespace meters {
namespace {

bool Given(std::span<const std::string> args, std::initializer_list<const char*> names) {
  return std::any_of(args.begin(), args.end(), [&](const std::string& arg) {
    return std::any_of(names.begin(), names.end(), [&](const char* name) { return arg == name; });
  });
}

// The end of both programs' --help: the logs and the exit status.
constexpr const char kHelpEnd[] =
    "A log that cannot be created ends the start; one that cannot be written later is told\n"
    "once, measuring goes on without it and the exit status is 1. A log over a file that the\n"
    "program reads is refused as bad usage; data files, recordings and logs must be regular\n"
    "files.\n"
    "Exit status: 0 done, 1 file, data or device error, 2 bad usage.\n";

}  // namespace

int RunProgram(std::span<const std::string> args, std::ostream& out, std::ostream& err,
               const ProgramTable& table, const WindowRunner& windows,
               const StartErrorBox& start_error) {
  if (Given(args, {"--help", "-h"})) {
    return RunCommand(table.program, table.usage, out, err, [&] {
      out << table.program << ' ' << table.version << ", " << table.title
          << ".\n\nusage: " << table.usage << "\n\n"
          << table.help << kHelpEnd;
    });
  }
  if (Given(args, {"--version"})) {
    return RunCommand(table.program, table.usage, out, err,
                      [&] { out << table.program << ' ' << table.version << '\n'; });
  }
  std::vector<std::vector<std::string>> names;
  for (const ProgramCommand& command : table.commands) names.push_back({command.option});
  std::string command;
  const int usage = RunCommand(table.program, table.usage, out, err,
                               [&] { command = FindCommand(args, table.valued, names); });
  if (usage != 0) return usage;
  for (const ProgramCommand& entry : table.commands) {
    if (entry.option == command && entry.run) return entry.run(args, out, err);
  }
  return RunWindowMode(table.program, table.usage, args, out, err, windows, table.need_playback,
                       table.settings_files, start_error);
}

int ProgramMain(const char* program, int argc, char** argv, ProgramRun run,
                const WindowsRun& windows, const StartErrorShow& start_error) {
  LetWritesFailAtFileSizeLimit();
  const std::vector<std::string> args(argv + 1, argv + argc);
  const bool device_given = std::find(args.begin(), args.end(), "--device") != args.end();
  const int status = run(
      args, std::cout, std::cerr,
      [&](AudioDevices devices, const WindowOptions& options) {
        return windows(argc, argv, std::move(devices), device_given, options.precise);
      },
      [&](const AppError& error) { start_error(argc, argv, error); });
  // A sound device that did not answer is told; a thread still stuck in it ends the process.
  return FinishProcess(program, status);
}

}  // namespace meters
