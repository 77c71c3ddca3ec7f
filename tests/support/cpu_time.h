// The CPU time that the whole test process has used, for checks that a program rests (uses
// next to no CPU) while it waits, rather than for timing anything.
#pragma once

#include <time.h>

#include <chrono>

namespace meters::testing {

inline std::chrono::milliseconds ProcessCpuTime() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return std::chrono::milliseconds(static_cast<long long>(now.tv_sec) * 1000 +
                                   now.tv_nsec / 1000000);
}

}  // namespace meters::testing
