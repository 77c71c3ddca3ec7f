// Ends a window session as the close button does when the system, not the user, asks the
// program to stop: SIGTERM (a desktop logout), SIGINT (Ctrl+C in the terminal that started
// it), SIGHUP (that terminal closed). Whatever box is open is closed first, then the main
// window is closed through its own close event, so the settings are written exactly as on a
// close by hand; a write that fails keeps the window open with its box, as by hand.
//
// A lost display is different: Qt's X11 platform ends the process with exit() from inside its
// loop, and no close event comes. The settings are then saved from an exit handler, on the
// window thread, before anything else of the process is torn down.
//
// One session a process; the signals are handed to the window thread through a pipe, which is
// all a signal handler may safely touch.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;
class QWidget;

namespace meters::gui {

class SessionEnd : public QObject {
 public:
  // `window` is the main window; `save` writes its settings as its close would, for the exit
  // handler (it must not need the display); its AppError is told on standard error, led by
  // `program`.
  SessionEnd(QWidget* window, const char* program, std::function<void()> save);
  ~SessionEnd() override;
  SessionEnd(const SessionEnd&) = delete;
  SessionEnd& operator=(const SessionEnd&) = delete;

 private:
  void OnSignal();

  QWidget* window_;
  QSocketNotifier* notifier_ = nullptr;
  int pipe_[2] = {-1, -1};
};

}  // namespace meters::gui
