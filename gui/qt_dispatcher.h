// The window thread's dispatch on Qt's own event loop: work posted from any thread (capture
// notifications, device news) runs on the thread of the loop's owner object, one task at a
// time, in the order it was posted. A task is always queued, never run at once, even when it is
// posted from the window thread itself: a device may post while it holds its own lock. Every
// task runs inside the one error guard, so an error ends that task and shows the error box, and
// nothing escapes into Qt's loop.
//
// Nothing of ours travels through Qt's event queue: the tasks wait in a queue under our own
// lock, which ThreadSanitizer sees, and Qt carries only a plain wake-up event that Qt itself
// makes and deletes. (Qt's queue is synchronised inside Qt, where the sanitizer cannot see it;
// anything of ours handed over through it would look raced.)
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

 protected:
  void customEvent(QEvent* wake_up) override;

 private:
  void RunNext();

  std::function<void(const std::function<void()>&)> guard_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace meters::gui
