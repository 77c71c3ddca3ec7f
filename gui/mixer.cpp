#include "gui/mixer.h"

#include <QProcess>
#include <cstdio>

namespace meters::gui {

Launcher DetachedLauncher() {
  return [](const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
  };
}

void OpenRecordingMixer(const Launcher& launcher, const char* program) {
  if (!launcher(kMixerProgram, kMixerArguments)) {
    std::fprintf(stderr, "%s: cannot start the recording mixer '%s'\n", program,
                 kMixerProgram.toLocal8Bit().constData());
  }
}

}  // namespace meters::gui
