// Program entry of the R,C,L meter on the command line.
#include <iostream>
#include <string>
#include <vector>

#include "ommix/app/command_line.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return ommix::RunOmmix(args, std::cout, std::cerr);
}
