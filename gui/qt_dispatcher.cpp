#include "gui/qt_dispatcher.h"

#include <QCoreApplication>
#include <QEvent>

#if defined(__SANITIZE_THREAD__)
#define METERS_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define METERS_TSAN 1
#endif
#endif

#ifdef METERS_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace meters::gui {
namespace {

// The wake-up's event type, registered once for the process.
QEvent::Type WakeUpType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

// The event is made by the posting thread and read and freed by Qt on the window thread,
// after Qt's own (uninstrumented) locking: tell the sanitizer that the hand-over orders them.
void HandOver([[maybe_unused]] QEvent* event) {
#ifdef METERS_TSAN
  __tsan_release(event);
#endif
}

void TakeOver([[maybe_unused]] QEvent* event) {
#ifdef METERS_TSAN
  __tsan_acquire(event);
#endif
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
  auto* wake_up = new QEvent(WakeUpType());
  HandOver(wake_up);
  QCoreApplication::postEvent(this, wake_up);
}

void QtDispatcher::customEvent(QEvent* event) {
  TakeOver(event);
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
