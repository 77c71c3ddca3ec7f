// The R,C,L meter's impedance sweep window, "Частотная характеристика", opened from the main
// window's context menu beside the details: the span, the points and the kind of sweep (stepped
// or the multitone), the reference of the mode that the sweep measures through, its start and
// stop, progress and state; two plots on one logarithmic frequency axis, |Z| on a logarithmic
// axis above the phase (or R above X, or the series or parallel equivalent's C above its L),
// the points that are not good apart, the sweep before as a faint line; a cursor that reads out
// every quantity at the nearest point; the resonances and a loudspeaker's parameters, by the
// three-point method and by a model of the whole curve, and its Vas from a first sweep kept
// beside (an added mass or a closed box, the cone's diameter; remembered per user); and the
// points to CSV (the columns of ommix --sweep --csv) and the plots to PNG. The program runs the
// sweep (OmmixProgram::StartSweep); the window only starts, stops and shows it. Closing the
// window stops a sweep it runs, and the meter measures again as before.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/side_window.h"
#include "ommix/core/program.h"
#include "ommix/core/resonance.h"
#include "ommix/core/speaker_model.h"
#include "ommix/core/speaker_vas.h"
#include "ommix/core/sweep_analysis.h"

class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QSettings;
class QSpinBox;
class QVBoxLayout;

namespace meters::gui {
class ErrorGuard;
class SweepPlot;
}  // namespace meters::gui

namespace ommix::gui {

class SweepWindow : public meters::gui::SideWindow {
 public:
  // What the plots show.
  enum class View { kMagnitudePhase, kResistanceReactance, kSeries, kParallel };

  SweepWindow(OmmixProgram& program, meters::gui::ErrorGuard& guard);
  ~SweepWindow() override;

  // Shows and raises the window: where the user left it last time, else beside `main`.
  void Open(const QWidget* main);
  // Starts a sweep with the controls' settings (an error is shown in the error box), and stops
  // it, keeping what it measured so far.
  void Start();
  void Stop();
  bool running() const { return running_; }
  void SetView(View view);

  // Writes the shown points to `path` as ommix --sweep --csv does; throws AppError when the
  // file cannot be written or is one of the program's own files.
  void ExportCsv(const std::string& path);
  // Writes a picture of the plots to `path` (PNG); throws AppError when it cannot.
  void ExportPng(const std::string& path);
  // Pick the files of the exports; the file dialogs by default, replaceable for tests.
  std::function<std::optional<std::string>(QWidget*)> choose_csv_file;
  std::function<std::optional<std::string>(QWidget*)> choose_png_file;

  // Moves the cursor to the point nearest `frequency` (Hz), as the mouse over a plot does.
  void PointAt(double frequency);

  // For tests and screenshots.
  const std::vector<SweepPoint>& points() const { return points_; }
  const std::vector<SweepPoint>& previous_points() const { return previous_; }
  QString status_text() const;
  QString resonance_text() const;
  QString speaker_text() const;  // the model's and Vas's readout as plain lines
  QString cursor_text() const;
  QString reference_text() const;
  QString calibration_text() const;  // empty when hidden
  meters::gui::SweepPlot& upper_plot() const { return *upper_; }
  meters::gui::SweepPlot& lower_plot() const { return *lower_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // The window's parts: the sweep's settings with its buttons, the reference, the calibration's
  // lacks and the progress under them, the plots with the choice of what they show, and beside
  // them the readouts (resonances, the loudspeaker's model, Vas, the cursor) with the buttons
  // that save the points and the plot.
  QHBoxLayout* BuildSettingsRow(const QSettings& settings);
  void AddStateLines(QVBoxLayout* top);
  QVBoxLayout* BuildPlots();
  QWidget* BuildSide(const QSettings& settings);
  // Vas: a first sweep kept, then a second with the mass on the cone or in the box.
  QGroupBox* BuildVas(const QSettings& settings);
  // A new method, amount or diameter is kept and the model shown again.
  void ConnectVas();
  // The save dialogs, the controls' handlers and the program's notices of the sweep.
  void ConnectControls();
  // Follows the running sweep: its progress and the points measured so far.
  void Progress(const Sweep& sweep);
  // A sweep the program ended before its last point: a calibration, another card, another
  // reference.
  void Dropped(const Sweep& sweep, OmmixProgram::SweepStop why);
  void Finished(const Sweep& sweep, const SweepAnalysis& analysis);
  // The sweep's end, whatever ended it: the controls back, the state line `text`.
  void Ended(const QString& text);
  void ShowReference();
  void ShowPoints();
  void ShowResonances();
  void ShowCursor();
  // The loudspeaker's model of the whole curve and, after a first sweep kept, its Vas.
  void ShowSpeaker();
  void SaveVasSettings() const;
  void SetStatus(const QString& text, bool error = false);
  void SaveSettings() const;

  OmmixProgram& program_;
  meters::gui::ErrorGuard& guard_;
  bool running_ = false;
  MeasureMode mode_ = MeasureMode::RxLow;  // the running sweep's
  std::size_t total_ = 0;                  // its points
  bool finished_ = false;                  // the points shown are of a whole sweep
  std::vector<SweepPoint> points_;
  std::vector<SweepPoint> previous_;
  SweepAnalysis analysis_;       // of the points shown, once the sweep is whole
  QString resonance_lines_;      // the readout as plain lines
  SpeakerModel model_;           // of the whole sweep shown
  SpeakerModel first_model_;     // of the sweep kept as the first for Vas
  bool first_is_shown_ = false;  // the sweep shown is the one kept
  QString speaker_lines_;
  std::optional<SpeakerVas> vas_result_;
  std::optional<std::size_t> cursor_;
  View view_ = View::kMagnitudePhase;

  QSpinBox* from_;
  QSpinBox* to_;
  QSpinBox* count_;
  QComboBox* kind_;
  QSpinBox* averages_;  // seconds the fast sweep averages
  QPushButton* start_;
  QPushButton* stop_;
  QLabel* reference_;
  QLabel* calibration_;  // what the calibration that the sweep applies lacks, in red
  QProgressBar* progress_;
  QLabel* status_;
  QComboBox* view_choice_;
  meters::gui::SweepPlot* upper_;
  meters::gui::SweepPlot* lower_;
  QWidget* plots_;
  QLabel* resonances_;
  QLabel* cursor_label_;
  QLabel* speaker_;
  QComboBox* vas_method_;
  QDoubleSpinBox* vas_amount_;    // g or l
  QDoubleSpinBox* vas_diameter_;  // mm
  QPushButton* keep_first_;
  QLabel* vas_;
  QPushButton* csv_;
  QPushButton* png_;
  meters::Subscribers<>::Subscription block_subscription_;
  meters::Subscribers<const Sweep&>::Subscription progress_subscription_;
  meters::Subscribers<const Sweep&, const SweepAnalysis&>::Subscription end_subscription_;
  meters::Subscribers<const Sweep&, OmmixProgram::SweepStop>::Subscription stop_subscription_;
};

}  // namespace ommix::gui
