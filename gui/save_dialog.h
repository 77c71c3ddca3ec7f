// The windows' dialogs that ask where to save a file (a CSV log, a sweep's points, a plot's
// picture). The programs run in their data folder, a hidden one under the user's home, which
// is no place the user would look for what they saved: the dialogs start where the user saved
// last in this session, else in their documents folder, else in their home.
#pragma once

#include <QString>

class QWidget;

namespace meters::gui {

// The folder the next save dialog starts in.
QString SaveDialogFolder();
// Remembers the folder of `path`, a file the user chose to save, for the session's next dialog.
void RememberSaveFolder(const QString& path);

// The save dialog, captioned `caption`, with the file types of `filter`; empty when cancelled.
QString ChooseSaveFile(QWidget* parent, const QString& caption, const QString& filter);

}  // namespace meters::gui
