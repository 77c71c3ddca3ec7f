// Top-level windows placed by their outer frame, title bar and borders included, which is how
// the layouts give the windows' positions and the help windows' sizes. Under X11 the window
// manager frames a window only when it is mapped and reports the frame some moments later, so
// a placement is made at once with what is known of the frame (nothing before the first
// showing) and made again as soon as the frame is known. Platforms without frames (Qt's
// offscreen platform) place the client area where the frame would go.
#pragma once

#include <QList>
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
// placement); always fitted whole on a screen by FitOnScreens, at no less than the window's
// minimum size hint. Call it just before showing the window, or while it is visible.
void PlaceOuter(QWidget* window, OuterRect where);

// The one rule every window's place goes by: `outer` (a frame) moved, and where it is larger
// than the screen shrunk no further than `fewest`, so that it lies whole on one of the screens'
// available `areas`: the one it covers most, else the nearest. A frame that does not fit even at
// `fewest` keeps its top left corner, and so its title bar, on that screen. With no screens it
// stays as it is.
QRect FitOnScreens(const QRect& outer, const QSize& fewest, const QList<QRect>& areas);
// The screens' available geometries, for FitOnScreens.
QList<QRect> ScreenAreas();

// What a window opened from a main window keeps clear of, frames all.
struct Surroundings {
  QRect main;           // the main window
  QRect reading;        // the part of `main` that must stay in sight above all; `main` when null
  QList<QRect> others;  // the program's other windows on show
  QRect area;           // the available geometry of the main window's screen
};

// Where a window opened from a main window goes the first time: to the right of `main`, else
// below it, else to its left, else above it, at the size `wanted` or, on that side, narrowed
// (shortened) as far as `fewest` allows, level with the main window's top (left) edge, else
// with its bottom (right) one; the first of these that covers neither the main window nor the
// others. Where none is clear, the window keeps the size `wanted` (a cramped window is worse
// to work in than a main window partly covered) at the place that covers least of the main
// window's reading, then of the main window, then of the others. Always whole on `area` when it
// fits at `fewest`.
QRect BesideRect(const Surroundings& around, const QSize& wanted, const QSize& fewest);

// The frames around `window` opened from `main` (the active window when null): the main
// window's, its reading's (SetReadingArea), the program's other top-level windows on show and
// the main window's screen.
Surroundings SurroundingsOf(const QWidget* window, const QWidget* main);
// Marks `client_rect` (in `main`'s own coordinates) as its reading, which the windows opened
// beside it keep clear of before the rest of it.
void SetReadingArea(QWidget* main, const QRect& client_rect);

// Places `window` beside `main` by BesideRect, at its size hint grown to at least `least_wanted`
// and narrowed no further than its minimum size hint; at the screen's top left corner when there
// is no main window.
void PlaceBeside(QWidget* window, const QWidget* main, const QSize& least_wanted);

// `design`, the frame a window of the design goes to, unless it would cover another of the
// program's windows on show (a details window): then beside `main` where it covers none, at the
// same size, by BesideRect.
QRect ClearOfOthers(const QWidget& window, const QWidget* main, const QRect& design);

// The margins of a top-level window's frame as the window system reports them now; none before
// the window manager has framed it.
QMargins FrameMargins(const QWidget& window);
// A top-level window's outer rectangle, frame included, as known now.
QRect OuterGeometry(const QWidget& window);

}  // namespace meters::gui
