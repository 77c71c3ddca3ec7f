// Top-level windows placed by their outer frame, title bar and borders included, which is how
// the layouts give the windows' positions and the help windows' sizes. Under X11 the window
// manager frames a window only when it is mapped and reports the frame some moments later, so
// a placement is made at once with what is known of the frame (nothing before the first
// showing) and made again as soon as the frame is known. Platforms without frames (Qt's
// offscreen platform) place the client area where the frame would go.
#pragma once

#include <QMargins>
#include <QRect>
#include <functional>

class QWidget;

namespace meters::gui {

// Where a window goes, given the margins of its frame (none while they are not known): its
// outer rectangle. An empty size leaves the window's size alone.
using OuterRect = std::function<QRect(const QMargins& frame)>;

// Places `window` by `where` now, and again once its frame becomes known after it is shown
// (for at most a few seconds: a window manager that never frames it leaves the first
// placement). Call it just before showing the window, or while it is visible.
void PlaceOuter(QWidget* window, OuterRect where);

// Where a window opened from `main` (both outer rectangles) goes on the screen's `area`: beside
// `main` at its top, to its right, or to its left where the right has no room for `wanted`;
// where neither side has room for it, narrowed as far as `fewest` allows on the right, else on
// the left; where even that does not fit, at `fewest` on the right, over `main` only as far as
// the screen's edge makes it. Always whole on the screen when it fits.
QRect BesideRect(const QRect& main, const QSize& wanted, const QSize& fewest, const QRect& area);

// Places `window` beside `main` by BesideRect, at its size hint grown to at least `least_wanted`
// and narrowed no further than its minimum size hint; at the screen's top left corner when there
// is no main window.
void PlaceBeside(QWidget* window, const QWidget* main, const QSize& least_wanted);

// The margins of a top-level window's frame as the window system reports them now; none before
// the window manager has framed it.
QMargins FrameMargins(const QWidget& window);
// A top-level window's outer rectangle, frame included, as known now.
QRect OuterGeometry(const QWidget& window);

}  // namespace meters::gui
