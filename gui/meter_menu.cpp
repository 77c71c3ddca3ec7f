#include "gui/meter_menu.h"

#include <QMenu>

namespace meters::gui {

void ShowMeterMenu(QWidget* window, const QPoint& global, const MeterMenuActions& actions) {
  QMenu menu(window);
  if (actions.details) {
    QAction* details = menu.addAction(QStringLiteral("Подробно…"), actions.details);
    details->setShortcut(QKeySequence(Qt::Key_F2));
  }
  if (actions.sweep) menu.addAction(QStringLiteral("Частотная характеристика…"), actions.sweep);
  if (actions.precise) {
    QAction* precise = menu.addAction(QStringLiteral("Точные показания"));
    precise->setCheckable(true);
    precise->setChecked(actions.precise_on);
    const auto toggle = actions.precise;
    QObject::connect(precise, &QAction::toggled, window, [toggle](bool on) { toggle(on); });
  }
  if (actions.sound_card) menu.addAction(QStringLiteral("Звуковая карта…"), actions.sound_card);
  if (actions.help) {
    menu.addSeparator();
    QAction* help = menu.addAction(QStringLiteral("Помощь"), actions.help);
    help->setShortcut(QKeySequence(Qt::Key_F1));
  }
  menu.exec(global);
}

}  // namespace meters::gui
