#include "ommix/gui/details_window.h"

#include <QDateTime>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

#include "gui/plots.h"
#include "gui/text.h"
#include "ommix/core/log_row.h"
#include "ommix/core/program.h"

namespace ommix::gui {

using meters::gui::FromUtf8;
using meters::gui::WithPrefix;
using meters::gui::WithUncertainty;

namespace {

QLabel* ValueLabel(QWidget* parent) {
  auto* label = new QLabel(QStringLiteral("—"), parent);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

QString Degrees(double value) {
  return QString::number(value, 'f', 3).replace(QLatin1Char('-'), QChar(0x2212)) +
         QStringLiteral("°");
}

// A stored calibration's date as the operator reads it, or that there is none.
QString CalibrationDate(const std::string& stamp) {
  if (stamp.empty()) return QStringLiteral("не проводилась");
  const QDateTime when = QDateTime::fromString(FromUtf8(stamp), Qt::ISODate);
  return when.isValid() ? when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                        : FromUtf8(stamp);
}

}  // namespace

DetailsWindow::DetailsWindow(OmmixProgram& program, meters::gui::ErrorGuard& guard)
    : DetailsWindowBase("ommix", QStringLiteral("Подробно — Измеритель R,C,L"), guard,
                        ommix::kDataFiles),
      program_(program) {
  setObjectName(QStringLiteral("Details"));
  auto* layout = new QVBoxLayout(this);

  // The reading: the precise one large, the main window's beside it.
  auto* reading = new QHBoxLayout();
  value_ = ValueLabel(this);
  value_->setObjectName(QStringLiteral("PreciseValue"));
  QFont large = font();
  large.setPointSize(20);
  large.setBold(true);
  value_->setFont(large);
  QPalette teal = value_->palette();
  teal.setColor(QPalette::WindowText, meters::gui::LeftChannelColor());
  value_->setPalette(teal);
  design_ = ValueLabel(this);
  design_->setObjectName(QStringLiteral("DesignValue"));
  QFont medium = font();
  medium.setPointSize(12);
  design_->setFont(medium);
  reading->addWidget(value_, 1);
  reading->addWidget(design_);
  layout->addLayout(reading);

  auto* grid = new QGridLayout();
  frequency_ = AddQuantity(grid, 0, 0, QStringLiteral("Частота"));
  shunt_ = AddQuantity(grid, 0, 2, QStringLiteral("Шунт"));
  esr_ = AddQuantity(grid, 1, 0, QStringLiteral("ESR"));
  reactance_ = AddQuantity(grid, 1, 2, QStringLiteral("Реактивное X"));
  magnitude_ = AddQuantity(grid, 2, 0, QStringLiteral("|Z|"));
  phase_ = AddQuantity(grid, 2, 2, QStringLiteral("Фаза"));
  loss_ = AddQuantity(grid, 3, 0, QStringLiteral("D / Q"));
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  layout->addLayout(grid);

  auto* levels = new QGridLayout();
  left_level_ = new meters::gui::LevelBar(this);
  right_level_ = new meters::gui::LevelBar(this);
  levels->addWidget(new QLabel(QStringLiteral("Левый вход"), this), 0, 0);
  levels->addWidget(left_level_, 0, 1);
  levels->addWidget(new QLabel(QStringLiteral("Правый вход"), this), 1, 0);
  levels->addWidget(right_level_, 1, 1);
  layout->addLayout(levels);

  wiring_label_ = ValueLabel(this);
  wiring_label_->setObjectName(QStringLiteral("Wiring"));
  wiring_label_->setText(QString());
  QFont bold = font();
  bold.setBold(true);
  wiring_label_->setFont(bold);
  layout->addWidget(wiring_label_);

  short_cal_ = ValueLabel(this);
  open_cal_ = ValueLabel(this);
  // Long lines wrap rather than widen the window past the screen.
  short_cal_->setWordWrap(true);
  open_cal_->setWordWrap(true);
  layout->addWidget(short_cal_);
  layout->addWidget(open_cal_);

  waveform_ = new meters::gui::WaveformPlot(false, this);
  waveform_->setObjectName(QStringLiteral("Waveform"));
  layout->addWidget(waveform_, 3);

  layout->addLayout(TrendRow(QStringLiteral("Тренд за"), stats_));
  trend_plot_ = new meters::gui::TrendPlot({QStringLiteral("Значение")},
                                           {meters::gui::LeftChannelColor()}, this);
  trend_plot_->setObjectName(QStringLiteral("Trend"));
  layout->addWidget(trend_plot_, 2);

  layout->addWidget(footer());
  SetSoundCard(FromUtf8(program_.device_name()));
}

QLabel* DetailsWindow::AddQuantity(QGridLayout* grid, int row, int column, const QString& name) {
  grid->addWidget(new QLabel(name + QLatin1Char(':'), this), row, column);
  QLabel* value = ValueLabel(this);
  grid->addWidget(value, row, column + 1);
  return value;
}

std::vector<std::string> DetailsWindow::LogHeader() const {
  return ommix::LogHeader();
}

void DetailsWindow::OnBlock() {
  ++blocks_;
  const PreciseReading& r = program_.precise.reading();
  wiring_ = CheckWiring(r, program_.precise.calibration());
  const double now =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  if (r.settled && r.valid) {
    // Another mode measures another quantity: its trend starts afresh.
    if (r.mode != trend_mode_ || r.unit != trend_unit_) trend_.Clear();
    trend_mode_ = r.mode;
    trend_unit_ = r.unit;
    trend_.Add(now, r.value);
  }
  if (logging()) {
    WriteLogRow(LogRow(std::chrono::system_clock::now(), program_.meter.state,
                       program_.meter.display, r, wiring_.text));
  }
  if (!isVisible()) return;
  waveform_->SetBlock(program_.capture().CurrentBlock(), program_.meter.state.CaptureSampleRate);
  Refresh();
}

void DetailsWindow::showEvent(QShowEvent* event) {
  DetailsWindowBase::showEvent(event);
  Refresh();
}

void DetailsWindow::Refresh() {
  const PreciseReading& r = program_.precise.reading();
  const MeterDisplay& d = program_.meter.display;
  const QString unit = FromUtf8(r.unit);
  if (r.settled && r.valid) {
    value_->setText(WithUncertainty(r.value, r.uncertainty, unit));
  } else {
    value_->setText(r.settled ? QStringLiteral("нет значения") : QStringLiteral("ожидание…"));
  }
  design_->setText(QStringLiteral("Показания: ") + FromUtf8(d.Label9.text) + QLatin1Char(' ') +
                   FromUtf8(d.Label12.text));
  const bool known = r.settled && r.magnitude > 0;
  frequency_->setText(r.frequency > 0 ? WithPrefix(r.frequency, QStringLiteral("Гц"), 5)
                                      : QStringLiteral("—"));
  shunt_->setText(r.shunt > 0 ? WithPrefix(r.shunt, QStringLiteral("Ом")) : QStringLiteral("—"));
  if (known) {
    esr_->setText(WithUncertainty(r.esr, r.sigma, QStringLiteral("Ом")));
    reactance_->setText(WithUncertainty(r.reactance, r.sigma, QStringLiteral("Ом")));
    magnitude_->setText(WithUncertainty(r.magnitude, r.sigma, QStringLiteral("Ом")));
    phase_->setText(Degrees(r.phase));
    // A capacitor's loss is told as D, a coil's as Q; a resistor has both, and neither says much.
    // A pure resistance has no D, a pure reactance no Q.
    const auto number = [](double v) {
      return std::isfinite(v) ? QString::number(v, 'g', 4) : QStringLiteral("—");
    };
    const QString d = QStringLiteral("D = ") + number(r.dissipation);
    const QString q = QStringLiteral("Q = ") + number(r.quality);
    loss_->setText(r.kind == PreciseKind::Capacitance  ? d
                   : r.kind == PreciseKind::Inductance ? q
                                                       : d + QStringLiteral(", ") + q);
  } else {
    for (QLabel* label : {esr_, reactance_, magnitude_, phase_, loss_}) {
      label->setText(QStringLiteral("—"));
    }
  }
  left_level_->SetLevel(r.settled ? r.left_dbfs : -INFINITY, r.left_clipped);
  right_level_->SetLevel(r.settled ? r.right_dbfs : -INFINITY, r.right_clipped);
  wiring_label_->setText(FromUtf8(wiring_.text));
  QPalette palette = wiring_label_->palette();
  palette.setColor(QPalette::WindowText, wiring_.fault == WiringFault::kNone
                                             ? QColor(0x00, 0x80, 0x00)
                                             : QColor(0xC0, 0x00, 0x00));
  wiring_label_->setPalette(palette);

  const Calibration& c = program_.precise.calibration();
  short_cal_->setText(
      QStringLiteral("Калибровка замыканием (%1): усиление правого входа %2, задержка %3 мкс")
          .arg(CalibrationDate(c.short_time))
          .arg(QString::number(c.gain, 'f', 5))
          .arg(QString::number(c.delay * 1e6, 'f', 3)));
  open_cal_->setText(QStringLiteral("Калибровка без компонента (%1): %2, %3")
                         .arg(CalibrationDate(c.open_time))
                         .arg(WithPrefix(c.capacitance, QStringLiteral("Ф")))
                         .arg(WithPrefix(c.conductance, QStringLiteral("См"))));

  waveform_->Redraw();

  const double now =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double since = now - 60.0 * trend_minutes();
  const meters::TrendStats stats = trend_.StatsSince(since);
  trend_plot_->SetTitle(FromUtf8(trend_unit_));
  trend_plot_->Show({&trend_}, since, now);
  if (stats.count == 0) {
    stats_->setText(QStringLiteral("нет показаний"));
  } else {
    stats_->setText(QStringLiteral("мин %1   макс %2   среднее %3   разброс %4")
                        .arg(WithPrefix(stats.min, FromUtf8(trend_unit_), 5))
                        .arg(WithPrefix(stats.max, FromUtf8(trend_unit_), 5))
                        .arg(WithPrefix(stats.mean, FromUtf8(trend_unit_), 5))
                        .arg(WithPrefix(stats.spread, FromUtf8(trend_unit_), 2)));
  }
}

QString DetailsWindow::value_text() const {
  return value_->text();
}

QString DetailsWindow::wiring_text() const {
  return wiring_label_->text();
}

}  // namespace ommix::gui
