#include "gui/qt_dispatcher.h"

#include <QMetaObject>
#include <QPointer>

namespace meters::gui {

QtDispatcher::QtDispatcher(std::function<void(const std::function<void()>&)> guard, QObject* parent)
    : QObject(parent), guard_(std::move(guard)) {}

void QtDispatcher::Post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  // Posted events to one receiver are delivered in the order they were posted; a queued
  // invocation is such an event, also when it is posted from the receiver's own thread.
  QMetaObject::invokeMethod(
      this, [this] { RunNext(); }, Qt::QueuedConnection);
}

void QtDispatcher::RunNext() {
  std::function<void()> task;
  {
    std::lock_guard lock(mutex_);
    if (tasks_.empty()) return;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  guard_(task);
}

}  // namespace meters::gui
