// The window thread's dispatch on Qt's own event loop: work posted from any thread (capture
// notifications, device news) runs on the thread of the loop's owner object, one task at a
// time, in the order it was posted. A task is always queued, never run at once, even when it is
// posted from the window thread itself: a device may post while it holds its own lock. Every
// task runs inside the one error guard, so an error ends that task and shows the error box, and
// nothing escapes into Qt's loop.
#pragma once

#include <QObject>
#include <functional>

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
  std::function<void(const std::function<void()>&)> guard_;
};

}  // namespace meters::gui
