#include "gui/window_place.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>

namespace meters::gui {
namespace {

constexpr auto kWatchName = "meters_outer_place";
constexpr auto kReadingProperty = "meters_reading_area";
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
  QRect outer = where(p.frame);
  if (outer.size().isEmpty()) outer.setSize(window.size().grownBy(p.frame));
  const QSize fewest = window.minimumSizeHint().expandedTo(window.minimumSize());
  outer = FitOnScreens(outer, fewest.grownBy(p.frame), ScreenAreas());
  p.client = outer.marginsRemoved(p.frame);
  return p;
}

long long Overlap(const QRect& a, const QRect& b) {
  const QRect both = a.intersected(b);
  return both.isEmpty() ? 0 : static_cast<long long>(both.width()) * both.height();
}

// How far `point` lies from `rect`, in pixels along both axes.
int DistanceTo(const QRect& rect, const QPoint& point) {
  const int dx = std::max({rect.left() - point.x(), 0, point.x() - rect.right()});
  const int dy = std::max({rect.top() - point.y(), 0, point.y() - rect.bottom()});
  return dx + dy;
}

// The outer frames of the application's top-level windows on show, but `window` and `main`.
QList<QRect> OtherWindows(const QWidget* window, const QWidget* main) {
  QList<QRect> frames;
  for (const QWidget* other : QApplication::topLevelWidgets()) {
    if (other == window || other == main || !other->isVisible()) continue;
    const Qt::WindowType type = other->windowType();
    if (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool) continue;
    frames.append(OuterGeometry(*other));
  }
  return frames;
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

QRect FitOnScreens(const QRect& outer, const QSize& fewest, const QList<QRect>& areas) {
  if (areas.isEmpty()) return outer;
  // The screen the frame covers most, else the one nearest to its centre.
  const QRect* area = &areas.front();
  long long most = -1;
  int nearest = std::numeric_limits<int>::max();
  for (const QRect& candidate : areas) {
    const long long covered = Overlap(outer, candidate);
    const int distance = DistanceTo(candidate, outer.center());
    if (covered > most || (covered == 0 && most == 0 && distance < nearest)) {
      area = &candidate;
      most = covered;
      nearest = distance;
    }
  }
  const QSize size = outer.size().boundedTo(area->size()).expandedTo(fewest);
  // Past the screen's far edges only where even the least size does not fit it.
  const int left = std::max(area->left(), std::min(outer.left(), area->right() + 1 - size.width()));
  const int top = std::max(area->top(), std::min(outer.top(), area->bottom() + 1 - size.height()));
  return {QPoint(left, top), size};
}

QList<QRect> ScreenAreas() {
  QList<QRect> areas;
  for (const QScreen* screen : QGuiApplication::screens())
    areas.append(screen->availableGeometry());
  return areas;
}

QRect BesideRect(const Surroundings& around, const QSize& wanted, const QSize& fewest) {
  const QRect& main = around.main;
  const QRect& area = around.area;
  const QRect reading = around.reading.isNull() ? main : around.reading;
  const QSize most = wanted.boundedTo(area.size());
  const QSize least = fewest.boundedTo(most);
  // The room on each side of the main window, and the size that takes it: the full one, else
  // narrowed (or shortened) to the room, else the least, which then covers the main window.
  const auto fit = [](int full, int least_one, int room) {
    return full <= room ? full : std::max(least_one, room);
  };
  const int right_width = fit(most.width(), least.width(), area.right() - main.right());
  const int below_height = fit(most.height(), least.height(), area.bottom() - main.bottom());
  const int left_width = fit(most.width(), least.width(), main.left() - area.left());
  const int above_height = fit(most.height(), least.height(), main.top() - area.top());
  // Each side at the main window's top (left), else at its bottom (right), where the first
  // covers another window.
  const QRect candidates[] = {
      {main.right() + 1, main.top(), right_width, most.height()},
      {main.right() + 1, main.bottom() + 1 - most.height(), right_width, most.height()},
      {main.left(), main.bottom() + 1, most.width(), below_height},
      {main.right() + 1 - most.width(), main.bottom() + 1, most.width(), below_height},
      {main.left() - left_width, main.top(), left_width, most.height()},
      {main.left() - left_width, main.bottom() + 1 - most.height(), left_width, most.height()},
      {main.left(), main.top() - above_height, most.width(), above_height},
      {main.right() + 1 - most.width(), main.top() - above_height, most.width(), above_height},
  };
  const auto coverage = [&](const QRect& placed) {
    long long others = 0;
    for (const QRect& other : around.others) others += Overlap(placed, other);
    return std::tuple{Overlap(placed, reading), Overlap(placed, main), others};
  };
  for (const QRect& candidate : candidates) {
    const QRect placed = FitOnScreens(candidate, least, {area});
    if (coverage(placed) == std::tuple{0LL, 0LL, 0LL}) return placed;
  }
  // Nowhere clear: a window squeezed to its least size would still cover something, and a
  // cramped sweep or details window is worse to work in than a main window partly covered, so
  // the window keeps its full size where it covers least.
  QRect best;
  std::tuple<long long, long long, long long> least_covered{};
  for (QRect candidate : candidates) {
    candidate.setSize(most);
    const QRect placed = FitOnScreens(candidate, least, {area});
    const auto covered = coverage(placed);
    if (best.isNull() || covered < least_covered) {
      best = placed;
      least_covered = covered;
    }
  }
  return best;
}

Surroundings SurroundingsOf(const QWidget* window, const QWidget* main) {
  if (main == nullptr) main = QApplication::activeWindow();
  if (main == window) main = nullptr;
  Surroundings around;
  const QScreen* screen = main != nullptr ? main->screen() : QGuiApplication::primaryScreen();
  around.area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  around.others = OtherWindows(window, main);
  if (main == nullptr) return around;
  around.main = OuterGeometry(*main);
  const QRect reading = main->property(kReadingProperty).toRect();
  if (!reading.isNull()) around.reading = reading.translated(main->geometry().topLeft());
  return around;
}

void SetReadingArea(QWidget* main, const QRect& client_rect) {
  main->setProperty(kReadingProperty, client_rect);
}

void PlaceBeside(QWidget* window, const QWidget* main, const QSize& least_wanted) {
  const QSize wanted = window->sizeHint().expandedTo(least_wanted);
  const QSize fewest = window->minimumSizeHint();
  // Worked out again once the window's frame is known, from how the windows stand then; the
  // main window may be gone by then.
  const QPointer<const QWidget> owner(main != nullptr ? main : QApplication::activeWindow());
  PlaceOuter(window, [window, owner, wanted, fewest](const QMargins& frame) {
    // With the main window gone, the window itself stands for it: no main window.
    const Surroundings around = SurroundingsOf(window, owner != nullptr ? owner.data() : window);
    const QSize grown = wanted.grownBy(frame);
    if (around.main.isNull())
      return QRect(around.area.topLeft(), grown.boundedTo(around.area.size()));
    return BesideRect(around, grown, fewest.grownBy(frame));
  });
}

QRect ClearOfOthers(const QWidget& window, const QWidget* main, const QRect& design) {
  const Surroundings around = SurroundingsOf(&window, main);
  const bool clear = std::none_of(around.others.begin(), around.others.end(),
                                  [&](const QRect& other) { return other.intersects(design); });
  if (clear || around.main.isNull()) return design;
  return BesideRect(around, design.size(), design.size());
}

}  // namespace meters::gui
