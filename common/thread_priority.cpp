#include "common/thread_priority.h"

#include <pthread.h>
#include <sched.h>

namespace meters {

bool RaiseThreadPriority() {
  // A round-robin real-time class below the priorities that sound servers use.
  sched_param param{};
  param.sched_priority = 40;
  return pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0;
}

}  // namespace meters
