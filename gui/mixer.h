// Opens the desktop's recording-level mixer on its input devices page, for the mixer buttons of
// both main windows. The program is started detached with an argument list, never through a
// shell; a mixer that cannot be started gives one line on standard error and no message box.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace meters::gui {

// Starts a program detached; returns whether it started.
using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;

Launcher DetachedLauncher();

// The mixer: pavucontrol, opened on its "Input Devices" tab (number 4 of pavucontrol 5).
inline const QString kMixerProgram = QStringLiteral("pavucontrol");
inline const QStringList kMixerArguments = {QStringLiteral("--tab=4")};

// Starts the mixer through `launcher`; `program` names the caller on standard error.
void OpenRecordingMixer(const Launcher& launcher, const char* program);

}  // namespace meters::gui
