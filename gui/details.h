// What the two meters' details windows and their main windows' context menus share: the
// window frame that remembers its size and place, the CSV log with its start and stop button
// and status line, the level bar of one input, the sound-card choice and its remembered
// value, and the context menu itself. None of it changes a main window's controls: the menu
// opens on a right click anywhere on the window, and everything else lives in windows of its
// own.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/audio/audio_device.h"
#include "common/csv_log.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace meters::gui {

class ErrorGuard;

// A value in its unit with a decimal prefix ("4.70123 ± 0.00012 кОм"), as many decimals as
// two significant digits of the uncertainty need (four without one); "—" when not finite.
QString WithUncertainty(double value, double sd, const QString& unit);
// A value with a decimal prefix and `digits` significant digits ("12.3 мкОм").
QString WithPrefix(double value, const QString& unit, int digits = 4);

// One input's level: a bar from -60 to 0 dBFS with the level and the headroom written on it,
// red while the input clips.
class LevelBar : public QWidget {
 public:
  explicit LevelBar(QWidget* parent = nullptr);
  void SetLevel(double dbfs, bool clipped);
  QSize sizeHint() const override { return {220, 20}; }
  QString text() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double dbfs_ = -120;
  bool clipped_ = false;
  bool known_ = false;
};

// The sound cards the program can use, by the names that --device accepts, and a line for a
// name of one's own (a simulated device or a recording file). Returns the chosen name ("" for
// the system's default), or nothing when cancelled.
std::optional<std::string> AskSoundCard(QWidget* parent, const std::vector<std::string>& cards,
                                        const std::string& current);

// The per-user memory of the chosen sound card, in the toolkit's settings of `program`. A
// recording file is not remembered (KeptForNextStart): the choice before it stays.
std::string RememberedSoundCard(const char* program);
void RememberSoundCard(const char* program, const std::string& name);

// Without --device a window starts on the card chosen last time while it is there: replaces
// `devices` with that card's, or, when it is gone, says so on standard error and returns the
// line to show in the window.
std::optional<std::string> StartOnRememberedCard(const char* program, bool need_playback,
                                                 AudioDevices& devices);

// The menu's sound-card choice: the cards of `list` (its error shown by `guard`) offered with
// `current` selected, then `switch_to` the chosen name.
void AskAndSwitchSoundCard(QWidget* parent, const ErrorGuard& guard,
                           const std::function<std::vector<std::string>()>& list,
                           const std::string& current,
                           const std::function<void(const std::string&)>& switch_to);

// The context menu of a main window. Each action is optional; "Точные показания" shows
// `precise` as its check mark.
struct MeterMenuActions {
  std::function<void()> details;
  std::function<void(bool)> precise;
  bool precise_on = false;
  std::function<void()> sound_card;
  std::function<void()> help;
};
void ShowMeterMenu(QWidget* window, const QPoint& global, const MeterMenuActions& actions);

// The frame of a details window: a top-level, resizable window that puts itself where it
// was last closed, with what both windows show alike for the subclass to place: the trend's
// span choice, the CSV log's controls and the sound card in use.
class DetailsWindowBase : public QWidget {
 public:
  // `program` names the per-user settings ("ommix" or "hertzo"); `own_files` are the data files
  // the program reads from its working folder, which a log must never overwrite.
  DetailsWindowBase(const char* program, const QString& title, ErrorGuard& guard,
                    std::vector<std::string> own_files);
  ~DetailsWindowBase() override;

  // Shows the window (where it was last time) and raises it.
  void Open();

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

  // The sound card line.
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
  // Brings the shown contents up to date.
  virtual void Refresh() = 0;
  // The row of the trend's span choice after `caption`, with `stats` (made here) beside it.
  QHBoxLayout* TrendRow(const QString& caption, QLabel*& stats);
  // The log's button and status line, and the sound card line, to be placed last.
  QWidget* footer() const { return footer_; }

  void hideEvent(QHideEvent* event) override;
  void SaveGeometry();
  // The first placement, without a remembered one.
  void PlaceBesideActiveWindow();

 private:
  void ToggleLog();
  void ShowLogState();

  const char* program_;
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
  bool placed_ = false;
};

}  // namespace meters::gui
