// What the windows beside a meter's main window (the details and the sweep window) do alike:
// they open where the user left them last time, else the first time beside the main window,
// wholly on the screen; they remember their place when hidden or when the program ends with
// them open; and a file they are asked to write is never one of the program's own.
#pragma once

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

namespace meters::gui {

class SideWindow : public QWidget {
 public:
  // `program` names the per-user settings ("ommix" or "hertzo"), `geometry_key` the key of the
  // window's place in them, `first_size` its size the first time.
  SideWindow(const char* program, QString geometry_key, QSize first_size);
  ~SideWindow() override;

  // Shows the window and raises it: where the user left it last time, whole on the screen,
  // else, the first time, beside `main` (the active window when none is given). It stays in
  // front of `main` from then on (the window manager keeps it above as `main`'s transient),
  // yet moves freely on its own.
  void Open(const QWidget* main = nullptr);

 protected:
  void SaveGeometry() const;
  void hideEvent(QHideEvent* event) override;
  bool event(QEvent* event) override;
  const char* program() const { return program_; }

 private:
  const char* program_;
  QString geometry_key_;
  QSize first_size_;
  bool placed_ = false;
  QPointer<const QWidget> owner_;
};

// The frame a window was at when QWidget::saveGeometry wrote `geometry`; nullopt when it is not
// such a record, or of a maximized or full-screen window (which QWidget::restoreGeometry puts
// back as it was).
std::optional<QRect> SavedFrame(const QByteArray& geometry);

// Throws AppError when `path`, a file the operator picked to write, is one of `own_files`, the
// data files the program reads from its working folder: writing it would empty it.
void RefuseOwnFile(const std::string& path, const std::vector<std::string>& own_files);

}  // namespace meters::gui
