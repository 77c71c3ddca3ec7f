#include "gui/qt_dispatcher.h"

#include <QMetaObject>
#include <QPointer>

namespace meters::gui {

QtDispatcher::QtDispatcher(std::function<void(const std::function<void()>&)> guard, QObject* parent)
    : QObject(parent), guard_(std::move(guard)) {}

void QtDispatcher::Post(std::function<void()> task) {
  // Posted events to one receiver are delivered in the order they were posted; a queued
  // invocation is such an event, also when it is posted from the receiver's own thread.
  QMetaObject::invokeMethod(
      this, [this, task = std::move(task)] { guard_(task); }, Qt::QueuedConnection);
}

}  // namespace meters::gui
