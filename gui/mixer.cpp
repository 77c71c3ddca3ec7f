/*
 * Starts an external program in a session of its own and reports an early failure once.
 * OpenRecordingMixer gives the launcher a callback; the process signals fill a MixerFailure, and
 * the callback turns it into a console line and an error box. The signal handlers and the timer
 * share one flag, and once either has cleared it, later failures pass in silence.
 */
#include "gui/mixer.h"

#include <unistd.h>

#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <memory>

#include "common/error.h"
#include "gui/device_notice.h"
#include "gui/error_guard.h"

namespace meters::gui {

Launcher ProcessLauncher(std::chrono::milliseconds watch) {
  return [watch](const QString& program, const QStringList& arguments, QObject* context,
                 std::function<void(const MixerFailure&)> failed) {
    // The process object is kept while the mixer runs; it is never destroyed while the mixer
    // still runs (that would kill it), and no pipe ties the mixer to the meter.
    auto* process = new QProcess();
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Runs in the child just before the program is loaded. Leaving the meter's session keeps a
    // terminal's hang-up or Ctrl+C for the meter from reaching the mixer.
    process->setChildProcessModifier([] { ::setsid(); });
    // Reports once, within the watch, while the window is there.
    auto watching = std::make_shared<bool>(true);
    // Reads as null once the context is destroyed. This is needed because the process has no
    // parent and can outlive the window.
    const QPointer<QObject> window(context);
    auto report = [watching, window, failed](const MixerFailure& failure) {
      if (!*watching || window.isNull()) return;
      *watching = false;
      failed(failure);
    };
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, report](QProcess::ProcessError error) {
                       if (error != QProcess::FailedToStart) return;  // a crash ends in finished
                       report(MixerFailure{true, 0, false});
                       // Deleted later, since this runs inside the object's own signal. A failed
                       // start emits no finished signal, so the object must be released here.
                       process->deleteLater();
                     });
    QObject::connect(process, &QProcess::finished, process,
                     [process, report](int code, QProcess::ExitStatus status) {
                       // Exit status 0 is a normal end and is not reported, however early it
                       // comes.
                       const bool crashed = status == QProcess::CrashExit;
                       if (crashed || code != 0)
                         report(MixerFailure{false, crashed ? 0 : code, crashed});
                       process->deleteLater();
                     });
    // With the default of three seconds, exit status 1 after one second is reported and after five
    // is not. The process is the timer's context, so deleting it cancels the timer.
    QTimer::singleShot(watch, process, [watching] { *watching = false; });
    // Comes after the connections, because a failure may be signalled from within start itself.
    process->start();
  };
}

std::string MixerFailureText(const MixerFailure& failure) {
  const std::string name = kMixerProgram.toStdString();
  // Tested first, since the other two fields mean nothing when the program never ran.
  if (failure.missing) return "cannot start the recording mixer '" + name + "'; install " + name;
  return "the recording mixer '" + name + "' ended at once (" +
         (failure.crashed ? std::string("crashed")
                          : "exit status " + std::to_string(failure.exit_code)) +
         ")";
}

QString MixerFailureWindowText(const MixerFailure& failure) {
  if (failure.missing) {
    return QStringLiteral(
               "Регулятор уровня записи не открывается: программа %1 не установлена.\n\n"
               "Установите %1 (например, командой «sudo apt install %1»).")
        .arg(kMixerProgram);
  }
  const QString how = failure.crashed ? QStringLiteral("аварийно")
                                      : QStringLiteral("с кодом %1").arg(failure.exit_code);
  return QStringLiteral(
             "Регулятор уровня записи %1 завершился %2 сразу после запуска.\n\n"
             "Проверьте, что звуковой сервер (PulseAudio или PipeWire) запущен, или "
             "настройте уровень записи другой программой.")
      .arg(kMixerProgram, how);
}

void OpenRecordingMixer(const Launcher& launcher, const char* program, const ErrorGuard& guard,
                        QObject* context) {
  const std::string name = program;
  // The callback can run after this function has returned: the name is therefore copied, while the
  // guard is held by reference and must live as long as the context.
  launcher(kMixerProgram, kMixerArguments, context, [name, &guard](const MixerFailure& failure) {
    PrintConsoleLine(name + ": " + MixerFailureText(failure));
    guard.Run([&] {
      // Thrown inside Run so that the failure takes the same path to the error box as any
      // handler's error.
      throw AppError::WithWindowText(MixerFailureText(failure),
                                     MixerFailureWindowText(failure).toStdString());
    });
  });
}

}  // namespace meters::gui
