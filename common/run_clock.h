// Seconds since a run began, the time axis of the details windows' trends. The time source can
// be replaced, so that tests drive the clock instead of waiting for it.
#pragma once

#include <chrono>
#include <functional>
#include <utility>

namespace meters {

class RunClock {
 public:
  using Source = std::function<std::chrono::steady_clock::time_point()>;

  RunClock() : RunClock([] { return std::chrono::steady_clock::now(); }) {}
  // The run begins at the source's present time.
  explicit RunClock(Source source) : source_(std::move(source)), start_(source_()) {}

  double Seconds() const { return std::chrono::duration<double>(source_() - start_).count(); }

 private:
  Source source_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace meters
