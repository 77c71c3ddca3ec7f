#include "gui/window_place.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <utility>

namespace meters::gui {
namespace {

constexpr auto kWatchName = "meters_outer_place";
// The frame of the window's last showing: a window shown again (Qt makes a closed window's
// native window anew) gets its size right before the window manager frames it.
constexpr auto kFrameProperty = "meters_frame_margins";
constexpr int kPollMs = 20;
constexpr int kPolls = 150;  // 3 s: a window manager frames a window well within that
constexpr int kSettledPolls = 3;
// A window manager that keeps the window elsewhere is not fought with for long.
constexpr int kMostPlacings = 3;

struct Placement {
  QRect client;        // where the client area goes, given `frame`
  QMargins frame;      // as known now, else as last known, else none
  bool known = false;  // the window manager has framed the window
};

Placement Plan(const QWidget& window, const OuterRect& where) {
  Placement p;
  p.frame = FrameMargins(window);
  p.known = !p.frame.isNull();
  if (!p.known) p.frame = window.property(kFrameProperty).value<QMargins>();
  const QRect outer = where(p.frame);
  const QSize size = outer.size().isEmpty() ? window.size() : outer.size().shrunkBy(p.frame);
  p.client = QRect(outer.topLeft() + QPoint(p.frame.left(), p.frame.top()), size);
  return p;
}

void Apply(QWidget* window, const Placement& p) {
  if (p.known) window->setProperty(kFrameProperty, QVariant::fromValue(p.frame));
  if (!p.known && !window->testAttribute(Qt::WA_WState_Created)) {
    // Before the window exists Qt takes a move as the position of its outer corner and asks
    // the window manager to put the frame there.
    window->resize(p.client.size());
    window->move(p.client.topLeft() - QPoint(p.frame.left(), p.frame.top()));
  } else {
    window->setGeometry(p.client);
  }
}

// Watches a shown window until the window manager has framed it and the window stands where
// its frame should be, placing it again while it does not (a few times at most). It goes with
// the window, or once the window has stood in its place for a few polls, or after a few
// seconds.
class FrameWatch : public QObject {
 public:
  FrameWatch(QWidget* window, OuterRect where)
      : QObject(window), window_(window), where_(std::move(where)) {
    setObjectName(QString::fromLatin1(kWatchName));
    window->installEventFilter(this);
    timer_.setInterval(kPollMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
      if (++polls_ >= kPolls) {
        deleteLater();
      } else {
        Check();
      }
    });
    if (window->isVisible()) timer_.start();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Show) {
      polls_ = 0;
      timer_.start();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void Check() {
    if (!window_->isVisible()) return;
    const Placement p = Plan(*window_, where_);
    if (!p.known) return;
    if (window_->geometry() != p.client && placings_ < kMostPlacings) {
      ++placings_;
      settled_ = 0;
      Apply(window_, p);
    } else if (++settled_ >= kSettledPolls) {
      timer_.stop();
      deleteLater();
    }
  }

  QWidget* window_;
  OuterRect where_;
  QTimer timer_;
  int polls_ = 0;
  int settled_ = 0;
  int placings_ = 0;
};

}  // namespace

QMargins FrameMargins(const QWidget& window) {
  const QWindow* handle = window.windowHandle();
  if (handle == nullptr || handle->handle() == nullptr) return {};
  const QMargins frame = handle->frameMargins();
  // Until the window manager has reparented the window Qt may work the margins out from the
  // wrong parent; a frame has no negative side.
  const bool framed =
      frame.left() >= 0 && frame.top() >= 0 && frame.right() >= 0 && frame.bottom() >= 0;
  return framed ? frame : QMargins();
}

QRect OuterGeometry(const QWidget& window) {
  return window.geometry().marginsAdded(FrameMargins(window));
}

void PlaceOuter(QWidget* window, OuterRect where) {
  delete window->findChild<QObject*>(QString::fromLatin1(kWatchName), Qt::FindDirectChildrenOnly);
  const Placement p = Plan(*window, where);
  Apply(window, p);
  // A window not yet shown, or not yet framed, is placed again once its frame is known.
  if (!window->isVisible() || !p.known) new FrameWatch(window, std::move(where));
}

QRect BesideRect(const QRect& main, const QSize& wanted, const QSize& fewest, const QRect& area) {
  const int height = std::min(wanted.height(), area.height());
  const int top = std::clamp(main.top(), area.top(), area.bottom() + 1 - height);
  const int right_room = area.right() - main.right();
  const int left_room = main.left() - area.left();
  const int most = std::min(wanted.width(), area.width());
  const int least = std::min(fewest.width(), most);
  // Right at the full width, else left at it, else narrowed on the right, else on the left;
  // else on the right at the least width, over the main window's right edge.
  int width = most;
  bool right = true;
  if (most > right_room) {
    if (most <= left_room) {
      right = false;
    } else if (least <= right_room) {
      width = right_room;
    } else if (least <= left_room) {
      right = false;
      width = left_room;
    } else {
      width = least;
    }
  }
  int left = right ? main.right() + 1 : main.left() - width;
  left = std::clamp(left, area.left(), area.right() + 1 - width);
  return {left, top, width, height};
}

void PlaceBeside(QWidget* window, const QWidget* main, const QSize& least_wanted) {
  const QRect beside = main != nullptr && main != window ? OuterGeometry(*main) : QRect();
  const QScreen* screen = main != nullptr ? main->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  const QSize wanted = window->sizeHint().expandedTo(least_wanted);
  const QSize fewest = window->minimumSizeHint();
  PlaceOuter(window, [wanted, fewest, beside, area](const QMargins& frame) {
    const QSize grown = wanted.grownBy(frame);
    if (!beside.isValid()) return QRect(area.topLeft(), grown.boundedTo(area.size()));
    return BesideRect(beside, grown, fewest.grownBy(frame), area);
  });
}

}  // namespace meters::gui
