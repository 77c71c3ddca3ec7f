// Standard error beside the sound libraries. PortAudio, ALSA and JACK print their chatter there,
// while they probe and on every call to a lost device; so every call into them is made in a
// QuietStandardError scope, during which standard error points at /dev/null, and our own lines
// are written under LockStandardError, which waits until no such scope is open. The end of a
// run (FinishProcess) writes the reports of threads left behind (device_waits.h) the same way.
#pragma once

#include <mutex>

namespace meters {

// Standard error points at /dev/null while one of these lives; the scopes of two threads may
// overlap, and standard error comes back when the last one ends.
class QuietStandardError {
 public:
  QuietStandardError();
  ~QuietStandardError();
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;
};

// Hold this while writing a line to standard error: it keeps our own lines out of the moments
// when the sound libraries run. It waits for them within the limit of a stop, and not at all
// once a device thread has been left behind stuck in a library: standard error is then given
// back at once.
std::unique_lock<std::mutex> LockStandardError();

// The end of a program's run, in main: the reports not told yet go to standard error, each on a
// line led by `program`. While a thread left behind is still stuck the process ends here at once
// with `status`, standard output and error flushed and everything else left as it is (the
// settings have been written by then); otherwise `status` is returned for main to return.
int FinishProcess(const char* program, int status);

}  // namespace meters
