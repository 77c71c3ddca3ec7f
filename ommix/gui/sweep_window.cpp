#include "ommix/gui/sweep_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>

#include "common/console.h"
#include "common/csv_log.h"
#include "common/error.h"
#include "gui/error_guard.h"
#include "gui/plots.h"
#include "gui/quantity_text.h"
#include "gui/save_dialog.h"
#include "gui/text.h"
#include "gui/user_settings.h"
#include "gui/window_place.h"
#include "ommix/core/equivalents.h"
#include "ommix/core/error_network.h"
#include "ommix/core/lcr_readings.h"
#include "ommix/core/log_row.h"
#include "ommix/core/sweep_analysis.h"
#include "ommix/core/sweep_csv.h"

namespace ommix::gui {

using meters::gui::SweepPlot;
using meters::gui::SweepSample;
using meters::gui::UserSettings;
using meters::gui::WithPrefix;

namespace {

// The span a sweep takes, Hz: the lowest tone a block holds a cycle of, the highest every card
// passes (as ommix --sweep).
constexpr int kLowest = 10;
constexpr int kHighest = 20000;

QString Degrees(double value) {
  return meters::gui::Format(value, "°", meters::gui::FixedStyle(2, ""));
}

// A titled group of `right` with one label of readout lines, named `name`.
QLabel* AddReadout(QWidget* parent, QVBoxLayout* right, const QString& title, const char* name,
                   Qt::TextFormat text_format) {
  auto* box = new QGroupBox(title, parent);
  auto* lines = new QVBoxLayout(box);
  auto* label = new QLabel(box);
  label->setObjectName(QString::fromLatin1(name));
  label->setWordWrap(true);
  label->setTextFormat(text_format);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  lines->addWidget(label);
  right->addWidget(box);
  return label;
}

// "точки" or "точек" after "из `total`".
QString Points(long long total) {
  return meters::gui::Genitive(total, "точки", "точек");
}

// The sweep's progress after `lead`: "Развёртка: измерено 13 из 61 точки".
QString MeasuredText(const QString& lead, long long measured, std::size_t total) {
  const auto all = static_cast<long long>(total);
  return QStringLiteral("%1 %2 из %3 %4").arg(lead).arg(measured).arg(all).arg(Points(all));
}

// Why a point is not good, in the window's words.
QString IssueText(SweepIssue issue) {
  switch (issue) {
    case SweepIssue::kNone:
      break;
    case SweepIssue::kNoTone:
      return QStringLiteral("тон не вернулся на левый вход");
    case SweepIssue::kClipped:
      return QStringLiteral("перегрузка входа");
    case SweepIssue::kLittleSignal:
      return QStringLiteral("слишком мало сигнала на правом входе");
    case SweepIssue::kLittleChange:
      return QStringLiteral("делитель почти не меняется");
    case SweepIssue::kNoisy:
      return QStringLiteral("слишком большой шум");
    case SweepIssue::kUnsettled:
      return QStringLiteral("показания не установились");
    case SweepIssue::kStopped:
      return QStringLiteral("не измерена: развёртка остановлена");
    case SweepIssue::kDisturbed:
      return QStringLiteral("звук прерывался в каждой измеренной секунде");
  }
  return QString();
}

// What the calibration applied lacks, as a sentence: "Калибровка сделана на другой звуковой
// карте"; empty for nothing.
QString CalibrationNotes(unsigned notes) {
  QString text = meters::gui::FromUtf8(CalibrationNoteText(notes));
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  return text;
}

// The notes told on each point and while the sweep runs. A sweep without any calibration is
// the common case and no point of it is worse than another: that is told once, in the status
// at its end.
constexpr unsigned kPointNotes = ~unsigned{kUncalibrated};

// A point's note: "ненадёжная точка: …; точнее в режиме «…»", and what its calibration lacks;
// empty for a good one.
QString NoteOf(const SweepPoint& p) {
  QString text;
  if (!p.usable) {
    text = QStringLiteral("Ненадёжная точка: ") + IssueText(p.issue);
    if (p.better_mode) {
      text += QStringLiteral("; точнее в режиме «") +
              meters::gui::FromUtf8(ModeTitle(*p.better_mode)) + QStringLiteral("»");
    }
  }
  if (const unsigned notes = p.calibration_notes & kPointNotes; p.measured && notes != 0) {
    if (!text.isEmpty()) text += QLatin1Char('\n');
    text += CalibrationNotes(notes) + QStringLiteral(": точка может быть неточна");
  }
  return text;
}

// The series or parallel equivalent's C (capacitive points) or L (inductive ones).
double Element(const SweepPoint& p, bool parallel, bool inductance) {
  const Equivalents e = PointEquivalents(p);
  if (e.capacitive == inductance) return NAN;
  const EquivalentCircuit& c = parallel ? e.parallel : e.series;
  return inductance ? c.inductance.value : c.capacitance.value;
}

}  // namespace

SweepWindow::SweepWindow(OmmixProgram& program, meters::gui::ErrorGuard& guard)
    : SideWindow("ommix", meters::gui::kSweepGeometryKey, {900, 620}),
      program_(program),
      guard_(guard) {
  setObjectName(QStringLiteral("SweepWindow"));
  setWindowTitle(QStringLiteral("Частотная характеристика — Измеритель R,C,L"));
  const QSettings settings = UserSettings("ommix");
  auto* top = new QVBoxLayout(this);
  top->addLayout(BuildSettingsRow(settings));
  AddStateLines(top);
  auto* body = new QHBoxLayout();
  body->addLayout(BuildPlots(), 1);
  body->addWidget(BuildSide(settings));
  top->addLayout(body, 1);
  ConnectControls();
  view_ =
      static_cast<View>(std::clamp(settings.value(meters::gui::kSweepViewKey, 0).toInt(), 0, 3));
  view_choice_->setCurrentIndex(static_cast<int>(view_));
  SetStatus(QStringLiteral("Развёртка не проводилась"));
  ShowReference();
  ShowPoints();
  ShowResonances();
  ShowSpeaker();
  ShowCursor();
}

QHBoxLayout* SweepWindow::BuildSettingsRow(const QSettings& settings) {
  auto* row = new QHBoxLayout();
  const auto spin = [&](const char* name, const QString& caption, int low, int high,
                        const QString& key, int fallback) {
    row->addWidget(new QLabel(caption, this));
    auto* box = new QSpinBox(this);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(low, high);
    box->setValue(std::clamp(settings.value(key, fallback).toInt(), low, high));
    row->addWidget(box);
    return box;
  };
  from_ = spin("SweepFrom", QStringLiteral("От, Гц:"), kLowest, kHighest,
               meters::gui::kSweepFromKey, 20);
  to_ = spin("SweepTo", QStringLiteral("до, Гц:"), kLowest, kHighest, meters::gui::kSweepToKey,
             20000);
  count_ = spin("SweepPoints", QStringLiteral("точек:"), 2, 1000, meters::gui::kSweepPointsKey, 61);
  kind_ = new QComboBox(this);
  kind_->setObjectName(QStringLiteral("SweepKind"));
  kind_->addItem(QStringLiteral("Ступенчатая"));
  kind_->addItem(QStringLiteral("Быстрая (мультитон)"));
  kind_->setCurrentIndex(settings.value(meters::gui::kSweepFastKey, false).toBool() ? 1 : 0);
  row->addWidget(kind_);
  averages_ = spin("SweepAverages", QStringLiteral("Усреднение, с:"), 1, 100,
                   meters::gui::kSweepAveragesKey, 1);
  averages_->setToolTip(QStringLiteral("Секунд мультитона на каждую точку быстрой развёртки"));
  start_ = new QPushButton(QStringLiteral("Пуск"), this);
  start_->setObjectName(QStringLiteral("SweepStart"));
  stop_ = new QPushButton(QStringLiteral("Стоп"), this);
  stop_->setObjectName(QStringLiteral("SweepStop"));
  stop_->setEnabled(false);
  row->addWidget(start_);
  row->addWidget(stop_);
  row->addStretch(1);
  return row;
}

void SweepWindow::AddStateLines(QVBoxLayout* top) {
  reference_ = new QLabel(this);
  reference_->setObjectName(QStringLiteral("SweepReference"));
  top->addWidget(reference_);
  calibration_ = new QLabel(this);
  calibration_->setObjectName(QStringLiteral("SweepCalibration"));
  calibration_->setWordWrap(true);
  calibration_->setStyleSheet(QStringLiteral("color: #C00000"));
  calibration_->hide();
  top->addWidget(calibration_);
  auto* state = new QHBoxLayout();
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("SweepProgress"));
  progress_->setRange(0, 1000);
  progress_->setValue(0);
  progress_->setTextVisible(false);
  progress_->setMaximumWidth(200);
  state->addWidget(progress_);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("SweepStatus"));
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // A long state line (the calibration's notes after the count) wraps rather than widen the
  // window beyond the screen.
  status_->setWordWrap(true);
  status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  state->addWidget(status_, 1);
  top->addLayout(state);
}

QVBoxLayout* SweepWindow::BuildPlots() {
  auto* left = new QVBoxLayout();
  auto* view_row = new QHBoxLayout();
  view_row->addWidget(new QLabel(QStringLiteral("Показать:"), this));
  view_choice_ = new QComboBox(this);
  view_choice_->setObjectName(QStringLiteral("SweepView"));
  view_choice_->addItem(QStringLiteral("|Z| и фаза"));
  view_choice_->addItem(QStringLiteral("R и X"));
  view_choice_->addItem(QStringLiteral("Последовательная схема: Cs и Ls"));
  view_choice_->addItem(QStringLiteral("Параллельная схема: Cp и Lp"));
  view_row->addWidget(view_choice_);
  view_row->addStretch(1);
  left->addLayout(view_row);
  plots_ = new QWidget(this);
  auto* stack = new QVBoxLayout(plots_);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  upper_ = new SweepPlot(meters::gui::LeftChannelColor(), plots_);
  upper_->setObjectName(QStringLiteral("SweepUpper"));
  lower_ = new SweepPlot(meters::gui::RightChannelColor(), plots_);
  lower_->setObjectName(QStringLiteral("SweepLower"));
  stack->addWidget(upper_, 1);
  stack->addWidget(lower_, 1);
  // One frequency axis for both: a frequency stands at the same x in each.
  upper_->AlignWith(lower_);
  left->addWidget(plots_, 1);
  return left;
}

QWidget* SweepWindow::BuildSide(const QSettings& settings) {
  auto* right = new QVBoxLayout();
  resonances_ =
      AddReadout(this, right, QStringLiteral("Резонансы"), "SweepResonances", Qt::RichText);
  speaker_ = AddReadout(this, right, QStringLiteral("Громкоговоритель: модель всей кривой"),
                        "SweepSpeaker", Qt::RichText);
  right->addWidget(BuildVas(settings));
  cursor_label_ = AddReadout(this, right, QStringLiteral("Курсор"), "SweepCursor", Qt::PlainText);
  right->addStretch(1);
  // The panels scroll when they outgrow the window (a loudspeaker's fill it); the buttons stay
  // below them.
  auto* panels = new QWidget(this);
  panels->setLayout(right);
  right->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("SweepPanels"));
  scroll->setWidget(panels);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  csv_ = new QPushButton(QStringLiteral("Сохранить точки в CSV…"), this);
  csv_->setObjectName(QStringLiteral("SweepCsv"));
  png_ = new QPushButton(QStringLiteral("Сохранить график в PNG…"), this);
  png_->setObjectName(QStringLiteral("SweepPng"));
  auto* side_lines = new QVBoxLayout();
  side_lines->setContentsMargins(0, 0, 0, 0);
  side_lines->addWidget(scroll, 1);
  side_lines->addWidget(csv_);
  side_lines->addWidget(png_);
  auto* side = new QWidget(this);
  side->setLayout(side_lines);
  side->setFixedWidth(320);
  return side;
}

QGroupBox* SweepWindow::BuildVas(const QSettings& settings) {
  auto* box = new QGroupBox(QStringLiteral("Vas"), this);
  auto* grid = new QGridLayout(box);
  vas_method_ = new QComboBox(box);
  vas_method_->setObjectName(QStringLiteral("SweepVasMethod"));
  vas_method_->addItem(QStringLiteral("Добавочная масса, г"));
  vas_method_->addItem(QStringLiteral("Закрытый ящик, л"));
  vas_method_->setCurrentIndex(
      std::clamp(settings.value(meters::gui::kSweepVasMethodKey, 0).toInt(), 0, 1));
  vas_amount_ = new QDoubleSpinBox(box);
  vas_amount_->setObjectName(QStringLiteral("SweepVasAmount"));
  vas_amount_->setRange(0.01, 100000);
  vas_amount_->setDecimals(2);
  vas_amount_->setValue(vas_method_->currentIndex() == 0
                            ? settings.value(meters::gui::kSweepVasMassKey, 10.0).toDouble()
                            : settings.value(meters::gui::kSweepVasVolumeKey, 20.0).toDouble());
  vas_diameter_ = new QDoubleSpinBox(box);
  vas_diameter_->setObjectName(QStringLiteral("SweepVasDiameter"));
  vas_diameter_->setRange(1, 2000);
  vas_diameter_->setDecimals(1);
  vas_diameter_->setValue(settings.value(meters::gui::kSweepVasDiameterKey, 130.0).toDouble());
  // A decimal point, as every number the windows write, not the Russian locale's comma.
  for (QDoubleSpinBox* spin : {vas_amount_, vas_diameter_}) spin->setLocale(QLocale::c());
  keep_first_ = new QPushButton(QStringLiteral("Запомнить как первую развёртку"), box);
  keep_first_->setObjectName(QStringLiteral("SweepVasKeep"));
  vas_ = new QLabel(box);
  vas_->setObjectName(QStringLiteral("SweepVas"));
  vas_->setWordWrap(true);
  vas_->setTextFormat(Qt::RichText);
  vas_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  grid->addWidget(vas_method_, 0, 0);
  grid->addWidget(vas_amount_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Диаметр диффузора, мм:"), box), 1, 0);
  grid->addWidget(vas_diameter_, 1, 1);
  grid->addWidget(keep_first_, 2, 0, 1, 2);
  grid->addWidget(vas_, 3, 0, 1, 2);
  ConnectVas();
  return box;
}

void SweepWindow::ConnectVas() {
  connect(vas_method_, &QComboBox::activated, this, [this](int index) {
    const QSettings stored = UserSettings("ommix");
    vas_amount_->setValue(index == 0
                              ? stored.value(meters::gui::kSweepVasMassKey, 10.0).toDouble()
                              : stored.value(meters::gui::kSweepVasVolumeKey, 20.0).toDouble());
    SaveVasSettings();
    ShowSpeaker();
  });
  for (QDoubleSpinBox* spin : {vas_amount_, vas_diameter_}) {
    connect(spin, &QDoubleSpinBox::valueChanged, this, [this] {
      SaveVasSettings();
      ShowSpeaker();
    });
  }
  connect(keep_first_, &QPushButton::clicked, this, [this] {
    first_model_ = model_;
    first_is_shown_ = true;
    ShowSpeaker();
  });
}

void SweepWindow::ConnectControls() {
  choose_csv_file = [](QWidget* parent) -> std::optional<std::string> {
    const QString path =
        meters::gui::ChooseSaveFile(parent, QStringLiteral("Точки развёртки в CSV"),
                                    QStringLiteral("Таблица CSV (*.csv);;Все файлы (*)"));
    if (path.isEmpty()) return std::nullopt;
    return QFile::encodeName(path).toStdString();
  };
  choose_png_file = [](QWidget* parent) -> std::optional<std::string> {
    const QString path =
        meters::gui::ChooseSaveFile(parent, QStringLiteral("График в PNG"),
                                    QStringLiteral("Рисунок PNG (*.png);;Все файлы (*)"));
    if (path.isEmpty()) return std::nullopt;
    return QFile::encodeName(path).toStdString();
  };

  connect(start_, &QPushButton::clicked, this, [this] { Start(); });
  connect(stop_, &QPushButton::clicked, this, [this] { Stop(); });
  connect(view_choice_, &QComboBox::activated, this, [this](int index) {
    SetView(static_cast<View>(index));
    UserSettings("ommix").setValue(meters::gui::kSweepViewKey, index);
  });
  connect(csv_, &QPushButton::clicked, this, [this] {
    guard_.Run([this] {
      if (const auto path = choose_csv_file(this)) ExportCsv(*path);
    });
  });
  connect(png_, &QPushButton::clicked, this, [this] {
    guard_.Run([this] {
      if (const auto path = choose_png_file(this)) ExportPng(*path);
    });
  });
  for (SweepPlot* plot : {upper_, lower_}) {
    plot->on_pointer = [this](double frequency) { PointAt(frequency); };
  }
  // The program tells the sweep's progress, its end and why it stopped; the mode's reference
  // is shown again with every block while the window is open.
  block_subscription_ = program_.blocks.Add([this] {
    if (isVisible()) ShowReference();
  });
  progress_subscription_ =
      program_.sweep_progress.Add([this](const Sweep& sweep) { Progress(sweep); });
  end_subscription_ = program_.sweep_end.Add(
      [this](const Sweep& sweep, const SweepAnalysis& analysis) { Finished(sweep, analysis); });
  stop_subscription_ = program_.sweep_stopped.Add(
      [this](const Sweep& sweep, OmmixProgram::SweepStop why) { Dropped(sweep, why); });
}

SweepWindow::~SweepWindow() {
  end_subscription_.Cancel();
  stop_subscription_.Cancel();
  if (running_) program_.CancelSweep();
}

void SweepWindow::Open(const QWidget* main) {
  SideWindow::Open(main);
  if (!running_) start_->setFocus();  // the space bar starts a sweep
}

void SweepWindow::SaveSettings() const {
  QSettings settings = UserSettings("ommix");
  settings.setValue(meters::gui::kSweepFromKey, from_->value());
  settings.setValue(meters::gui::kSweepToKey, to_->value());
  settings.setValue(meters::gui::kSweepPointsKey, count_->value());
  settings.setValue(meters::gui::kSweepFastKey, kind_->currentIndex() == 1);
  settings.setValue(meters::gui::kSweepAveragesKey, averages_->value());
}

void SweepWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ShowReference();
}

void SweepWindow::closeEvent(QCloseEvent* event) {
  // A sweep does not go on unseen: the meter measures again as before.
  Stop();
  SaveGeometry();
  event->accept();
}

void SweepWindow::Start() {
  if (running_) return;
  guard_.Run([this] {
    if (from_->value() >= to_->value()) {
      throw meters::AppError::WithWindowText(
          "the sweep's start is not below its end",
          "Начальная частота развёртки должна быть ниже конечной");
    }
    SweepSettings settings;
    settings.from = from_->value();
    settings.to = to_->value();
    settings.points = count_->value();
    settings.fast = kind_->currentIndex() == 1;
    settings.averages = averages_->value();
    SaveSettings();
    program_.StartSweep(settings);
    // The last whole sweep stays behind the new one, for comparison.
    if (finished_) previous_ = points_;
    points_ = program_.sweep()->points();
    total_ = points_.size();
    // A calibration of another card, rate or span is told while its points are shown.
    const QString notes = CalibrationNotes(program_.sweep()->CalibrationNotes() & kPointNotes);
    calibration_->setText(notes + QStringLiteral(": точки могут быть неточны"));
    calibration_->setVisible(!notes.isEmpty());
    finished_ = false;
    analysis_ = {};
    model_ = {};
    first_is_shown_ = false;
    cursor_.reset();
    running_ = true;
    mode_ = program_.meter.state.Mode;
    for (QWidget* control :
         std::initializer_list<QWidget*>{from_, to_, count_, kind_, averages_, start_}) {
      control->setEnabled(false);
    }
    stop_->setEnabled(true);
    progress_->setValue(0);
    SetStatus(static_cast<int>(total_) < settings.points
                  ? QStringLiteral("Развёртка: измерено 0 из %1 %2 (из %3 %4: в "
                                   "диапазоне нет больше целых герц)")
                        .arg(total_)
                        .arg(Points(total_))
                        .arg(settings.points)
                        .arg(meters::gui::Genitive(settings.points, "запрошенной", "запрошенных"))
                  : MeasuredText(QStringLiteral("Развёртка: измерено"), 0, total_));
    ShowPoints();
    ShowResonances();
    ShowSpeaker();
    ShowSpeaker();
    ShowCursor();
  });
}

void SweepWindow::Stop() {
  if (!running_) return;
  if (const Sweep* sweep = program_.sweep()) points_ = sweep->points();
  program_.CancelSweep();
  const auto measured =
      std::count_if(points_.begin(), points_.end(), [](const SweepPoint& p) { return p.measured; });
  Ended(MeasuredText(QStringLiteral("Остановлено: измерено"), measured, total_));
}

void SweepWindow::Finished(const Sweep& sweep, const SweepAnalysis& analysis) {
  if (!running_) return;
  points_ = sweep.points();
  finished_ = true;
  analysis_ = analysis;
  model_ = analysis.speaker;
  const int usable = analysis.usable;
  unsigned notes = 0;  // of the calibration, on the points counted
  for (const SweepPoint& p : points_) {
    if (p.usable) notes |= p.calibration_notes;
  }
  const double seconds =
      static_cast<double>(sweep.frames()) / std::max(program_.meter.state.CaptureSampleRate, 1);
  progress_->setValue(progress_->maximum());
  QString text = QStringLiteral("Готово: %1 %2 за %3 с, надёжных %4")
                     .arg(points_.size())
                     .arg(meters::gui::Plural(static_cast<long long>(points_.size()), "точка",
                                              "точки", "точек"))
                     .arg(meters::gui::Format(seconds, "", meters::gui::PlainFixedStyle(1)))
                     .arg(usable);
  if (notes != 0)
    text += QStringLiteral(", но ") + meters::gui::FromUtf8(CalibrationNoteText(notes));
  Ended(text);
}

void SweepWindow::Ended(const QString& text) {
  running_ = false;
  for (QWidget* control :
       std::initializer_list<QWidget*>{from_, to_, count_, kind_, averages_, start_}) {
    control->setEnabled(true);
  }
  stop_->setEnabled(false);
  SetStatus(text);
  ShowPoints();
  ShowResonances();
  ShowSpeaker();
  ShowCursor();
}

void SweepWindow::Dropped(const Sweep& sweep, OmmixProgram::SweepStop why) {
  // The window's own stop says so itself.
  if (!running_ || why == OmmixProgram::SweepStop::kStopped) return;
  points_ = sweep.points();
  const auto measured =
      std::count_if(points_.begin(), points_.end(), [](const SweepPoint& p) { return p.measured; });
  Ended(why == OmmixProgram::SweepStop::kReference
            ? QStringLiteral("Режим изменён: развёртка остановлена")
            : MeasuredText(QStringLiteral("Развёртка прервана: измерено"), measured, total_));
}

void SweepWindow::Progress(const Sweep& sweep) {
  if (!running_) return;
  progress_->setValue(static_cast<int>(std::lround(sweep.progress() * progress_->maximum())));
  const auto measured = [](const std::vector<SweepPoint>& points) {
    return std::count_if(points.begin(), points.end(),
                         [](const SweepPoint& p) { return p.measured; });
  };
  const auto before = measured(points_);
  points_ = sweep.points();
  const auto now = measured(points_);
  SetStatus(MeasuredText(QStringLiteral("Развёртка: измерено"), now, total_));
  if (now != before) {
    ShowPoints();
    ShowCursor();
  }
}

void SweepWindow::ShowReference() {
  const MeterState& s = program_.meter.state;
  const MeasureMode mode = running_ ? mode_ : s.Mode;
  const QString title = meters::gui::FromUtf8(ModeTitle(mode));
  QString text;
  if (SlotOf(mode) == ReferenceSlot::kNone) {
    text = QStringLiteral("Режим «%1»: без опорного резистора, через вход карты %2")
               .arg(title, WithPrefix(InputResistanceOhm(s), QStringLiteral("Ом")));
  } else {
    text = QStringLiteral("Режим «%1»: через опорный резистор %2 (с входом карты %3)")
               .arg(title, WithPrefix(ReferenceOhm(s), QStringLiteral("Ом")),
                    WithPrefix(ShuntOhm(s), QStringLiteral("Ом")));
  }
  if (reference_->text() != text) reference_->setText(text);
}

void SweepWindow::SetView(View view) {
  view_ = view;
  if (view_choice_->currentIndex() != static_cast<int>(view)) {
    view_choice_->setCurrentIndex(static_cast<int>(view));
  }
  ShowPoints();
}

void SweepWindow::ShowPoints() {
  struct Side {
    SweepPlot::Quantity quantity;
    double (*value)(const SweepPoint&);
  };
  Side upper, lower;
  switch (view_) {
    case View::kMagnitudePhase:
      upper = {{"|Z|", "Ом", SweepPlot::Scale::kLog, true},
               [](const SweepPoint& p) { return p.magnitude; }};
      lower = {{"фаза", "°", SweepPlot::Scale::kLinear, false},
               [](const SweepPoint& p) { return p.phase; }};
      break;
    case View::kResistanceReactance:
      upper = {{"R", "Ом", SweepPlot::Scale::kLinear, true},
               [](const SweepPoint& p) { return p.resistance; }};
      lower = {{"X", "Ом", SweepPlot::Scale::kLinear, true},
               [](const SweepPoint& p) { return p.reactance; }};
      break;
    case View::kSeries:
      upper = {{"Cs", "Ф", SweepPlot::Scale::kLog, true},
               [](const SweepPoint& p) { return Element(p, false, false); }};
      lower = {{"Ls", "Гн", SweepPlot::Scale::kLog, true},
               [](const SweepPoint& p) { return Element(p, false, true); }};
      break;
    case View::kParallel:
      upper = {{"Cp", "Ф", SweepPlot::Scale::kLog, true},
               [](const SweepPoint& p) { return Element(p, true, false); }};
      lower = {{"Lp", "Гн", SweepPlot::Scale::kLog, true},
               [](const SweepPoint& p) { return Element(p, true, true); }};
      break;
  }
  // The span of the sweep shown and of the one before, or of the controls before any.
  double from = from_->value();
  double to = to_->value();
  if (!points_.empty()) {
    from = points_.front().frequency;
    to = points_.back().frequency;
  }
  if (!previous_.empty()) {
    from = std::min(from, previous_.front().frequency);
    to = std::max(to, previous_.back().frequency);
  }
  for (const auto& [plot, side] : {std::pair{upper_, upper}, std::pair{lower_, lower}}) {
    const auto samples = [&](const std::vector<SweepPoint>& points) {
      std::vector<SweepSample> out;
      for (const SweepPoint& p : points) {
        if (p.measured) out.push_back({p.frequency, side.value(p), p.usable});
      }
      return out;
    };
    plot->SetSpan(from, to);
    plot->Show(side.quantity, samples(points_), samples(previous_));
  }
}

void SweepWindow::PointAt(double frequency) {
  std::optional<std::size_t> nearest;
  double best = 0;
  for (std::size_t i = 0; i < points_.size(); ++i) {
    if (!points_[i].measured) continue;
    const double distance = std::fabs(std::log(points_[i].frequency / frequency));
    if (!nearest || distance < best) {
      nearest = i;
      best = distance;
    }
  }
  if (nearest == cursor_) return;
  cursor_ = nearest;
  ShowCursor();
}

void SweepWindow::ShowCursor() {
  if (cursor_ && (*cursor_ >= points_.size() || !points_[*cursor_].measured)) cursor_.reset();
  const std::optional<double> at =
      cursor_ ? std::optional<double>(points_[*cursor_].frequency) : std::nullopt;
  upper_->SetCursor(at);
  lower_->SetCursor(at);
  if (!cursor_) {
    cursor_label_->setText(QStringLiteral("Наведите указатель на график"));
    upper_->setToolTip(QString());
    lower_->setToolTip(QString());
    return;
  }
  const SweepPoint& p = points_[*cursor_];
  const Equivalents e = finished_ && *cursor_ < analysis_.equivalents.size()
                            ? analysis_.equivalents[*cursor_]
                            : PointEquivalents(p);
  const QString ohm = QStringLiteral("Ом");
  QStringList lines;
  lines << QStringLiteral("f = %1").arg(WithPrefix(p.frequency, QStringLiteral("Гц")))
        << QStringLiteral("|Z| = %1, фаза %2").arg(WithPrefix(p.magnitude, ohm), Degrees(p.phase))
        << QStringLiteral("R = %1, X = %2")
               .arg(WithPrefix(p.resistance, ohm), WithPrefix(p.reactance, ohm));
  // The series and the parallel capacitance or inductance (1 + D² apart) in one prefix.
  const auto pair = [](const char* format, double series, double parallel, const QString& unit) {
    const QStringList texts = meters::gui::WithSharedPrefix({series, parallel}, unit);
    return QString::fromUtf8(format).arg(texts[0], texts[1]);
  };
  if (e.capacitive) {
    lines << pair("Cs = %1, Cp = %2", e.series.capacitance.value, e.parallel.capacitance.value,
                  QStringLiteral("Ф"));
  } else {
    lines << pair("Ls = %1, Lp = %2", e.series.inductance.value, e.parallel.inductance.value,
                  QStringLiteral("Гн"));
  }
  // Rs and Rp stand apart by the square of Q, too far for one prefix.
  lines << QStringLiteral("Rs = %1, Rp = %2")
               .arg(WithPrefix(e.series.resistance.value, ohm),
                    WithPrefix(e.parallel.resistance.value, ohm));
  const QString note = NoteOf(p);
  lines << (note.isEmpty() ? QStringLiteral("Надёжная точка") : note);
  cursor_label_->setText(lines.join(QLatin1Char('\n')));
  upper_->setToolTip(note);
  lower_->setToolTip(note);
}

void SweepWindow::SetStatus(const QString& text, bool error) {
  QPalette palette = status_->palette();
  palette.setColor(QPalette::WindowText,
                   error ? QColor(0xC0, 0, 0) : QApplication::palette().color(QPalette::Text));
  status_->setPalette(palette);
  status_->setText(text);
}

void SweepWindow::ExportCsv(const std::string& path) {
  if (std::none_of(points_.begin(), points_.end(),
                   [](const SweepPoint& p) { return p.measured; })) {
    throw meters::AppError::WithWindowText("no sweep to write",
                                           "Нет точек для записи: сначала выполните развёртку");
  }
  // Creating a file empties it: never one that the program reads.
  const std::vector<std::string> own = meters::OwnFiles(kDataFiles, program_.device_name());
  meters::gui::RefuseOwnFile(path, own);
  const bool speaker = finished_ && model_.located;
  if (speaker) meters::gui::RefuseOwnFile(SpeakerCsvPath(path), own);
  meters::CsvLog log(path, SweepLogHeader());
  for (SweepPoint p : points_) {
    // A stopped sweep's points not measured are listed as such.
    if (!finished_ && !p.measured) p.issue = SweepIssue::kStopped;
    log.Write(SweepLogRow(p));
  }
  // The loudspeaker's parameters beside, in NAME-speaker.csv, as ommix --sweep --csv does.
  if (speaker) {
    WriteSpeakerCsv(SpeakerCsvPath(path), model_, vas_result_ ? &*vas_result_ : nullptr);
  }
  SetStatus(QStringLiteral("Точки записаны: ") +
            QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).fileName());
}

void SweepWindow::ExportPng(const std::string& path) {
  const QString name = QFile::decodeName(QByteArray::fromStdString(path));
  if (!plots_->grab().save(name, "PNG")) {
    throw meters::AppError::WithWindowText(
        "the picture could not be written",
        "Не удалось записать рисунок в файл " + QFileInfo(name).fileName().toStdString());
  }
  SetStatus(QStringLiteral("График записан: ") + QFileInfo(name).fileName());
}

QString SweepWindow::status_text() const {
  return status_->text();
}

QString SweepWindow::resonance_text() const {
  return resonance_lines_;
}

QString SweepWindow::speaker_text() const {
  return speaker_lines_;
}

QString SweepWindow::cursor_text() const {
  return cursor_label_->text();
}

QString SweepWindow::reference_text() const {
  return reference_->text();
}

QString SweepWindow::calibration_text() const {
  return calibration_->isHidden() ? QString() : calibration_->text();
}

}  // namespace ommix::gui
