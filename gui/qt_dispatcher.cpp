#include "gui/qt_dispatcher.h"

#include <QCoreApplication>
#include <QEvent>

namespace meters::gui {
namespace {

// The wake-up event, made once; each wake-up is a copy made by Qt itself (QEvent::clone), so
// the event that crosses Qt's queue is Qt's from its allocation to its deletion, and the only
// thing our code reads of it is its type, in the application's event filters.
const QEvent& WakeUp() {
  static const QEvent prototype(static_cast<QEvent::Type>(QEvent::registerEventType()));
  return prototype;
}

}  // namespace

QtDispatcher::QtDispatcher(std::function<void(const std::function<void()>&)> guard, QObject* parent)
    : QObject(parent), guard_(std::move(guard)) {}

void QtDispatcher::Post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  // One wake-up per task: posted events to one receiver are delivered in the order they were
  // posted, also when they are posted from the receiver's own thread.
  QCoreApplication::postEvent(this, WakeUp().clone());
}

void QtDispatcher::customEvent(QEvent* /*wake_up*/) {
  RunNext();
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
