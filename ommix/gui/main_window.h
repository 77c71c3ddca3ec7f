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
#include "gui/help_browser.h"
#include "gui/meter_window.h"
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
class SweepWindow;

// The help window: caption "Form3" until a page has loaded, then the page's title; outer size
// 441 x 451, a browser filling the window; its outer corner placed at the screen's top left
// corner each time it is shown from hidden, unless a window opened from `main` (the details)
// stands there: then beside `main`, clear of it.
class TForm3 : public meters::gui::HelpBrowserWindow {
 public:
  static constexpr QSize kOuterSize{441, 451};

  TForm3();
  void FormShow(const QWidget& main);
};

class TForm1 : public meters::gui::MeterWindow {
 public:
  static constexpr int kClientWidth = 337;
  static constexpr int kClientHeight = 330;
  // The first column right of the mode pads (Shape7 from 85, 20 wide).
  static constexpr int kPadsRight = 105;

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

  void ShowHelp() override;
  OmmixProgram& program() { return program_; }
  DetailsWindow& details() { return *details_; }
  // The impedance sweep window, made the first time it is asked for; and its opening from the
  // context menu, beside this window.
  SweepWindow& sweep_window();
  void OpenSweep();

 protected:
  // The exact-values list: Enter stores the typed value, and entering it runs its handler.
  bool WindowEvent(QObject* watched, QEvent* event) override;

 private:
  // The circuit's picture with the mode pads, their indicators, the radio buttons on them and
  // the readings drawn into the circuit.
  void BuildPanel1();
  void BuildModePads();
  void BuildModeRadios();
  void BuildCircuitReadings();
  void BuildLevelAndResult();
  void BuildTools();
  void BuildLogo();

  void ReadWidgets() override;
  void SyncControls() override;
  void ShowDisplay() override;
  void OnBlock() override;
  // The device check that failed: its line on standard error and its box; the one of start-up
  // is held back until start-up has ended.
  void ShowDeviceCheck(const meters::AppError& missing);
  void BeginOpening() override;
  bool EndOpening(const meters::AppError* failed) override;
  // The plain message box of the meter's handlers.
  MessageBox Box();

  OmmixProgram program_;
  TForm3* help_ = nullptr;
  // The device check held back while start-up or a switch of the devices is under way.
  bool holding_check_ = false;
  std::optional<meters::AppError> held_check_;
  // The control record as last copied into the widgets: only what the core changed since is
  // copied again, so a widget the operator is using is never overwritten needlessly.
  std::optional<MeterControls> shown_;
  DetailsWindow* details_ = nullptr;
  // Goes before the program whose sweep it runs.
  std::unique_ptr<SweepWindow> sweep_window_;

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
