// The frequency meter's windows: the small stay-on-top main window TForm1 with both channels'
// displays and every control, and the help window TForm2 that opens beside it. The windows
// hold no measuring logic: every control calls the core's handler, and after every handler
// and every captured block the window copies the core's control and display records into
// its widgets.
#pragma once

#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

#include "common/audio/audio_device.h"
#include "gui/help_browser.h"
#include "gui/meter_window.h"
#include "hertzo/core/program.h"

class QComboBox;
class QLineEdit;
class QSlider;

namespace meters::gui {
class AutoLabel;
class BevelPanel;
class ShapeWidget;
class SpeedButton;
class UpDown;
}  // namespace meters::gui

namespace hertzo::gui {

class DetailsWindow;

// The help window: caption "Помощь" whatever the page, outer size 481 x 466, a browser
// filling the window, placed beside the main window each time it is shown from hidden.
class TForm2 : public meters::gui::HelpBrowserWindow {
 public:
  static constexpr QSize kOuterSize{481, 466};

  TForm2();
  void FormShow(const QWidget& main);
  // Where the help window goes: its outer corner at the main window's top, right of its outer
  // frame. Where it would reach past the right edge of the screen's `area` it goes below the
  // main window instead, as far left as the main window or as the screen's edge needs; in any
  // case whole on the screen when it fits.
  static QRect OuterRect(const QRect& main_outer, const QRect& area);
};

class TForm1 : public meters::gui::MeterWindow {
 public:
  TForm1(meters::AudioDevices devices, meters::gui::Boxes boxes,
         meters::gui::Launcher launcher = meters::gui::ProcessLauncher());
  ~TForm1() override;

  // FormCreate, while the window is built; its error is shown and the window still opens.
  void Create();
  void set_help(TForm2* help) { help_ = help; }
  // Shows the window; FormShow puts its outer corner at (463, 0). A recording device that did
  // not open at start-up is then told once, in a box over the window and on standard error.
  void ShowAndPlace();
  void FormShow();
  void ShowHelp() override;

  HertzoProgram& program() { return program_; }
  DetailsWindow& details() { return *details_; }

  static constexpr int kClientWidth = 250;
  static constexpr int kClientHeight = 97;

 protected:
  // Escape closes the calibration panel, Enter in its edit confirms.
  bool WindowEvent(QObject* watched, QEvent* event) override;

 private:
  // The window's parts on its one panel: the channels' displays, the calibration panel in the
  // right one's place, the sensitivity, the buttons with the divider, the rate's selector and
  // the line of the state and the rights.
  void Build();
  void BuildDisplays(QWidget* panel2);
  void BuildCalibrationPanel(QWidget* panel2);
  void BuildSensitivity(QWidget* panel2);
  void BuildButtons(QWidget* panel2);
  void BuildRateChoice(QWidget* panel2);
  void BuildStatusLine(QWidget* panel2);
  // The rate switch with the selector's text; a rate the recording device refuses is told.
  void SwitchRate(const QString& text);
  void ReadWidgets() override;
  void SyncControls() override;
  void ShowDisplay() override;
  void OnBlock() override;

  HertzoProgram program_;
  TForm2* help_ = nullptr;
  std::optional<FreqControls> shown_;
  bool measured_ = false;
  DetailsWindow* details_ = nullptr;

  meters::gui::BevelPanel* panel1_;
  meters::gui::BevelPanel* panel3_;
  meters::gui::AutoLabel* label1_;
  meters::gui::AutoLabel* label2_;
  meters::gui::AutoLabel* label4_;
  meters::gui::AutoLabel* label9_;
  meters::gui::AutoLabel* label6_;
  meters::gui::ShapeWidget* shape1_;
  meters::gui::SpeedButton* speed_button7_;
  meters::gui::UpDown* up_down1_;
  QLineEdit* edit1_;
  QSlider* track_bar1_;
  QComboBox* combo_box1_;
};

}  // namespace hertzo::gui
