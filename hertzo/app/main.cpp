// Program entry of the frequency meter.
#include <iostream>
#include <string>
#include <vector>

#include "hertzo/app/measure_command.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--measure") {
    return hertzo::RunMeasureCommand(args, std::cout, std::cerr);
  }
  std::cerr << "usage: hertzo --measure FILE [--sensitivity N] [--correction X] [--divider N]\n";
  return 2;
}
