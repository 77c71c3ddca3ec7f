// Program entry of the R,C,L meter: the windows, or a command-line mode.
#include <iostream>
#include <string>
#include <vector>

#include "ommix/app/command_line.h"
#include "ommix/gui/window_app.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return ommix::RunOmmix(args, std::cout, std::cerr, [&](meters::AudioDevices devices) {
    return ommix::gui::RunWindows(argc, argv, std::move(devices));
  });
}
