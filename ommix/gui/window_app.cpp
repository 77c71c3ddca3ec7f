#include "ommix/gui/window_app.h"

#include <QApplication>
#include <cstdio>
#include <optional>
#include <string>

#include "common/user_folder.h"
#include "gui/session_end.h"
#include "gui/sound_card_choice.h"
#include "gui/window_setup.h"
#include "ommix/gui/main_window.h"

namespace ommix::gui {

int RunWindows(int& argc, char** argv, meters::AudioDevices devices, bool device_given,
               std::optional<bool> precise) {
  if (!meters::gui::HaveDisplay()) {
    std::fprintf(stderr,
                 "ommix: no display to open the window on (DISPLAY is not set); "
                 "%s measures without a window\n",
                 meters::CommandFromHere("ommix", "--console").c_str());
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("ommix"));
  meters::gui::LoadQtRussian(app);
  const std::optional<std::string> notice =
      device_given ? std::nullopt : meters::gui::StartOnRememberedCard("ommix", true, devices);
  // The main window runs its start-up while it is built, before it is shown and before the
  // help window exists; an error there is shown and the window still opens.
  TForm1 form(std::move(devices), meters::gui::Boxes::Modal());
  QApplication::setWindowIcon(form.windowIcon());
  form.SetPreciseDisplay(precise);
  form.Create();
  if (notice) form.SetStartNotice(*notice);
  TForm3 help;
  help.setAttribute(Qt::WA_QuitOnClose, false);  // only the main window's close ends the run
  help.setWindowIcon(form.windowIcon());
  form.set_help(&help);
  form.ShowCentred();
  // A logout, Ctrl+C or a lost display ends the session as the close button would.
  meters::gui::SessionEnd session(&form, "ommix", [&form] { form.SaveWithoutDisplay(); });
  return QApplication::exec();
  // The help window goes first, then the main window: capture stops, then the generator.
}

void ShowStartError(int& argc, char** argv, const meters::AppError& error,
                    const meters::gui::Boxes& boxes) {
  meters::gui::ShowStartError(argc, argv, QStringLiteral("OMMIX"), error, boxes);
}

}  // namespace ommix::gui
