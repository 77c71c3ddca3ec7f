#include "gui/side_window.h"

#include <QApplication>
#include <QDataStream>
#include <QHideEvent>
#include <QWindow>
#include <optional>
#include <utility>

#include "common/console.h"
#include "common/error.h"
#include "gui/user_settings.h"
#include "gui/window_place.h"

namespace meters::gui {

SideWindow::SideWindow(const char* program, QString geometry_key, QSize first_size)
    // A dialog's type, so that Qt tells the window manager whose window it is (a plain window
    // goes without); with the buttons of a window, since it is sized and put away like one.
    : QWidget(nullptr, Qt::Dialog | Qt::WindowMinMaxButtonsHint),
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
  if (main == nullptr) main = QApplication::activeWindow();
  if (main != this) owner_ = main;
  if (!placed_) {
    placed_ = true;
    const QByteArray geometry = UserSettings(program_).value(geometry_key_).toByteArray();
    const std::optional<QRect> frame = SavedFrame(geometry);
    if (frame) {
      // Where the user left it, moved and if need be shrunk to be whole on the screen it is on
      // now: a smaller screen, or one gone, never leaves it cut or out of reach.
      PlaceOuter(this, [frame = *frame](const QMargins&) { return frame; });
    } else if (geometry.isEmpty() || !restoreGeometry(geometry)) {
      // Beside the main window, clear of its reading, whole on the screen with its frame.
      PlaceBeside(this, owner_, first_size_);
    }
  }
  show();
  raise();
  activateWindow();
}

bool SideWindow::event(QEvent* event) {
  // The native window exists by now and is not yet mapped: the window manager learns whose
  // window this is and keeps it above the main window, which a device switch or a closed box
  // of the main window raises and activates.
  if (event->type() == QEvent::Show && owner_ != nullptr && windowHandle() != nullptr &&
      owner_->windowHandle() != nullptr) {
    windowHandle()->setTransientParent(owner_->windowHandle());
  }
  return QWidget::event(event);
}

void SideWindow::SaveGeometry() const {
  UserSettings(program_).setValue(geometry_key_, saveGeometry());
}

void SideWindow::hideEvent(QHideEvent* event) {
  if (!event->spontaneous()) SaveGeometry();
  QWidget::hideEvent(event);
}

std::optional<QRect> SavedFrame(const QByteArray& geometry) {
  // QWidget::saveGeometry's layout, the same since Qt 4.3: a magic number, the version, then the
  // frame, the normal geometry, the screen's number and the window's state.
  QDataStream stream(geometry);
  stream.setVersion(QDataStream::Qt_4_0);
  quint32 magic = 0;
  quint16 major = 0;
  quint16 minor = 0;
  QRect frame;
  QRect normal;
  qint32 screen = 0;
  quint8 maximized = 0;
  quint8 full_screen = 0;
  stream >> magic >> major >> minor >> frame >> normal >> screen >> maximized >> full_screen;
  if (stream.status() != QDataStream::Ok || magic != 0x1D9D0CB || major < 1 || !frame.isValid() ||
      maximized != 0 || full_screen != 0) {
    return std::nullopt;
  }
  return frame;
}

void RefuseOwnFile(const std::string& path, const std::vector<std::string>& own_files) {
  if (const std::optional<std::string> own = OwnFileAt(path, ".", own_files)) {
    throw AppError::WithWindowText(
        "'" + EscapeForTerminal(path) + "' would overwrite " + *own + ", a file the program reads",
        "Этот файл нельзя выбрать для записи: это файл данных программы " + *own + ".");
  }
}

}  // namespace meters::gui
