#include "common/window_mode.h"

#include <algorithm>

#include "common/cli_args.h"
#include "common/console.h"
#include "common/sound_cards.h"
#include "common/user_folder.h"

namespace meters {

int RunWindowMode(const char* program, const char* usage, std::span<const std::string> args,
                  std::ostream& out, std::ostream& err, const WindowRunner& windows,
                  bool need_playback) {
  if (std::find(args.begin(), args.end(), "--list-devices") != args.end()) {
    return RunCommand(program, usage, out, err, [&] {
      const CliArgs cli(args, {}, {"--list-devices"});
      PrintSoundCards(out, need_playback);
    });
  }
  int status = 0;
  const int usage_status = RunCommand(program, usage, out, err, [&] {
    const CliArgs cli(args, {"--device"}, {"--desktop"});
    if (!windows) throw UsageError("no command given");
    AudioDevices devices = ConsoleDevices(cli.Text("--device"));
    if (cli.Has("--desktop")) EnterUserFolder(program);
    status = windows(std::move(devices));
  });
  return usage_status != 0 ? usage_status : status;
}

}  // namespace meters
