// The window thread's dispatch on Qt's own event loop: work posted from any thread (capture
// notifications, device news) runs on the thread of the loop's owner object, one task at a
// time, in the order it was posted. A task is always queued, never run at once, even when it is
// posted from the window thread itself: a device may post while it holds its own lock. Every
// task runs inside the one error guard, so an error ends that task and shows the error box, and
// nothing escapes into Qt's loop.
#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

#include "common/event_loop.h"

namespace meters::gui {

class QtDispatcher : public QObject, public Dispatcher {
 public:
  // `guard` runs each task and shows its error (see ErrorGuard); the dispatcher lives on the
  // thread that creates it.
  explicit QtDispatcher(std::function<void(const std::function<void()>&)> guard,
                        QObject* parent = nullptr);
  void Post(std::function<void()> task) override;

 private:
  void RunNext();

  std::function<void(const std::function<void()>&)> guard_;
  // The tasks themselves pass through this queue, under a lock of our own; Qt's event carries
  // only the call to take the next one.
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace meters::gui
