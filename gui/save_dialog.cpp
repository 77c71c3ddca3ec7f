#include "gui/save_dialog.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QStandardPaths>

namespace meters::gui {
namespace {

// The dialogs run on the windows' thread alone.
QString& LastFolder() {
  static QString folder;
  return folder;
}

// The dialog's columns of sizes, types and dates in the windows' Russian: Qt's file model writes
// them in the system's locale, which under C.UTF-8 is English.
class RussianFileColumns : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || files == nullptr) return QIdentityProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    const QLocale russian;  // the default locale, Russian in the windows
    switch (index.column()) {
      case 1:
        if (!files->isDir(source)) return russian.formattedDataSize(files->size(source));
        break;
      case 2:
        if (files->isDir(source)) return QStringLiteral("Папка");
        break;
      case 3:
        return russian.toString(files->lastModified(source), QLocale::ShortFormat);
      default:
        break;
    }
    return QIdentityProxyModel::data(index, role);
  }
};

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
  // Qt's own dialog, not the desktop's, so that it speaks Russian whatever the desktop's locale.
  QFileDialog dialog(parent, caption, SaveDialogFolder(), filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setProxyModel(new RussianFileColumns(&dialog));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  const QString path = dialog.selectedFiles().constFirst();
  RememberSaveFolder(path);
  return path;
}

}  // namespace meters::gui
