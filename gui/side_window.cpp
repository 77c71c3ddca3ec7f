#include "gui/side_window.h"

#include <QApplication>
#include <QHideEvent>
#include <optional>
#include <utility>

#include "common/console.h"
#include "common/error.h"
#include "gui/user_settings.h"
#include "gui/window_place.h"

namespace meters::gui {

SideWindow::SideWindow(const char* program, QString geometry_key, QSize first_size)
    : QWidget(nullptr, Qt::Window),
      program_(program),
      geometry_key_(std::move(geometry_key)),
      first_size_(first_size) {
  setAttribute(Qt::WA_QuitOnClose, false);  // only the main window's close ends the run
}

SideWindow::~SideWindow() {
  // Still open when the program ends: it opens there next time.
  if (isVisible()) SaveGeometry();
}

void SideWindow::Open(const QWidget* main) {
  if (!placed_) {
    placed_ = true;
    const QByteArray geometry = UserSettings(program_).value(geometry_key_).toByteArray();
    if (geometry.isEmpty() || !restoreGeometry(geometry)) {
      // Beside the main window, at its top, wholly on the screen with its frame, so that the
      // main window's readings and controls stay in sight; where neither side has room,
      // narrowed and, only as far as it must, over the main window's far side.
      PlaceBeside(this, main != nullptr ? main : QApplication::activeWindow(), first_size_);
    }
  }
  show();
  raise();
  activateWindow();
}

void SideWindow::SaveGeometry() const {
  UserSettings(program_).setValue(geometry_key_, saveGeometry());
}

void SideWindow::hideEvent(QHideEvent* event) {
  if (!event->spontaneous()) SaveGeometry();
  QWidget::hideEvent(event);
}

void RefuseOwnFile(const std::string& path, const std::vector<std::string>& own_files) {
  if (const std::optional<std::string> own = OwnFileAt(path, ".", own_files)) {
    throw AppError::WithWindowText(
        "'" + EscapeForTerminal(path) + "' would overwrite " + *own + ", a file the program reads",
        "Этот файл нельзя выбрать для записи: это файл данных программы " + *own + ".");
  }
}

}  // namespace meters::gui
