// Bounded waits for the sound devices' own threads, and the threads that are left behind.
//
// A device thread can be held for good inside a call that nothing from outside can end: a
// sound server that froze (stopped, not dead) never answers the sound library, and a read from a
// pipe whose writer stalled never returns. So no owner waits for a device thread without bound:
// every such wait gives up after a limit, and the owner then leaves the thread behind (detaches
// it) and goes on without it. Leaving it is deliberate: such a call cannot be cancelled, and a
// thread cannot be ended from outside without undefined behaviour. A thread left behind holds a
// share of everything it may still touch, touches nothing of its owner's once it has been told to
// quit, and ends on its own should its call ever return. Each thread left behind is told once
// (TakeLeftBehindReports), and a process that ends while one is still stuck ends without tearing
// down the sound libraries under it (FinishProcess, standard_error.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/error.h"

namespace meters {

enum class DeviceWait {
  // The device's thread opens the device: the first open may probe every sound card.
  kOpen,
  // The device's thread stops what it does, or closes the device: a moment, unless it is stuck.
  kStop,
};

// The longest waits: 5 s for an open, 2 s for a stop. While another thread left behind is
// still stuck, the sound system that holds it would most likely hold this one too: an open then
// gives up after 1 s and a stop after 0.5 s. Every wait gives up within 0.5 s once the operator
// has asked the program to end.
inline constexpr std::chrono::milliseconds kDeviceOpenLimit{5000};
inline constexpr std::chrono::milliseconds kDeviceStopLimit{2000};
inline constexpr std::chrono::milliseconds kDeviceStuckOpenLimit{1000};
inline constexpr std::chrono::milliseconds kDeviceShortLimit{500};

// Waits on `wake`, with `lock` held, until `done` returns true, at most the limit of `kind`;
// returns `done()`.
bool WaitForDeviceThread(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                         const std::function<bool()>& done, DeviceWait kind);

// Async-signal-safe, for a handler of SIGINT or SIGTERM: every wait for a device thread gives up
// within half a second from now on, until ResumeDeviceWaits.
void CutDeviceWaitsShort() noexcept;
void ResumeDeviceWaits() noexcept;

// An owner that has given up waiting leaves its thread behind: `thread` is detached and counted
// as stuck until the thread calls LeftThreadEnded as its last step; `report`, when given, is told
// once. Call both under the lock that the owner and the thread share, so that the thread's end
// cannot slip between the owner's decision and this count.
void LeaveThreadBehind(std::thread& thread, std::optional<AppError> report);
void LeftThreadEnded();
// How many threads left behind have not ended yet.
int StuckDeviceThreads();
// The reports of threads left behind that have not been told yet, oldest first.
std::vector<AppError> TakeLeftBehindReports();

}  // namespace meters
