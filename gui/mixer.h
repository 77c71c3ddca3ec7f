// Opens the desktop's recording-level mixer on its input devices page, for the mixer buttons of
// both main windows. The program is started with an argument list, never through a shell, in
// a session of its own, so that it outlives the meter. Its process is watched for its first
// seconds: a mixer that is not installed, or that ends abnormally at once (as pavucontrol does
// without a sound server), is told in one box per click, in Russian, and in one line on
// standard error.
#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

class QObject;

namespace meters::gui {

class ErrorGuard;

// Why a start of the mixer went wrong.
struct MixerFailure {
  bool missing = false;  // the program could not be started at all (not installed)
  int exit_code = 0;     // otherwise: its exit status, or 0 when it crashed
  bool crashed = false;  // killed by a signal
};

// Starts `program` with `arguments` and calls `failed` at most once, on the window thread, when
// it cannot be started or ends abnormally within the first seconds; never after `context` is
// gone.
using Launcher =
    std::function<void(const QString& program, const QStringList& arguments, QObject* context,
                       std::function<void(const MixerFailure&)> failed)>;

// The real launcher: a process watched for `watch` after its start.
Launcher ProcessLauncher(std::chrono::milliseconds watch = std::chrono::seconds(3));

// The mixer: pavucontrol, opened on its "Input Devices" tab (number 4 of pavucontrol 5).
inline const QString kMixerProgram = QStringLiteral("pavucontrol");
inline const QStringList kMixerArguments = {QStringLiteral("--tab=4")};

// Starts the mixer through `launcher`; a failure is shown by `guard` (whose parent window is
// the context of the watch) and named on standard error, led by `program`.
void OpenRecordingMixer(const Launcher& launcher, const char* program, const ErrorGuard& guard,
                        QObject* context);

// The texts of a failure: the window's (Russian) and the console's (English).
std::string MixerFailureText(const MixerFailure& failure);
QString MixerFailureWindowText(const MixerFailure& failure);

}  // namespace meters::gui
