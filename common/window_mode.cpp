#include "common/window_mode.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/cli_args.h"
#include "common/console.h"
#include "common/sound_cards.h"
#include "common/user_folder.h"

namespace meters {

int RunWindowMode(const char* program, const char* usage, std::span<const std::string> args,
                  std::ostream& out, std::ostream& err, const WindowRunner& windows,
                  bool need_playback, const std::vector<std::string>& settings_files,
                  const StartErrorBox& start_error) {
  if (std::find(args.begin(), args.end(), "--list-devices") != args.end()) {
    return RunCommand(program, usage, out, err, [&] {
      const CliArgs cli(args, {}, {"--list-devices"});
      PrintSoundCards(out, need_playback);
    });
  }
  int status = 0;
  std::optional<AppError> start_failed;
  const int usage_status = RunCommand(program, usage, out, err, [&] {
    // The window's own options are taken out before the shared ones are read.
    WindowOptions options;
    std::vector<std::string> rest;
    for (const std::string& arg : args) {
      const bool on = arg == "--precise";
      if (!on && arg != "--no-precise") {
        rest.push_back(arg);
      } else if (options.precise && *options.precise != on) {
        throw UsageError("options --precise and --no-precise exclude each other");
      } else {
        options.precise = on;
      }
    }
    const CliArgs cli(rest, {"--device"}, {"--desktop"});
    if (!windows) throw UsageError("no command given");
    AudioDevices devices = ConsoleDevices(cli.Text("--device"));
    try {
      if (cli.Has("--desktop")) EnterUserFolder(program);
      // A window without its settings would open half built, on its design texts.
      if (const std::vector<std::string> missing = MissingFiles(settings_files); !missing.empty()) {
        throw MissingSettingsError(program, missing);
      }
    } catch (const AppError& e) {
      start_failed = e;
      throw;
    }
    status = windows(std::move(devices), options);
  });
  if (start_failed && start_error) {
    err.flush();
    start_error(*start_failed);
  }
  return usage_status != 0 ? usage_status : status;
}

}  // namespace meters
