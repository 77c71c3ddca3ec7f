// The details window's calibration group: its standards and their lines, a step of the walk
// asked for and measured, the jig's standards put in its clamps and the part put back.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>
#include <complex>
#include <numbers>
#include <optional>
#include <tuple>

#include "common/audio/sim_devices.h"
#include "common/parse.h"
#include "common/quantity.h"
#include "gui/error_guard.h"
#include "gui/plots.h"
#include "gui/quantity_text.h"
#include "gui/text.h"
#include "gui/user_settings.h"
#include "ommix/core/log_row.h"
#include "ommix/core/program.h"
#include "ommix/gui/details_window.h"
#include "ommix/gui/details_window_parts.h"

namespace ommix::gui {

using meters::gui::Format;
using meters::gui::FromUtf8;
using meters::gui::PlainDigitsStyle;
using meters::gui::PlainFixedStyle;
using meters::gui::WithPrefix;

namespace {

// A stored calibration's date as the operator reads it, or that there is none.
QString CalibrationDate(const std::string& stamp) {
  if (stamp.empty()) return QStringLiteral("не проводилась");
  const QDateTime when = QDateTime::fromString(FromUtf8(stamp), Qt::ISODate);
  return when.isValid() ? when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                        : FromUtf8(stamp);
}

// The standards as the buttons and the messages name them, in Standard's order.
const QString kStandardNames[kStandardCount] = {
    QStringLiteral("Разомкнуто"), QStringLiteral("Замкнуто"), QStringLiteral("Нагрузка")};

QString StandardTitle(Standard standard) {
  return kStandardNames[static_cast<int>(standard)];
}

// What the operator does with the leads before a standard is measured.
QString StandardPrompt(Standard standard, double load_ohms) {
  switch (standard) {
    case Standard::kOpen:
      return QStringLiteral("Разомкните щупы: уберите компонент из зажимов.");
    case Standard::kShort:
      return QStringLiteral("Замкните щупы накоротко.");
    case Standard::kLoad:
      break;
  }
  return QStringLiteral("Подключите эталонный резистор %1 Ом (измеренный мультиметром).")
      .arg(Format(load_ohms, "", PlainDigitsStyle(10)));
}

// The most a card's name takes on a standard's line, pixels.
constexpr int kCardWidth = 130;

// A frequency on a standard's line: to four digits in Гц below 1 kHz, to `digits` in кГц above.
QString Hertz(double f, int digits = 3) {
  if (f < 1000) return Format(f, "Гц", PlainDigitsStyle(4));
  meters::QuantityStyle kilo = PlainDigitsStyle(digits);
  kilo.prefix = true;
  kilo.prefix_of = 1e3;
  return Format(f, "Гц", kilo);
}

// One standard's line: when, where and over which span it was measured, or that it never was,
// and the older calibration's terms when they stand in for it. A long card name is shortened in
// its middle, so that the line keeps to one row.
QString StandardLine(const StandardCurve& curve, Standard standard, const Calibration& legacy,
                     const QFontMetrics& metrics) {
  if (curve.empty()) {
    QString text = QStringLiteral("не проводилась");
    if (standard == Standard::kShort && (legacy.gain != 1 || legacy.delay != 0)) {
      text += QStringLiteral("; старая калибровка: усиление %1, задержка %2 мкс")
                  .arg(Format(legacy.gain, "", PlainFixedStyle(5)))
                  .arg(Format(legacy.delay * 1e6, "", PlainFixedStyle(3)));
      if (!legacy.short_time.empty()) {
        text += QStringLiteral(" (%1)").arg(CalibrationDate(legacy.short_time));
      }
    } else if (standard == Standard::kOpen &&
               (legacy.capacitance != 0 || legacy.conductance != 0)) {
      text += QStringLiteral("; старая калибровка: %1, %2")
                  .arg(WithPrefix(legacy.capacitance, QStringLiteral("Ф")))
                  .arg(WithPrefix(legacy.conductance, QStringLiteral("См")));
      if (!legacy.open_time.empty()) {
        text += QStringLiteral(" (%1)").arg(CalibrationDate(legacy.open_time));
      }
    }
    return text;
  }
  QString text = CalibrationDate(curve.time) + QStringLiteral(", ");
  text += curve.card.empty() ? QStringLiteral("по записи")
                             : QStringLiteral("«%1»").arg(metrics.elidedText(
                                   FromUtf8(curve.card), Qt::ElideMiddle, kCardWidth));
  if (curve.rate > 0) text += QStringLiteral(", ") + Hertz(curve.rate, 4);
  text += QStringLiteral(", ") + Hertz(curve.points.front().frequency) + QStringLiteral(" – ") +
          Hertz(curve.points.back().frequency);
  if (standard == Standard::kLoad) {
    // Kept on one row when the line wraps.
    text += QStringLiteral(", R\u00A0=\u00A0%1\u00A0Ом\u00A0±\u00A0%2\u00A0%")
                .arg(Format(curve.load_ohms, "", PlainDigitsStyle(10)))
                .arg(Format(curve.load_tolerance * 100, "", PlainDigitsStyle(3)));
  }
  return text;
}

}  // namespace

QGroupBox* DetailsWindow::BuildCalibration() {
  calibration_ = new QGroupBox(QStringLiteral("Калибровка"), this);
  calibration_->setObjectName(QStringLiteral("Calibration"));
  auto* grid = new QGridLayout(calibration_);
  grid->setContentsMargins(6, 2, 6, 2);
  grid->setVerticalSpacing(2);
  AddStandardRows(grid);
  grid->addWidget(BuildJigRow(), 0, 0, 1, 2);
  grid->addLayout(BuildLoadRow(), kStandardCount + 1, 0, 1, 2);

  network_ = ValueLabel(calibration_);
  network_->setObjectName(QStringLiteral("CalibrationNetwork"));
  network_->setWordWrap(true);
  grid->addWidget(network_, kStandardCount + 2, 0, 1, 2);
  grid->setColumnStretch(1, 1);
  return calibration_;
}

void DetailsWindow::AddStandardRows(QGridLayout* grid) {
  for (int i = 0; i < kStandardCount; ++i) {
    const auto standard = static_cast<Standard>(i);
    auto* button = new QPushButton(kStandardNames[i], calibration_);
    button->setObjectName(QStringLiteral("Calibrate") +
                          QString::fromLatin1(StandardName(standard)));
    connect(button, &QPushButton::clicked, this,
            [this, standard] { error_guard_.Run([&] { Calibrate(standard); }); });
    standard_buttons_[i] = button;
    // Long lines wrap rather than widen the window past the screen.
    QLabel* line = ValueLabel(calibration_);
    line->setObjectName(QStringLiteral("Calibration") +
                        QString::fromLatin1(StandardName(standard)));
    line->setWordWrap(true);
    standard_lines_[i] = line;
    grid->addWidget(button, i + 1, 0);
    grid->addWidget(line, i + 1, 1);
  }
}

QHBoxLayout* DetailsWindow::BuildLoadRow() {
  auto* load = new QHBoxLayout();
  load->addWidget(new QLabel(QStringLiteral("Нагрузка, Ом:"), calibration_));
  load_edit_ = new QLineEdit(calibration_);
  load_edit_->setObjectName(QStringLiteral("LoadOhms"));
  load_edit_->setToolTip(
      QStringLiteral("Сопротивление эталонного резистора, измеренное мультиметром, в омах: "
                     "1000, 1k или 4,7k"));
  load_edit_->setMaximumWidth(90);
  load->addWidget(load_edit_);
  load->addWidget(new QLabel(QStringLiteral("допуск, %:"), calibration_));
  tolerance_edit_ = new QLineEdit(QStringLiteral("0.1"), calibration_);
  tolerance_edit_->setObjectName(QStringLiteral("LoadTolerance"));
  tolerance_edit_->setToolTip(QStringLiteral("Погрешность значения резистора, в процентах"));
  tolerance_edit_->setMaximumWidth(50);
  load->addWidget(tolerance_edit_);
  load->addSpacing(8);
  // While a step runs: its progress and the button that stops it; after it, how it ended.
  progress_ = new QProgressBar(calibration_);
  progress_->setObjectName(QStringLiteral("CalibrationProgress"));
  progress_->setRange(0, 100);
  progress_->setMaximumHeight(18);
  progress_->hide();
  load->addWidget(progress_, 1);
  cancel_ = new QPushButton(QStringLiteral("Отмена"), calibration_);
  cancel_->setObjectName(QStringLiteral("CancelCalibration"));
  cancel_->hide();
  connect(cancel_, &QPushButton::clicked, this, [this] {
    error_guard_.Run([this] {
      const std::optional<Standard> standard = running_;
      running_.reset();
      program_.CancelCalibration();
      if (standard) {
        calibration_message_->setText(
            QStringLiteral("Калибровка «%1» отменена").arg(StandardTitle(*standard)));
      }
      RefreshCalibration();
    });
  });
  load->addWidget(cancel_);
  calibration_message_ = new QLabel(calibration_);
  calibration_message_->setObjectName(QStringLiteral("CalibrationMessage"));
  load->addWidget(calibration_message_, 1);
  return load;
}

std::pair<double, double> DetailsWindow::TypedLoad() const {
  const QString typed = load_edit_->text().trimmed();
  if (typed.isEmpty()) {
    throw meters::AppError::WithWindowText(
        "the load calibration needs the load's value in ohm",
        "Для калибровки с нагрузкой укажите сопротивление эталонного резистора");
  }
  const std::optional<double> ohms = meters::ParseOhms(typed.toStdString());
  if (!ohms) {
    throw meters::AppError::WithWindowText(
        "the load's value is not a resistance",
        QStringLiteral("Сопротивление «%1» не распознано: введите его в омах, например 1000, "
                       "1k или 4,7k")
            .arg(typed)
            .toStdString());
  }
  const std::optional<double> percent = meters::ParseTypedNumber(
      tolerance_edit_->text().remove(QLatin1Char('%')).trimmed().toStdString());
  if (!percent || *percent < 0) {
    throw meters::AppError::WithWindowText(
        "the load's tolerance is not a number",
        QStringLiteral("Допуск «%1» не распознан: введите его в процентах, например 0,1")
            .arg(tolerance_edit_->text().trimmed())
            .toStdString());
  }
  return {*ohms, *percent / 100};
}

void DetailsWindow::Calibrate(Standard standard) {
  double load_ohms = 0;
  double tolerance = 0;
  if (standard == Standard::kLoad) std::tie(load_ohms, tolerance) = TypedLoad();
  const ReferenceSlot slot = SlotOf(program_.meter.state.Mode);
  if (!error_guard_.Ask(StandardPrompt(standard, load_ohms) + QStringLiteral("\n\n") +
                        FromUtf8(FactsOf(slot).fit_prompt))) {
    return;
  }
  program_.StartCalibration(standard, load_ohms, tolerance);
  running_ = standard;
  calibration_message_->clear();
  RefreshCalibration();
}

QWidget* DetailsWindow::BuildJigRow() {
  jig_row_ = new QWidget(calibration_);
  jig_row_->setObjectName(QStringLiteral("JigRow"));
  auto* row = new QHBoxLayout(jig_row_);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(new QLabel(QStringLiteral("Имитатор, в зажимы:"), jig_row_));
  const QString names[kStandardCount] = {QStringLiteral("разомкнуто"), QStringLiteral("замкнуто"),
                                         QStringLiteral("нагрузку")};
  for (int i = 0; i < kStandardCount; ++i) {
    const auto standard = static_cast<Standard>(i);
    auto* button = new QToolButton(jig_row_);
    button->setText(names[i]);
    button->setObjectName(QStringLiteral("Jig") + QString::fromLatin1(StandardName(standard)));
    connect(button, &QToolButton::clicked, this, [this, standard] { PutInJig(standard); });
    jig_buttons_[i] = button;
    row->addWidget(button);
  }
  jig_buttons_[static_cast<int>(Standard::kLoad)]->setToolTip(
      QStringLiteral("Резистор с сопротивлением из поля «Нагрузка, Ом» (пустое: номинал "
                     "опорного резистора)"));
  jig_part_button_ = new QToolButton(jig_row_);
  jig_part_button_->setText(QStringLiteral("вернуть деталь"));
  jig_part_button_->setObjectName(QStringLiteral("JigPart"));
  connect(jig_part_button_, &QToolButton::clicked, this, [this] {
    if (jig_part_) SwitchJig(*jig_part_);
  });
  row->addWidget(jig_part_button_);
  row->addStretch(1);
  jig_row_->setToolTip(
      QStringLiteral("Ставит эталон в зажимы имитатора, сохраняя все ключи карты: шум, "
                     "наводку, разброс входов"));
  return jig_row_;
}

void DetailsWindow::PutInJig(Standard standard) {
  std::string held;
  const bool made = error_guard_.Run([&] {
    double load_ohms = 0;
    if (standard == Standard::kLoad) {
      // No value typed: the one that serves the reference best, which the step then takes too.
      if (load_edit_->text().trimmed().isEmpty()) {
        const ReferenceSlot slot = SlotOf(program_.meter.state.Mode);
        load_edit_->setText(slot == ReferenceSlot::kTenOhm ? QStringLiteral("10")
                            : slot == ReferenceSlot::kNone ? QStringLiteral("100k")
                                                           : QStringLiteral("1k"));
      }
      load_ohms = TypedLoad().first;
    }
    const auto jig = standard == Standard::kOpen    ? meters::JigStandard::kOpen
                     : standard == Standard::kShort ? meters::JigStandard::kShort
                                                    : meters::JigStandard::kLoad;
    held = meters::JigHolding(program_.device_name(), jig, load_ohms);
  });
  if (!made) return;
  const std::string part =
      jig_part_ && program_.device_name() == jig_held_ ? *jig_part_ : program_.device_name();
  SwitchJig(held);
  if (program_.device_name() == held) {
    jig_part_ = part;
    jig_held_ = held;
  }
  RefreshCalibration();
}

void DetailsWindow::SwitchJig(const std::string& device_name) {
  if (switch_device) switch_device(device_name);
  if (jig_part_ && program_.device_name() == *jig_part_) jig_part_.reset();
  RefreshCalibration();
}

void DetailsWindow::CalibrationEnded(const std::optional<meters::AppError>& error) {
  const std::optional<Standard> standard = running_;
  running_.reset();
  const QString name = standard ? QStringLiteral("Калибровка «%1»").arg(StandardTitle(*standard))
                                : QStringLiteral("Калибровка");
  if (error) {
    calibration_message_->setText(name + QStringLiteral(" не выполнена"));
    // The box waits for the block that ended the step to be analysed.
    QTimer::singleShot(0, this, [this, e = *error] { error_guard_.Run([&] { throw e; }); });
  } else {
    calibration_message_->setText(name + QStringLiteral(" выполнена"));
    // A refused file was moved aside before the write: the operator hears where it went.
    if (const std::optional<meters::AppError>& notice = program_.calibration_notice()) {
      QTimer::singleShot(0, this, [this, e = *notice] { error_guard_.Run([&] { throw e; }); });
    }
  }
  RefreshCalibration();
}

void DetailsWindow::RefreshCalibration() {
  const CalibrationStep* step = program_.calibration_step();
  if (running_ && step == nullptr) {
    // The step went without an end of its own: another card was taken meanwhile.
    calibration_message_->setText(
        QStringLiteral("Калибровка «%1» прервана").arg(StandardTitle(*running_)));
    running_.reset();
  }
  const bool running = step != nullptr;
  for (QPushButton* button : standard_buttons_) button->setEnabled(!running);
  // The jig's row while the meter runs on the jig; the part is remembered only while the
  // standard this window put there is in the clamps.
  const std::string device = program_.device_name();
  jig_row_->setVisible(meters::IsSimJig(device));
  if (jig_part_ && device != jig_held_) jig_part_.reset();
  for (QToolButton* button : jig_buttons_) button->setEnabled(!running);
  jig_part_button_->setEnabled(!running && jig_part_.has_value());
  jig_part_button_->setToolTip(jig_part_ ? FromUtf8(*jig_part_) : QString());
  load_edit_->setEnabled(!running);
  tolerance_edit_->setEnabled(!running);
  progress_->setVisible(running);
  cancel_->setVisible(running);
  calibration_message_->setVisible(!running);
  if (running) progress_->setValue(static_cast<int>(std::lround(step->run().progress() * 100)));

  // The mode may have changed since the last block, and a step may have started or ended: the
  // core's figures of the calibration are brought to how things now stand.
  BlockResults& results = program_.results;
  results.UpdateCalibration(program_.block_inputs());
  const FrequencyCalibration& frequency = program_.precise.frequency_calibration();
  const Calibration& legacy = program_.precise.calibration();
  const ReferenceSlot slot = results.calibration_slot();
  calibration_->setTitle(QStringLiteral("Калибровка ") + FromUtf8(FactsOf(slot).calibration_title));
  for (int i = 0; i < kStandardCount; ++i) {
    const auto standard = static_cast<Standard>(i);
    const StandardCurve& curve = frequency.Curve(slot, standard);
    QLabel* line = standard_lines_[i];
    line->setText(StandardLine(curve, standard, legacy, line->fontMetrics()));
    line->setToolTip(FromUtf8(curve.card));
  }

  QStringList network;
  if (const std::optional<CardInput>& input = results.card_input()) {
    QString text =
        QStringLiteral("Вход карты: ") + WithPrefix(input->resistance, QStringLiteral("Ом"), 3);
    if (input->coupling > 0) {
      text += QStringLiteral(" через ") + WithPrefix(input->coupling, QStringLiteral("Ф"), 3);
    }
    // A capacitance below a hundredth of a picofarad is none the fit could tell.
    if (input->capacitance >= 1e-14) {
      text += QStringLiteral(", ") + WithPrefix(input->capacitance, QStringLiteral("Ф"), 3);
    }
    network << text;
  }
  if (const std::optional<ShuntAt>& at = results.shunt()) {
    network << QStringLiteral("шунт по калибровке на %1: %2, %3")
                   .arg(Hertz(at->frequency))
                   .arg(WithPrefix(std::abs(at->shunt), QStringLiteral("Ом"), 5))
                   .arg(Degrees(std::arg(at->shunt) * 180 / std::numbers::pi));
  }
  // The row stays, so that the window keeps its height when a load is measured.
  network_->setText(network.isEmpty()
                        ? QStringLiteral("Шунт по калибровке: после калибровки «Нагрузка»")
                        : network.join(QStringLiteral("; ")));
  const std::optional<LcrReading>& main = results.readings().main();
  const PreciseReading& reading = main ? main->reading : program_.precise.reading();
  notes_->setText(FromUtf8(CalibrationNoteText(reading.calibration_notes)));
  const bool scale_only = (reading.calibration_notes & ~unsigned{kNoLoad | kUncalibrated}) == 0;
  notes_->setPalette(scale_only ? plain_notes_ : red_notes_);
}

}  // namespace ommix::gui
