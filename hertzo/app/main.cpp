// Program entry of the frequency meter: the windows, or a command-line mode.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "common/audio/standard_error.h"
#include "common/csv_log.h"
#include "hertzo/app/command_line.h"
#include "hertzo/gui/window_app.h"

int main(int argc, char** argv) {
  meters::LetWritesFailAtFileSizeLimit();
  const std::vector<std::string> args(argv + 1, argv + argc);
  const bool device_given = std::find(args.begin(), args.end(), "--device") != args.end();
  const int status = hertzo::RunHertzo(
      args, std::cout, std::cerr,
      [&](meters::AudioDevices devices, const meters::WindowOptions& options) {
        return hertzo::gui::RunWindows(argc, argv, std::move(devices), device_given,
                                       options.precise);
      },
      [&](const meters::AppError& error) { hertzo::gui::ShowStartError(argc, argv, error); });
  // A sound device that did not answer is told; a thread still stuck in it ends the process.
  return meters::FinishProcess("hertzo", status);
}
