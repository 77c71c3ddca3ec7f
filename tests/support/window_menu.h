// For the details windows' tests: a right click that picks an action of the context menu it
// opens, and how many points a plot of a window holds.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>
#include <QXYSeries>

namespace meters::testing {

// Right-clicks `widget` and triggers the context menu's action of that text.
inline void ChooseFromMenu(QWidget* widget, const QString& text) {
  bool found = false;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    menu->close();
    for (QAction* action : menu->actions()) {
      if (action->text() == text) {
        found = true;
        action->trigger();
      }
    }
  });
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(3, 3),
                          widget->mapToGlobal(QPoint(3, 3)));
  QApplication::sendEvent(widget, &event);
  EXPECT_TRUE(found) << text.toStdString();
}

// The points of series `series` of the plot named `plot` in `window`; -1 without that plot.
inline int SeriesPoints(QWidget* window, const char* plot, int series) {
  auto* view = window->findChild<QChartView*>(QString::fromLatin1(plot));
  if (view == nullptr) return -1;
  return static_cast<int>(static_cast<QXYSeries*>(view->chart()->series()[series])->count());
}

}  // namespace meters::testing
