// The R,C,L meter's details window, beside the main window: the precise reading with its
// uncertainty in large type and the main window's reading beside it; the series or parallel
// equivalent circuit (the operator's choice, remembered per user), reactance, |Z|, phase and D
// or Q, each only where it stands clear of its noise; in Lx the other half's reading; whether
// the component lies in the range of the mode's reference; both inputs' levels; the wiring check;
// the calibration of the current mode's reference, standard by standard, with the buttons that
// measure each one and the card's input and the shunt that the standards imply; an oscilloscope
// of both inputs, held still on a rising crossing of the chosen channel, or the right input
// against the left (XY); the trend of the value's current run over the last 1, 10 or 60 minutes;
// the CSV log and the sound card in use. The plots redraw at most about ten times a second. It
// follows every analysed block while it is shown, the log also while it is hidden. What it shows
// beyond the readings (the wiring check, the trend, the calibration's figures, the equivalents
// and what stays through unsettled blocks) the program's BlockResults works out; the window only
// formats it.
#pragma once

#include <QPalette>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "common/error.h"
#include "common/scope_trigger.h"
#include "common/trend.h"
#include "gui/details_window_base.h"
#include "gui/level_bar.h"
#include "ommix/core/error_network.h"
#include "ommix/core/program.h"

class QGridLayout;
class QHBoxLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QComboBox;
class QProgressBar;
class QPushButton;
class QToolButton;
class QSpinBox;
class QVBoxLayout;

class QCheckBox;
class QComboBox;

namespace meters::gui {
class ScopePlot;
class TrendPlot;
}  // namespace meters::gui

namespace ommix::gui {

class DetailsWindow : public meters::gui::DetailsWindowBase {
 public:
  DetailsWindow(OmmixProgram& program, meters::gui::ErrorGuard& guard);
  ~DetailsWindow() override;

  // After every analysed block, while its samples are still there.
  void OnBlock();

  // For tests and screenshots.
  QString value_text() const;
  QString wiring_text() const;
  long blocks_seen() const { return blocks_; }
  // The calibration group's line of one standard, and its message line.
  QString standard_text(Standard standard) const;
  QString calibration_message() const;
  // The text of a reading's line or field by its object name ("Element", "Loss", "Range", ...).
  QString field_text(const char* name) const;
  // "Схема": 0 auto, 1 series, 2 parallel, as the operator would choose it.
  void ChooseCircuit(int index);
  // The button beside the headline: the mode's own quantity rather than the part's.
  void ShowModeQuantity(bool on);
  // The bench group as the operator would set it: shown, the nominal and tolerance as typed
  // (empty nominal: by the series), the readings averaged; and its lines by object name.
  void SetBench(bool shown, const QString& nominal, const QString& tolerance, int averaged);
  // The channel the oscilloscope triggers on, and its XY view.
  void SetScopeTrigger(meters::ScopeChannel channel);
  void SetScopeXY(bool xy);

  // The main window's sound-card switch, which the simulated jig's row of the calibration
  // group goes through to put a standard in the jig's clamps and the operator's part back.
  std::function<void(const std::string& device_name)> switch_device;

 protected:
  std::vector<std::string> LogHeader() const override;
  void Refresh() override;
  // The oscilloscope and the trend.
  void RedrawPlots() override;

 private:
  // The window's parts, top to bottom. The reading: the precise one large, the main window's
  // beside it.
  QHBoxLayout* BuildReading();
  // The quantities in two columns (the names of the left column are the longer ones), with the
  // equivalent circuit's choice.
  QGridLayout* BuildQuantities();
  QComboBox* BuildCircuitChoice();
  QGridLayout* BuildLevels();
  // The wiring check, the calibration's notes, the reference's range and the mains pickup.
  void AddChecks(QVBoxLayout* layout);
  // The oscilloscope and the trend side by side, each with its choices above it: the window
  // fits beside the main window on a screen of 1024 x 768.
  QHBoxLayout* BuildPlots();
  QVBoxLayout* BuildScope();
  QVBoxLayout* BuildTrend();
  QLabel* AddQuantity(QGridLayout* grid, int row, int column, const QString& name,
                      QLabel** name_label = nullptr);
  QGroupBox* BuildCalibration();
  // A standard's button and line a row; the load's value and tolerance, a step's progress and
  // its end on the row below them.
  void AddStandardRows(QGridLayout* grid);
  QHBoxLayout* BuildLoadRow();
  // The button that turns the headline to the mode's own quantity.
  QToolButton* BuildHeadlineChoice();
  // The bench group: a nominal, a tolerance with the verdict and the counts, a pair, the mean.
  QGroupBox* BuildBench();
  // Its nominal, tolerance and averaging; the deviation, verdict, mean and counts; the pair.
  QHBoxLayout* BuildBenchSettings();
  void AddBenchReadings(QGridLayout* grid);
  void AddBenchPair(QGridLayout* grid);
  // The group's settings to the core and the user's store; its lines as the core has them.
  void ApplyBench();
  void RefreshBench();
  // The load's value and tolerance (relative) as typed; throws AppError for what is none.
  std::pair<double, double> TypedLoad() const;
  // Asks the operator to fit the standard, then starts its step.
  void Calibrate(Standard standard);
  // On the simulated jig: puts the standard in its clamps (the load typed, or the reference's
  // own value when none is), or the part that was there before the first standard back.
  QWidget* BuildJigRow();
  void PutInJig(Standard standard);
  void SwitchJig(const std::string& device_name);
  void CalibrationEnded(const std::optional<meters::AppError>& error);
  // The group's lines, buttons and progress as the program's calibration stands.
  void RefreshCalibration();

  OmmixProgram& program_;
  long blocks_ = 0;

  QLabel* value_;
  QLabel* design_;
  QLabel* frequency_;
  QLabel* esr_;
  QLabel* reactance_;
  QLabel* magnitude_;
  QLabel* phase_;
  QLabel* loss_;
  QLabel* shunt_;
  meters::gui::LevelBar* left_level_;
  meters::gui::LevelBar* right_level_;
  QLabel* wiring_label_;
  QLabel* value_calibration_;
  QComboBox* circuit_;
  QToolButton* headline_by_mode_;
  QGroupBox* bench_;
  QWidget* bench_body_;
  QLineEdit* bench_nominal_;
  QComboBox* bench_tolerance_;
  QSpinBox* bench_averaged_;
  QLabel* bench_deviation_;
  QLabel* bench_verdict_;
  QLabel* bench_counts_;
  QLabel* bench_pair_;
  QLabel* bench_mean_;
  QPushButton* bench_hold_;
  QLabel* element_name_;
  QLabel* element_;
  QLabel* resistance_name_;
  QLabel* second_half_;
  QLabel* range_;
  meters::gui::ErrorGuard& error_guard_;
  // The standard whose step this window started, while it runs.
  std::optional<Standard> running_;
  QGroupBox* calibration_;
  QPushButton* standard_buttons_[kStandardCount];
  QLabel* standard_lines_[kStandardCount];
  QLineEdit* load_edit_;
  QLineEdit* tolerance_edit_;
  QProgressBar* progress_;
  QPushButton* cancel_;
  QLabel* calibration_message_;
  QWidget* jig_row_;
  QToolButton* jig_buttons_[kStandardCount];
  QToolButton* jig_part_button_;
  // The jig's name with the operator's part in its clamps, while this window has put a
  // standard there (jig_held_, the name it switched to last).
  std::optional<std::string> jig_part_;
  std::string jig_held_;
  QLabel* network_;
  QLabel* notes_;
  QPalette plain_notes_;  // for a note of what sets the scale alone
  QPalette red_notes_;    // for one of a calibration made elsewhere
  QComboBox* scope_trigger_;
  QCheckBox* scope_xy_;
  meters::ScopeChannel trigger_channel_ = meters::ScopeChannel::kLeft;
  meters::gui::ScopePlot* scope_;
  QLabel* stats_;
  meters::gui::TrendPlot* trend_plot_;
};

}  // namespace ommix::gui
