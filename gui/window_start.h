// The start of either program's windows, written once: without a display a line tells how to
// measure without a window; otherwise the application with Qt's Russian texts, the sound card
// chosen last time (unless --device gave one), the main window built with its start-up run,
// the help window beside it, the main window shown, and the message loop until it closes, a
// logout, Ctrl+C or a lost display ending the session as the close button would.
#pragma once

#include <QApplication>
#include <cstdio>
#include <optional>
#include <string>

#include "common/audio/audio_device.h"
#include "common/user_folder.h"
#include "gui/error_guard.h"
#include "gui/session_end.h"
#include "gui/sound_card_choice.h"
#include "gui/window_setup.h"

namespace meters::gui {

// What tells one program's window start from the other's.
struct WindowStart {
  const char* program;  // the lines, the application's name, the remembered card, the session
  bool need_playback;   // the remembered card must also play
  bool help_icon;       // the help window carries the main window's icon
};

// Runs the windows `Main` and `Help` on `devices`, the main window shown by `show`; `precise`
// is the command line's choice of the precise display (nullopt: the remembered one). Returns
// the program's exit status.
template <class Main, class Help>
int RunMeterWindows(const WindowStart& start, void (Main::*show)(), int& argc, char** argv,
                    AudioDevices devices, bool device_given, std::optional<bool> precise) {
  if (!HaveDisplay()) {
    std::fprintf(stderr,
                 "%s: no display to open the window on (DISPLAY is not set); "
                 "%s measures without a window\n",
                 start.program, CommandFromHere(start.program, "--console").c_str());
    return 1;
  }
  QApplication app(argc, argv);
  // No application display name: Qt's X11 platform would append it to every caption ("Помощь
  // — Частотомер"). The boxes take their title from the error guard.
  QApplication::setApplicationName(QString::fromUtf8(start.program));
  LoadQtRussian(app);
  const std::optional<std::string> notice =
      device_given ? std::nullopt
                   : StartOnRememberedCard(start.program, start.need_playback, devices);
  // The main window runs its start-up while it is built, before it is shown and before the
  // help window exists; an error there is shown and the window still opens.
  Main form(std::move(devices), Boxes::Modal());
  QApplication::setWindowIcon(form.windowIcon());
  form.SetPreciseDisplay(precise);
  form.Create();
  if (notice) form.SetStartNotice(*notice);
  Help help;
  help.setAttribute(Qt::WA_QuitOnClose, false);  // only the main window's close ends the run
  if (start.help_icon) help.setWindowIcon(form.windowIcon());
  form.set_help(&help);
  (form.*show)();
  SessionEnd session(&form, start.program, [&form] { form.SaveWithoutDisplay(); });
  return QApplication::exec();
  // The help window goes first, then the main window: capture stops, then the other streams.
}

}  // namespace meters::gui
