// What both meters' main windows do alike around their own layout: the one error guard and
// the dispatcher that runs the capture's notifications through it, the handler frame (the
// widgets' texts read into the control record, the handler, the records copied back), the
// right-click menu with F1 and F2, the close that writes the settings or stays open, the
// sound-card choice and its start notice, the precise option, the mixer and the details
// window's hook-up. Each TForm1 keeps its layout, its copying between records and widgets and
// its own keys.
#pragma once

#include <QSize>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/audio/audio_device.h"
#include "common/capture_device.h"
#include "common/meter_program.h"
#include "common/sound_cards.h"
#include "gui/error_guard.h"
#include "gui/mixer.h"
#include "gui/qt_dispatcher.h"

namespace meters::gui {

class DetailsWindowBase;

class MeterWindow : public QWidget {
 public:
  // The frame a meter's main window is built with.
  struct Frame {
    const char* program;  // "ommix" or "hertzo": the per-user settings, the mixer's messages
    QString caption;      // the window's caption
    QString box_title;    // every box's caption, the application title
    QString icon;         // the window's icon, a resource of `init_art`
    QSize client;         // the fixed client size
    bool stay_on_top = false;
    bool need_playback = false;    // the sound cards offered must also play
    void (*init_art)() = nullptr;  // loads the program's own pictures
    const char* simulated = "";    // the simulated device the start notice suggests
  };

  MeterWindow(const Frame& frame, Boxes boxes, Launcher launcher);
  ~MeterWindow() override;

  ErrorGuard& guard() { return guard_; }
  // Whether the result labels show the precise reading: the user's remembered choice (off at
  // first), which `given` replaces and is remembered from now on.
  void SetPreciseDisplay(std::optional<bool> given);
  virtual void ShowHelp() = 0;

  // The details window, opened from the context menu or with F2.
  void OpenDetails();
  // The context menu's sound-card choice: the list of cards, then SwitchSoundCard.
  void ChooseSoundCard();
  // Measures on the devices of `name` (as --device takes it; "" for the default) from now on,
  // every setting kept, and remembers the choice for the next start (a card only:
  // KeptForNextStart) and among the names the choice offers again. An error (a name that makes
  // no devices, a card that does not open) is shown, with its line on standard error, and the
  // meter stays on its devices.
  void SwitchSoundCard(const std::string& name);
  // The sound cards offered, and how a name becomes devices; replaceable for tests.
  std::function<SoundCardList()> list_sound_cards;
  std::function<AudioDevices(const std::string&)> make_devices;
  // A line about the sound card start-up chose (a remembered card that was not there).
  void SetStartNotice(const std::string& text);
  // Writes the settings as a close does, for a session that ends without its close event (the
  // display was lost). Throws AppError when they cannot be written.
  void SaveWithoutDisplay();
  // How long the recording may deliver nothing before the window tells it as a lost device.
  std::chrono::milliseconds silence_limit = kSilenceLimit;

 protected:
  QtDispatcher& dispatcher() { return dispatcher_; }
  const Launcher& launcher() const { return launcher_; }
  // Hooks the program and the details window to the window, once the layout is built: every
  // recorded block runs OnBlock, a lost device and a recording's end are told, a quiet recording
  // is watched for, the remembered precise option is taken, and the window sees every event
  // first. The details window is the window's
  // until Detach, which each TForm1's destructor calls first.
  void Attach(MeterProgram& program, std::unique_ptr<DetailsWindowBase> details);
  void Detach();
  DetailsWindowBase* details_window() const { return details_.get(); }

  // Runs an operator's handler through the error guard, with the widgets' texts read into the
  // control record before and the records copied back after.
  void Handle(const std::function<void()>& handler);
  virtual void ReadWidgets() = 0;
  virtual void SyncControls() = 0;
  virtual void ShowDisplay() = 0;
  virtual void OnBlock() = 0;
  // A window of the meter's own that the context menu offers beside the details (the R,C,L
  // meter's impedance sweep); none for a meter without one.
  std::function<void()> open_sweep;
  // The recording mixer, from the window's mixer button.
  void OpenMixer();
  // Tells of a recording device that did not open at start-up: the box's text, after the line
  // on standard error; nullopt when there is nothing to tell, or it has been told. A refused
  // rate is left to the meter that words it itself (`rate_told`).
  std::optional<QString> TakeStartNotice(bool rate_told = false);
  // Shows `text` in the error box once the window is up.
  void ShowLater(const QString& text);
  // Runs `open`, an opening of the sound devices: an error it throws is written to standard
  // error, in English, before it goes on to the error box.
  void TellOnConsole(const std::function<void()>& open) const;
  // Runs `open`, an opening of the sound devices that throws why the recording did not open, as
  // TellOnConsole does, with the meter's own checks of the devices held back meanwhile
  // (BeginOpening) and told at its end (EndOpening), with the recording's error in the same
  // box when there is one. Returns whether the devices opened; an error not told that way goes
  // on to the error box.
  bool OpenDevices(const std::function<void()>& open);
  virtual void BeginOpening() {}
  // Told the opening's error (none when it went through); returns whether it has told that
  // error itself.
  virtual bool EndOpening(const AppError* failed);
  // The control that gets `watched`'s key first: it is in this window and has the focus, or
  // nothing has the focus and it is the window.
  bool FirstToSee(QObject* watched) const;
  // The TForm1's own keys and events, after the menu, F1 and F2; false lets the event go on.
  virtual bool WindowEvent(QObject* watched, QEvent* event);

  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowMenu(const QPoint& global);
  // The caption, which names the simulated device while the meter measures on one.
  void ShowDeviceInCaption();

  const char* program_name_;
  QString caption_;
  const char* simulated_;
  ErrorGuard guard_;
  Launcher launcher_;
  QtDispatcher dispatcher_;
  MeterProgram* program_ = nullptr;
  Subscribers<>::Subscription block_subscription_;
  std::unique_ptr<DetailsWindowBase> details_;
  bool start_notice_told_ = false;
};

}  // namespace meters::gui
