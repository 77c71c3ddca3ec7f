#include "hertzo/gui/window_app.h"

#include <QApplication>
#include <cstdio>
#include <optional>
#include <string>

#include "common/user_folder.h"
#include "gui/session_end.h"
#include "gui/sound_card_choice.h"
#include "gui/window_setup.h"
#include "hertzo/gui/main_window.h"

namespace hertzo::gui {

int RunWindows(int& argc, char** argv, meters::AudioDevices devices, bool device_given,
               std::optional<bool> precise) {
  if (!meters::gui::HaveDisplay()) {
    std::fprintf(stderr,
                 "hertzo: no display to open the window on (DISPLAY is not set); "
                 "%s measures without a window\n",
                 meters::CommandFromHere("hertzo", "--console").c_str());
    return 1;
  }
  QApplication app(argc, argv);
  // No application display name: Qt's X11 platform would append it to every caption ("Помощь
  // — Частотомер"). The boxes take the title "Частотомер" from the error guard.
  QApplication::setApplicationName(QStringLiteral("hertzo"));
  meters::gui::LoadQtRussian(app);
  const std::optional<std::string> notice =
      device_given ? std::nullopt : meters::gui::StartOnRememberedCard("hertzo", false, devices);
  // The main window runs its start-up while it is built; an error there is shown before the
  // window appears, and the window still opens with its design contents.
  TForm1 form(std::move(devices), meters::gui::Boxes::Modal());
  QApplication::setWindowIcon(form.windowIcon());
  form.SetPreciseDisplay(precise);
  form.Create();
  if (notice) form.SetStartNotice(*notice);
  TForm2 help;
  help.setAttribute(Qt::WA_QuitOnClose, false);  // only the main window's close ends the run
  form.set_help(&help);
  form.ShowAndPlace();
  // A logout, Ctrl+C or a lost display ends the session as the close button would.
  meters::gui::SessionEnd session(&form, "hertzo", [&form] { form.SaveWithoutDisplay(); });
  return QApplication::exec();
}

void ShowStartError(int& argc, char** argv, const meters::AppError& error,
                    const meters::gui::Boxes& boxes) {
  meters::gui::ShowStartError(argc, argv, QStringLiteral("Частотомер"), error, boxes);
}

}  // namespace hertzo::gui
