// The frame that both meters' details windows share: a top-level window that puts itself where
// it was last closed, the CSV log with its start and stop button and status line, the sound card
// in use and the row of the trend's span. None of it changes a main window's controls: the
// details live in a window of their own.
#pragma once

#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/csv_log.h"
#include "gui/side_window.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTimer;

namespace meters::gui {

class ErrorGuard;

// A resizable details window with what both windows show alike for the subclass to place: the
// trend's span choice, the CSV log's controls and the sound card in use. Whenever it is shown it
// brings its contents up to date.
class DetailsWindowBase : public SideWindow {
 public:
  // `program` names the per-user settings ("ommix" or "hertzo"); `own_files` are the data files
  // the program reads from its working folder, which a log must never overwrite.
  DetailsWindowBase(const char* program, const QString& title, ErrorGuard& guard,
                    std::vector<std::string> own_files);
  ~DetailsWindowBase() override;

  // Starts logging into `path` (a file the operator picked): one row a block from now on.
  // Throws AppError when the file cannot be created or is one of the program's own files.
  void StartLog(const std::string& path);
  void StopLog();
  bool logging() const { return log_.has_value(); }
  long logged_rows() const { return log_ ? log_->rows() : 0; }
  // The log's status line, for tests.
  QString log_status() const;
  // Picks the log file; the file dialog by default, replaceable for tests.
  std::function<std::optional<std::string>(QWidget*)> choose_log_file;

  // The sound card line: `text` begins with the device's name; a simulated device is told as
  // one.
  void SetSoundCard(const QString& text);
  // The trend's span in minutes: 1, 10 or 60.
  void SetTrendMinutes(int minutes);
  int trend_minutes() const { return trend_minutes_; }

 protected:
  // Writes one row, to be made only while logging(). A failed write stops the log, says so on the
  // status line and in the error box, once; the rows before it stay in the file.
  void WriteLogRow(const std::vector<std::string>& row);
  // The header the log starts with.
  virtual std::vector<std::string> LogHeader() const = 0;
  // Brings the shown contents up to date; the window calls it too whenever it is shown.
  virtual void Refresh() = 0;
  // Redraws the plots now (RedrawPlots) or, a block that comes within kPlotInterval of the last
  // picture, with the next block, or kPlotLast after it when none follows: the eye takes no more
  // than about ten pictures a second, and every picture costs the processor. The plots are
  // drawn with the labels, in one paint of the window; plots that show nothing yet
  // (`plots_empty`) are drawn at once.
  void AskRedraw(bool plots_empty);
  virtual void RedrawPlots() = 0;
  static constexpr std::chrono::milliseconds kPlotInterval{100};
  static constexpr std::chrono::milliseconds kPlotLast{300};
  // The row of the trend's span choice after `caption`, with `stats` (made here) beside it.
  QHBoxLayout* TrendRow(const QString& caption, QLabel*& stats);
  // The log's button and status line, and the sound card line, to be placed last.
  QWidget* footer() const { return footer_; }

  void showEvent(QShowEvent* event) override;

 private:
  void ToggleLog();
  QTimer* redraw_timer_;
  std::chrono::steady_clock::time_point redrawn_{};
  void ShowLogState();

  ErrorGuard& guard_;
  std::vector<std::string> own_files_;
  std::optional<CsvLog> log_;
  QString log_error_;
  QWidget* footer_;
  QPushButton* log_button_;
  QLabel* log_status_;
  QLabel* card_;
  QComboBox* span_ = nullptr;
  int trend_minutes_ = 10;
};

}  // namespace meters::gui
