// Program entry of the R,C,L meter.
#include <iostream>
#include <string>
#include <vector>

#include "ommix/app/analyze_command.h"
#include "ommix/app/console_command.h"
#include "ommix/gui/window_app.h"
#include "common/audio/audio_device.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--analyze") {
    return ommix::RunAnalyzeCommand(args, std::cout, std::cerr);
  }
  if (!args.empty() && args[0] == "--console") {
    return ommix::RunConsoleCommand(args, std::cout, std::cerr);
  }
  if (args.empty() || args[0] == "--device") {
    return ommix::gui::RunWindows(argc, argv, meters::MakeAudioDevices(args.size() > 1 ? args[1] : ""));
  }
  std::cerr << "usage: ommix --analyze FILE --mode MODE --freq HZ [options]\n"
               "       ommix --console [--device NAME] [--mode MODE] [--blocks N]\n";
  return 2;
}
