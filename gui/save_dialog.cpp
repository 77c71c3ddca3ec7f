#include "gui/save_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace meters::gui {
namespace {

// The dialogs run on the windows' thread alone.
QString& LastFolder() {
  static QString folder;
  return folder;
}

}  // namespace

QString SaveDialogFolder() {
  if (!LastFolder().isEmpty() && QFileInfo(LastFolder()).isDir()) return LastFolder();
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
  return QDir::homePath();
}

void RememberSaveFolder(const QString& path) {
  if (!path.isEmpty()) LastFolder() = QFileInfo(path).absolutePath();
}

QString ChooseSaveFile(QWidget* parent, const QString& caption, const QString& filter) {
  const QString path = QFileDialog::getSaveFileName(parent, caption, SaveDialogFolder(), filter);
  RememberSaveFolder(path);
  return path;
}

}  // namespace meters::gui
