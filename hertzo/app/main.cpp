// Program entry of the frequency meter on the command line.
#include <iostream>
#include <string>
#include <vector>

#include "hertzo/app/command_line.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return hertzo::RunHertzo(args, std::cout, std::cerr);
}
