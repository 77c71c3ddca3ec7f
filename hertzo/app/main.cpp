// Program entry of the frequency meter.
#include <iostream>
#include <string>
#include <vector>

#include "hertzo/app/console_command.h"
#include "hertzo/app/measure_command.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--measure") {
    return hertzo::RunMeasureCommand(args, std::cout, std::cerr);
  }
  if (!args.empty() && args[0] == "--console") {
    return hertzo::RunConsoleCommand(args, std::cout, std::cerr);
  }
  std::cerr << "usage: hertzo --measure FILE [--sensitivity N] [--correction X] [--divider N]\n"
               "       hertzo --console [--device NAME] [--rate HZ] [--blocks N]\n";
  return 2;
}
