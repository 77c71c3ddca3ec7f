#include "common/audio/device_waits.h"

#include <atomic>

namespace meters {
namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
std::atomic<bool> g_cut{false};

std::mutex g_left_mutex;
int g_stuck = 0;                    // under g_left_mutex
std::vector<AppError> g_reports;    // under g_left_mutex
std::atomic<int> g_stuck_count{0};  // g_stuck, for readers that do not lock

}  // namespace

bool WaitForDeviceThread(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                         const std::function<bool()>& done, DeviceWait kind) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const bool open = kind == DeviceWait::kOpen;
  auto deadline =
      start + (g_stuck_count.load() > 0 ? (open ? kDeviceStuckOpenLimit : kDeviceShortLimit)
                                        : (open ? kDeviceOpenLimit : kDeviceStopLimit));
  bool cut = false;
  while (!done()) {
    const auto now = Clock::now();
    if (!cut && g_cut.load()) {
      cut = true;
      deadline = std::min(deadline, now + kDeviceShortLimit);
    }
    if (now >= deadline) return false;
    // A signal handler cannot wake the wait: it looks for the operator's end now and then.
    wake.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(50)));
  }
  return true;
}

void CutDeviceWaitsShort() noexcept {
  g_cut.store(true);
}

void ResumeDeviceWaits() noexcept {
  g_cut.store(false);
}

void LeaveThreadBehind(std::thread& thread, std::optional<AppError> report) {
  if (thread.joinable()) thread.detach();
  std::lock_guard lock(g_left_mutex);
  ++g_stuck;
  g_stuck_count = g_stuck;
  if (report) g_reports.push_back(std::move(*report));
}

void LeftThreadEnded() {
  std::lock_guard lock(g_left_mutex);
  --g_stuck;
  g_stuck_count = g_stuck;
}

int StuckDeviceThreads() {
  return g_stuck_count.load();
}

std::vector<AppError> TakeLeftBehindReports() {
  std::lock_guard lock(g_left_mutex);
  std::vector<AppError> reports;
  reports.swap(g_reports);
  return reports;
}

}  // namespace meters
