// The context menu of both main windows. It changes none of a main window's controls: it opens
// on a right click anywhere on the window, and what it offers lives in windows of its own.
#pragma once

#include <functional>

class QPoint;
class QWidget;

namespace meters::gui {

// Each action is optional; "Точные показания" shows `precise` as its check mark.
struct MeterMenuActions {
  std::function<void()> details;
  std::function<void()> sweep;  // the R,C,L meter's impedance sweep window
  std::function<void(bool)> precise;
  bool precise_on = false;
  std::function<void()> sound_card;
  std::function<void()> help;
};
void ShowMeterMenu(QWidget* window, const QPoint& global, const MeterMenuActions& actions);

}  // namespace meters::gui
