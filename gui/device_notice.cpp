#include "gui/device_notice.h"

#include <QTimer>
#include <cstdio>

#include "common/audio/standard_error.h"
#include "common/user_folder.h"
#include "gui/details_window_base.h"
#include "gui/error_guard.h"

namespace meters::gui {

DeviceNotice NoRecordingNotice(const char* program, const AppError& error, const char* simulated) {
  const std::string command = CommandFromHere(program, std::string("--device ") + simulated);
  DeviceNotice notice;
  notice.window_text = QString::fromStdString(
      WindowErrorText(error) +
      "\n\nПодключите звуковую карту и выберите её в меню «Звуковая карта…» (правая кнопка мыши "
      "на окне) или попробуйте имитацию: «" +
      command + "».");
  // A recording of file:PATH that cannot be played names its file.
  const std::string file = error.file().empty() ? std::string() : error.file() + ": ";
  notice.console_line = std::string(program) + ": " + EscapeForTerminal(file + error.what()) +
                        "; connect a sound card and choose it from \"Звуковая карта…\" in the "
                        "window's right-click menu, or try the simulated devices: " +
                        EscapeForTerminal(command);
  return notice;
}

void PrintConsoleLine(const std::string& line) {
  // Held until the function returns, so the flush is covered too.
  const auto lock = LockStandardError();
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

void TellRecordingEnded(const std::string& device, DetailsWindowBase& details,
                        const ErrorGuard& guard) {
  // Set before the box opens, because a modal box holds this function up until it is closed.
  details.SetSoundCard(QString::fromStdString(device) + QStringLiteral(" — запись закончилась"));
  // "file:/tmp/a.wav" gives "/tmp/a.wav"; a name without the prefix is kept whole.
  const std::string file = device.rfind("file:", 0) == 0 ? device.substr(5) : device;
  guard.Message(QString::fromStdString("Запись «" + file +
                                       "» закончилась; показания больше не обновляются. Другую "
                                       "запись или звуковую карту можно выбрать в меню «Звуковая "
                                       "карта…»."));
}

void WatchForSilence(QObject* owner, std::function<void()> check) {
  auto* timer = new QTimer(owner);
  timer->setObjectName(QStringLiteral("SilenceWatch"));
  timer->setInterval(1000);
  // The timer is the owner's child and the owner is the connection's context, so the check stops
  // when the owner is destroyed.
  QObject::connect(timer, &QTimer::timeout, owner, std::move(check));
  timer->start();
}

}  // namespace meters::gui
