#include "gui/details_window_base.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "common/console.h"
#include "common/device_choice.h"
#include "common/error.h"
#include "gui/error_guard.h"
#include "gui/save_dialog.h"
#include "gui/text.h"
#include "gui/user_settings.h"
#include "gui/window_place.h"

namespace meters::gui {

DetailsWindowBase::DetailsWindowBase(const char* program, const QString& title, ErrorGuard& guard,
                                     std::vector<std::string> own_files)
    : SideWindow(program, kDetailsGeometryKey, {640, 600}),
      guard_(guard),
      own_files_(std::move(own_files)) {
  setWindowTitle(title);
  footer_ = new QWidget(this);
  auto* lines = new QVBoxLayout(footer_);
  lines->setContentsMargins(0, 0, 0, 0);
  auto* row = new QHBoxLayout();
  log_button_ = new QPushButton(footer_);
  log_button_->setObjectName(QStringLiteral("LogButton"));
  log_status_ = new QLabel(footer_);
  log_status_->setObjectName(QStringLiteral("LogStatus"));
  log_status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The file's name and the card's are the user's: they never widen the window.
  log_status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(log_button_);
  row->addWidget(log_status_, 1);
  lines->addLayout(row);
  card_ = new QLabel(footer_);
  card_->setObjectName(QStringLiteral("SoundCard"));
  card_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  card_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  lines->addWidget(card_);
  connect(log_button_, &QPushButton::clicked, this,
          [this] { guard_.Run([this] { ToggleLog(); }); });
  choose_log_file = [](QWidget* parent) -> std::optional<std::string> {
    const QString path = ChooseSaveFile(parent, QStringLiteral("Запись в CSV"),
                                        QStringLiteral("Таблица CSV (*.csv);;Все файлы (*)"));
    if (path.isEmpty()) return std::nullopt;
    return QFile::encodeName(path).toStdString();
  };
  redraw_timer_ = new QTimer(this);
  redraw_timer_->setSingleShot(true);
  connect(redraw_timer_, &QTimer::timeout, this, [this] {
    redrawn_ = std::chrono::steady_clock::now();
    RedrawPlots();
  });
  ShowLogState();
}

DetailsWindowBase::~DetailsWindowBase() = default;

void DetailsWindowBase::SetSoundCard(const QString& text) {
  // A simulated device is no card: the line says that the readings are make-believe.
  card_->setText((IsSimulatedDevice(text.toStdString())
                      ? QStringLiteral("Имитатор, без звуковой карты: ")
                      : QStringLiteral("Звуковая карта: ")) +
                 text);
}

QHBoxLayout* DetailsWindowBase::TrendRow(const QString& caption, QLabel*& stats) {
  auto* row = new QHBoxLayout();
  row->addWidget(new QLabel(caption, this));
  span_ = new QComboBox(this);
  span_->setObjectName(QStringLiteral("TrendSpan"));
  for (const int minutes : {1, 10, 60}) {
    span_->addItem(QStringLiteral("%1 мин").arg(minutes), minutes);
  }
  span_->setCurrentIndex(span_->findData(trend_minutes_));
  connect(span_, &QComboBox::activated, this,
          [this](int index) { SetTrendMinutes(span_->itemData(index).toInt()); });
  row->addWidget(span_);
  stats = new QLabel(this);
  stats->setObjectName(QStringLiteral("TrendStats"));
  stats->setWordWrap(true);
  stats->setTextInteractionFlags(Qt::TextSelectableByMouse);
  row->addWidget(stats, 1);
  return row;
}

void DetailsWindowBase::SetTrendMinutes(int minutes) {
  trend_minutes_ = minutes;
  if (span_ != nullptr) span_->setCurrentIndex(span_->findData(minutes));
  if (isVisible()) Refresh();
}

void DetailsWindowBase::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Refresh();
}

void DetailsWindowBase::AskRedraw(bool plots_empty) {
  const auto now = std::chrono::steady_clock::now();
  if (now - redrawn_ >= kPlotInterval || plots_empty) {
    redraw_timer_->stop();
    redrawn_ = now;
    RedrawPlots();
  } else {
    redraw_timer_->start(kPlotLast);
  }
}

void DetailsWindowBase::StartLog(const std::string& path) {
  // Creating the log empties its file: never one that the program reads.
  RefuseOwnFile(path, own_files_);
  log_.reset();
  log_error_.clear();
  log_.emplace(path, LogHeader());
  ShowLogState();
}

void DetailsWindowBase::StopLog() {
  log_.reset();
  ShowLogState();
}

void DetailsWindowBase::ToggleLog() {
  if (log_) {
    StopLog();
    return;
  }
  const std::optional<std::string> path = choose_log_file(this);
  if (path) StartLog(*path);
}

QString DetailsWindowBase::log_status() const {
  return log_status_->text();
}

void DetailsWindowBase::ShowLogState() {
  log_button_->setText(log_ ? QStringLiteral("Остановить запись")
                            : QStringLiteral("Начать запись в CSV…"));
  QPalette palette = log_status_->palette();
  palette.setColor(QPalette::WindowText,
                   log_error_.isEmpty() ? palette.color(QPalette::Text) : QColor(0xC0, 0, 0));
  log_status_->setPalette(palette);
  if (log_) {
    const QString file =
        QFileInfo(QFile::decodeName(QByteArray::fromStdString(log_->path()))).fileName();
    log_status_->setText(QStringLiteral("Запись: %1, строк: %2").arg(file).arg(log_->rows()));
  } else if (!log_error_.isEmpty()) {
    log_status_->setText(log_error_);
  } else {
    log_status_->setText(QStringLiteral("Запись не ведётся"));
  }
}

void DetailsWindowBase::WriteLogRow(const std::vector<std::string>& row) {
  if (!log_) return;
  try {
    log_->Write(row);
  } catch (const AppError& error) {
    const long rows = log_->rows();
    log_.reset();
    log_error_ = QStringLiteral("Запись остановлена после %1 %2: %3")
                     .arg(rows)
                     .arg(Genitive(rows, "строки", "строк"))
                     .arg(FromUtf8(ConsoleErrorText(error)));
    ShowLogState();
    guard_.Run([&] { throw error; });
    return;
  }
  if (isVisible()) ShowLogState();
}

}  // namespace meters::gui
