#include "common/audio/standard_error.h"

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "common/audio/device_waits.h"
#include "common/error.h"

namespace meters {
namespace {

std::mutex g_stderr;
std::condition_variable g_stderr_free;
int g_quiet_scopes = 0;
int g_saved_stderr = -1;

}  // namespace

QuietStandardError::QuietStandardError() {
  std::lock_guard lock(g_stderr);
  if (g_quiet_scopes++ > 0) return;
  static const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::fflush(stderr);
  g_saved_stderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (g_saved_stderr >= 0 && (null < 0 || dup2(null, STDERR_FILENO) < 0)) {
    close(g_saved_stderr);
    g_saved_stderr = -1;
  }
}

QuietStandardError::~QuietStandardError() {
  std::lock_guard lock(g_stderr);
  if (--g_quiet_scopes > 0) return;
  std::fflush(stderr);
  if (g_saved_stderr >= 0) {
    dup2(g_saved_stderr, STDERR_FILENO);
    close(g_saved_stderr);
    g_saved_stderr = -1;
  }
  g_stderr_free.notify_all();
}

std::unique_lock<std::mutex> LockStandardError() {
  std::unique_lock lock(g_stderr);
  // A thread stuck in the library would hold its scope, and standard error, for good: after the
  // limit of a stop, or at once when a thread has been left behind, standard error is given back
  // (and the library's chatter may show until that thread has ended).
  g_stderr_free.wait_for(lock, kDeviceStopLimit, [] {
    return g_quiet_scopes == 0 || g_saved_stderr < 0 || StuckDeviceThreads() > 0;
  });
  if (g_quiet_scopes > 0 && g_saved_stderr >= 0) {
    std::fflush(stderr);
    dup2(g_saved_stderr, STDERR_FILENO);
    close(g_saved_stderr);
    g_saved_stderr = -1;
  }
  return lock;
}

int FinishProcess(const char* program, int status) {
  const std::vector<AppError> reports = TakeLeftBehindReports();
  if (!reports.empty()) {
    const auto lock = LockStandardError();
    for (const AppError& report : reports) {
      std::fprintf(stderr, "%s: %s\n", program, ConsoleErrorText(report).c_str());
    }
  }
  if (StuckDeviceThreads() == 0) return status;
  // A thread is still inside a sound library or a read that never returned: the destructors of
  // the libraries' and our static objects must not run under it, and nothing else is left to do.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace meters
