// The R,C,L meter's windows: the main window TForm1 (the circuit with its live readings and
// mode selectors, the level line, the result line, the tool buttons, the settings panel and the
// logo panel) and the help window TForm3. The windows hold no measuring logic: every control
// calls the core's handler, and after every handler, timer tick and analysed block the window
// copies the core's control and display records into its widgets.
#pragma once

#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

#include "common/audio/audio_device.h"
#include "common/sound_cards.h"
#include "gui/error_guard.h"
#include "gui/help_browser.h"
#include "gui/mixer.h"
#include "gui/qt_dispatcher.h"
#include "ommix/core/program.h"

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QSlider;
class QTimer;

namespace meters::gui {
class AutoLabel;
class BevelPanel;
class ShapeWidget;
class SpeedButton;
}  // namespace meters::gui

namespace ommix::gui {

class DetailsWindow;

// The help window: caption "Form3" until a page has loaded, then the page's title; outer size
// 441 x 451, a browser filling the window; its outer corner placed at the screen's top left
// corner each time it is shown from hidden.
class TForm3 : public meters::gui::HelpBrowserWindow {
 public:
  static constexpr QSize kOuterSize{441, 451};

  TForm3();
  void FormShow();
};

class TForm1 : public QWidget {
 public:
  // The boxes and the mixer launcher are injectable for tests.
  TForm1(meters::AudioDevices devices, meters::gui::Boxes boxes,
         meters::gui::Launcher launcher = meters::gui::ProcessLauncher());
  ~TForm1() override;

  // Start-up, in the program entry's order: FormCreate while the window is built (its error
  // ends it and is shown in the box), then the help window, then the first show. A recording
  // device that did not open is told once: in the box of the generator's device check when
  // that box comes, else in a box of its own once the window is up.
  void Create();
  void set_help(TForm3* help) { help_ = help; }
  // Shows the window, its outer frame centred on the screen, and runs FormShow.
  void ShowCentred();

  void ShowHelp();
  OmmixProgram& program() { return program_; }
  // Whether the result line (Label9, Label12, Label10) shows the precise reading instead of
  // the peak-to-peak one. Off by default, remembered per user; "--precise" on the program's
  // command line turns it on, "--no-precise" off.
  bool precise() const { return program_.precise_display; }
  void set_precise(bool on);
  meters::gui::ErrorGuard& guard() { return guard_; }

  // The details window, opened from the context menu or with F2.
  void OpenDetails();
  DetailsWindow& details() { return *details_; }
  // The context menu's sound-card choice: the list of cards, then SwitchSoundCard.
  void ChooseSoundCard();
  // Measures on the devices of `name` (as --device takes it; "" for the default) from now on,
  // every setting kept, and remembers the choice for the next start. An error (a name that
  // makes no devices, a card that does not open) is shown and the meter stays on its devices.
  void SwitchSoundCard(const std::string& name);
  // The sound cards offered, and how a name becomes devices; replaceable for tests.
  std::function<std::vector<std::string>()> list_sound_cards = [] {
    return meters::UsableSoundCards(true);
  };
  std::function<meters::AudioDevices(const std::string&)> make_devices = meters::MakeAudioDevices;
  // A line about the sound card start-up chose (a remembered card that was not there).
  void SetStartNotice(const std::string& text);
  // Writes the settings as a close does, for a session that ends without its close event (the
  // display was lost). Throws AppError when they cannot be written.
  void SaveWithoutDisplay();
  // How long the recording may deliver nothing before the window tells it as a lost device.
  std::chrono::milliseconds silence_limit = meters::kSilenceLimit;

  static constexpr int kClientWidth = 337;
  static constexpr int kClientHeight = 330;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildPanel1();
  void BuildLevelAndResult();
  void BuildTools();
  void BuildLogo();

  // Runs an operator's handler through the error guard, with the widgets' texts read into the
  // control record before and the records copied back after.
  void Handle(const std::function<void()>& handler);
  void ReadWidgets();
  void SyncControls();
  void ShowDisplay();
  void OnDeviceError(const meters::AppError& error);
  // The device check's box of start-up, held back until start-up has ended.
  void ShowDeviceCheck(const std::string& text);
  // Tells of a recording device that did not open at start-up: the box's text, after the
  // line on standard error; nullopt when there is nothing to tell, or it has been told.
  std::optional<QString> TakeStartNotice();
  void ShowMenu(const QPoint& global);
  void OnBlock();

  meters::gui::ErrorGuard guard_;
  meters::gui::Launcher launcher_;
  meters::gui::QtDispatcher dispatcher_;
  OmmixProgram program_;
  TForm3* help_ = nullptr;
  // The control record as last copied into the widgets: only what the core changed since is
  // copied again, so a widget the operator is using is never overwritten needlessly.
  std::optional<MeterControls> shown_;
  bool start_notice_told_ = false;
  std::unique_ptr<DetailsWindow> details_;

  meters::gui::BevelPanel* panel1_;
  meters::gui::BevelPanel* panel2_;
  meters::gui::BevelPanel* panel3_;
  meters::gui::BevelPanel* panel4_;
  meters::gui::BevelPanel* panel5_;
  meters::gui::BevelPanel* panel6_;
  meters::gui::BevelPanel* panel8_;
  meters::gui::AutoLabel* label1_;
  meters::gui::AutoLabel* label2_;
  meters::gui::AutoLabel* label6_;
  meters::gui::AutoLabel* label7_;
  meters::gui::AutoLabel* label8_;
  meters::gui::AutoLabel* label9_;
  meters::gui::AutoLabel* label10_;
  meters::gui::AutoLabel* label11_;
  meters::gui::AutoLabel* label12_;
  meters::gui::ShapeWidget* shape1_;
  meters::gui::ShapeWidget* shape2_;
  meters::gui::ShapeWidget* shape3_;
  QButtonGroup* radios_;
  QSlider* track_bar1_;
  QComboBox* combo_box1_;
  QLineEdit* edit6_;
  QLineEdit* edit1_;
  QLineEdit* edit2_;
  meters::gui::SpeedButton* speed_button2_;
  QTimer* timer1_;
  QTimer* timer2_;
};

}  // namespace ommix::gui
