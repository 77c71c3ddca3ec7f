// The frequency meter's details window, beside the main window: each channel's precise
// frequency with its uncertainty, the two channels together (their ratio, and for one frequency
// their phase and the time between them), the gate time, the clock correction of the last
// calibration and the clock error measured against a reference the operator gives; an
// oscilloscope of each channel, held still on its own rising crossing of its band, with the
// sensitivity threshold drawn across it, so the operator sees why a channel shows "<<"; the
// trend of each channel's deviation in ppm from its run's first reading and its Allan deviation
// over the run; the CSV log and the sound card in use. The plots redraw at most about ten times a
// second. It follows every measured block while it is shown, the log also while it is hidden.
// The reading, the trends, the Allan runs and the bands come from the program's BlockResults;
// the window only formats them. It is laid out to fit left of the main window on a 1024×768
// screen: a label whose text changes keeps the room of its widest text, a long line goes on a
// row of its own, and a text that wraps keeps the height of its lines, so the window neither
// widens nor moves its rows with its readings.
#pragma once

#include <QString>
#include <array>
#include <chrono>
#include <vector>

#include "common/trend.h"
#include "gui/details_window_base.h"
#include "hertzo/core/allan.h"
#include "hertzo/core/program.h"

class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace meters::gui {
class AllanPlot;
class ScopePlot;
class TrendPlot;
}  // namespace meters::gui

namespace hertzo::gui {

class DetailsWindow : public meters::gui::DetailsWindowBase {
 public:
  DetailsWindow(HertzoProgram& program, meters::gui::ErrorGuard& guard);

  // After every measured block, while its samples are still there.
  void OnBlock();
  void SetGate(GateTime gate);

  // Taller than the least where the screen has room: the plots get it.
  QSize sizeHint() const override;

  // For tests and screenshots: the frequency with its uncertainty.
  QString frequency_text(int channel) const;

 protected:
  std::vector<std::string> LogHeader() const override;
  void Refresh() override;
  // The oscilloscope and the trend.
  void RedrawPlots() override;

 private:
  // The window's parts, top to bottom. Each channel's frequency large, its uncertainty over its
  // method small beside it; the labels whose texts change keep the room of their widest text,
  // whatever the one shown: the window keeps its width from block to block.
  QGridLayout* BuildChannels();
  // Both channels together, a caption and its value a row.
  QGridLayout* BuildPair();
  // The gate time's choice and the clock's correction.
  void AddGate(QVBoxLayout* layout);
  // The card's clock measured against a signal of known frequency on one input.
  void AddReference(QVBoxLayout* layout);
  QHBoxLayout* BuildScopes();
  // The span's row, and below it the figures, a line a channel, then the trend and the Allan
  // deviation.
  void AddTrend(QVBoxLayout* layout);
  void RefreshAllan();
  // The reference of the edit and the channel choice into the core; `save` keeps it for the
  // user.
  void ApplyReference(bool save);
  QString MeasuredClockLine() const;

  HertzoProgram& program_;
  std::chrono::steady_clock::time_point allan_shown_{};
  long allan_needed_ = -1;  // as the Allan plot last showed it

  std::array<QLabel*, 2> frequency_;
  std::array<QLabel*, 2> uncertainty_;
  std::array<QLabel*, 2> method_;
  QComboBox* gate_;
  QLabel* clock_;
  QLabel* ratio_;
  QLabel* phase_;
  QLabel* delay_;
  QLineEdit* reference_;
  QComboBox* reference_channel_;
  QLabel* measured_clock_;
  std::array<meters::gui::ScopePlot*, 2> scopes_;
  QLabel* stats_;
  meters::gui::TrendPlot* trend_plot_;
  meters::gui::AllanPlot* allan_plot_;
};

}  // namespace hertzo::gui
