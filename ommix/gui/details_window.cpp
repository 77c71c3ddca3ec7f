#include "ommix/gui/details_window.h"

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
#include "ommix/gui/details_window_parts.h"

namespace ommix::gui {

using meters::gui::FixedStyle;
using meters::gui::Format;
using meters::gui::FromUtf8;
using meters::gui::UnitLabel;
using meters::gui::WithPrefix;
using meters::gui::WithSharedPrefix;
using meters::gui::WithUncertainty;

QLabel* ValueLabel(QWidget* parent, const QString& widest) {
  auto* label = new QLabel(QStringLiteral("—"), parent);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  if (!widest.isEmpty()) {
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(widest));
  }
  return label;
}

QString Degrees(double value) {
  return Format(value, "°", FixedStyle(3, ""));
}

namespace {

// The unit of the trend's values; none before the first.
QString TrendUnit(const BlockResults& results) {
  const std::optional<PreciseKind> kind = results.trend_kind();
  return kind ? UnitLabel(UnitOf(*kind)) : QString();
}

// The widest reading a quantity's field shows: six significant digits at most.
constexpr int kFieldDigits = 6;
const QString kWidestQuantity = QStringLiteral("−9.99999 ± 0.00099 мкОм");
// The widest D and Q together.
const QString kWidestLoss = QStringLiteral("D = −9.999e−5, Q = −9.999e4");

// An equivalent's value with its uncertainty, or "—" where it does not stand clear of it; at
// most the six digits its field has room for.
QString Shown(const EquivalentValue& v, const char* unit) {
  return v.shown ? WithUncertainty(v.value, v.sigma, FromUtf8(unit), kFieldDigits)
                 : QStringLiteral("—");
}

// The shown circuit's C or L as bench meters name it; both names while it is lost in the noise.
QString ElementName(const LcrReading& reading) {
  const bool series = reading.circuit == CircuitKind::kSeries;
  if (!reading.element().shown) {
    return series ? QStringLiteral("Cs / Ls") : QStringLiteral("Cp / Lp");
  }
  const QChar element = reading.equivalents.capacitive ? QLatin1Char('C') : QLatin1Char('L');
  return element + (series ? QStringLiteral("s") : QStringLiteral("p"));
}

// D for a capacitance, Q for an inductance, both for a resistance, each "—" within its noise;
// four digits, a power of ten written short ("1.007e−5", "9.926e4") so that both fit the field.
QString LossText(const LcrReading& reading) {
  const auto number = [](const EquivalentValue& v) {
    return v.shown ? Format(v.value, "", meters::gui::kShortPowerStyle) : QStringLiteral("—");
  };
  QStringList parts;
  if (reading.tells_dissipation())
    parts << QStringLiteral("D = ") + number(reading.equivalents.dissipation);
  if (reading.tells_quality())
    parts << QStringLiteral("Q = ") + number(reading.equivalents.quality);
  return parts.join(QStringLiteral(", "));
}

// In Lx, the resistive half's reading at the frequency for Rx, in the circuit of the one above;
// nothing in the other modes.
QString SecondHalfText(const LcrReadings& shown, const PreciseReading& block) {
  if (block.mode != MeasureMode::LxResistive && block.mode != MeasureMode::LxReactive) {
    return QString();
  }
  const std::optional<LcrReading>& half = shown.second();
  if (!half) return QStringLiteral("На частоте для Rx: ожидание…");
  const QString at = QStringLiteral("На ") +
                     WithPrefix(half->reading.frequency, QStringLiteral("Гц"), 5) +
                     QStringLiteral(": ");
  if (!half->impedance) return at + QStringLiteral("нет значения");
  const QString resistance =
      half->circuit == CircuitKind::kSeries ? QStringLiteral("Rs") : QStringLiteral("Rp");
  return at + ElementName(*half) + QStringLiteral(" = ") +
         Shown(half->element(), half->equivalents.capacitive ? "Ф" : "Гн") + QStringLiteral(", ") +
         resistance + QStringLiteral(" = ") + Shown(half->shown().resistance, "Ом") +
         QStringLiteral(", ") + LossText(*half);
}

}  // namespace

DetailsWindow::DetailsWindow(OmmixProgram& program, meters::gui::ErrorGuard& guard)
    : DetailsWindowBase("ommix", QStringLiteral("Подробно — Измеритель R,C,L"), guard,
                        ommix::kDataFiles),
      program_(program),
      error_guard_(guard) {
  setObjectName(QStringLiteral("Details"));
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(BuildReading());
  layout->addLayout(BuildQuantities());
  layout->addLayout(BuildLevels());
  AddChecks(layout);
  layout->addWidget(BuildBench());
  layout->addWidget(BuildCalibration());
  // Sorting parts takes the calibration's place while it is on: the window keeps within the
  // screen beside the main window.
  calibration_->setVisible(!bench_->isChecked());
  layout->addLayout(BuildPlots(), 1);
  layout->addWidget(footer());
  SetSoundCard(FromUtf8(program_.device_name()));
  program_.on_calibration_end = [this](const std::optional<meters::AppError>& error) {
    CalibrationEnded(error);
  };
}

QHBoxLayout* DetailsWindow::BuildReading() {
  auto* reading = new QHBoxLayout();
  value_ = ValueLabel(this);
  value_->setObjectName(QStringLiteral("PreciseValue"));
  QFont large = font();
  large.setPointSize(16);
  large.setBold(true);
  value_->setFont(large);
  // Room for the widest reading, whatever the digits of the one shown: the window keeps its
  // width from block to block.
  value_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  value_->setMinimumWidth(
      value_->fontMetrics().horizontalAdvance(QStringLiteral("−9.99999 ± 0.00099 мкГн")));
  QPalette teal = value_->palette();
  teal.setColor(QPalette::WindowText, meters::gui::LeftChannelColor());
  value_->setPalette(teal);
  design_ = ValueLabel(this);
  design_->setObjectName(QStringLiteral("DesignValue"));
  QFont medium = font();
  medium.setPointSize(10);
  design_->setFont(medium);
  // As wide as the main window's widest reading, so that the value beside it keeps its place.
  design_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  design_->setFixedWidth(
      design_->fontMetrics().horizontalAdvance(QStringLiteral("Показания: 9999.9  мкФ")));
  design_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  reading->addWidget(value_, 1);
  reading->addWidget(BuildHeadlineChoice());
  reading->addWidget(design_);
  return reading;
}

QGridLayout* DetailsWindow::BuildQuantities() {
  auto* grid = new QGridLayout();
  frequency_ = AddQuantity(grid, 0, 0, QStringLiteral("Частота"));
  QLabel* shunt_name = nullptr;
  shunt_ = AddQuantity(grid, 0, 2, QStringLiteral("Шунт по настройке"), &shunt_name);
  shunt_name->setToolTip(
      QStringLiteral("Опорный резистор из настройки параллельно входу карты (без опорного "
                     "резистора — вход карты); шунт, измеренный калибровкой «Нагрузка», — в группе "
                     "калибровки"));
  element_ = AddQuantity(grid, 1, 0, QStringLiteral("Cs / Ls"), &element_name_);
  element_->setObjectName(QStringLiteral("Element"));
  element_name_->setObjectName(QStringLiteral("ElementName"));
  esr_ = AddQuantity(grid, 1, 2, QStringLiteral("Rs"), &resistance_name_);
  esr_->setObjectName(QStringLiteral("Resistance"));
  resistance_name_->setObjectName(QStringLiteral("ResistanceName"));
  magnitude_ = AddQuantity(grid, 2, 0, QStringLiteral("|Z|"));
  phase_ = AddQuantity(grid, 2, 2, QStringLiteral("Фаза"));
  phase_->setObjectName(QStringLiteral("Phase"));
  loss_ = AddQuantity(grid, 3, 0, QStringLiteral("D / Q"));
  loss_->setObjectName(QStringLiteral("Loss"));
  loss_->setMinimumWidth(loss_->fontMetrics().horizontalAdvance(kWidestLoss));
  QLabel* reactance_name = nullptr;
  reactance_ = AddQuantity(grid, 3, 2, QStringLiteral("X"), &reactance_name);
  reactance_->setObjectName(QStringLiteral("Reactance"));
  reactance_name->setToolTip(QStringLiteral("Реактивное сопротивление"));
  // What of the value's uncertainty the calibration leaves.
  value_calibration_ = AddQuantity(grid, 4, 0, QStringLiteral("От калибровки"));
  value_calibration_->setObjectName(QStringLiteral("CalibrationSigma"));
  // The equivalent circuit the readings above are of.
  grid->addWidget(new QLabel(QStringLiteral("Схема:"), this), 4, 2);
  grid->addWidget(BuildCircuitChoice(), 4, 3, Qt::AlignLeft);
  // In Lx, the half at the frequency for Rx beside the one above; the row stays in every mode,
  // so that the window keeps its height.
  second_half_ = ValueLabel(this);
  second_half_->setObjectName(QStringLiteral("SecondHalf"));
  second_half_->setText(QString());
  second_half_->setMinimumHeight(second_half_->fontMetrics().height());
  // Its text grows and shrinks with the digits: it never widens the window.
  second_half_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  grid->addWidget(second_half_, 5, 0, 1, 4);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  return grid;
}

QComboBox* DetailsWindow::BuildCircuitChoice() {
  circuit_ = new QComboBox(this);
  circuit_->setObjectName(QStringLiteral("Circuit"));
  circuit_->addItems(
      {QStringLiteral("авто"), QStringLiteral("последовательная"), QStringLiteral("параллельная")});
  circuit_->setToolTip(
      QStringLiteral("Эквивалентная схема: последовательная (Cs–Rs, Ls–Rs) или параллельная "
                     "(Cp–Rp, Lp–Rp); «авто» выбирает её по |Z|"));
  circuit_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  const QString stored =
      meters::gui::UserSettings("ommix").value(meters::gui::kDetailsCircuitKey).toString();
  const int index = stored == QLatin1String("series")     ? 1
                    : stored == QLatin1String("parallel") ? 2
                                                          : 0;
  circuit_->setCurrentIndex(index);
  program_.results.set_circuit_choice(static_cast<CircuitChoice>(index));
  connect(circuit_, &QComboBox::currentIndexChanged, this, [this](int index) {
    program_.results.set_circuit_choice(static_cast<CircuitChoice>(index));
    QSettings settings = meters::gui::UserSettings("ommix");
    settings.setValue(meters::gui::kDetailsCircuitKey, index == 1   ? QStringLiteral("series")
                                                       : index == 2 ? QStringLiteral("parallel")
                                                                    : QStringLiteral("auto"));
    if (isVisible()) error_guard_.Run([this] { Refresh(); });
  });
  return circuit_;
}

QGridLayout* DetailsWindow::BuildLevels() {
  auto* levels = new QGridLayout();
  left_level_ = new meters::gui::LevelBar(this);
  right_level_ = new meters::gui::LevelBar(this);
  left_level_->setObjectName(QStringLiteral("LeftLevel"));
  right_level_->setObjectName(QStringLiteral("RightLevel"));
  levels->addWidget(new QLabel(QStringLiteral("Левый:"), this), 0, 0);
  levels->addWidget(left_level_, 0, 1);
  levels->addWidget(new QLabel(QStringLiteral("Правый:"), this), 0, 2);
  levels->addWidget(right_level_, 0, 3);
  return levels;
}

void DetailsWindow::AddChecks(QVBoxLayout* layout) {
  wiring_label_ = ValueLabel(this, QStringLiteral("Подключение в порядке"));
  wiring_label_->setObjectName(QStringLiteral("Wiring"));
  wiring_label_->setText(QString());
  QFont bold = font();
  bold.setBold(true);
  wiring_label_->setFont(bold);
  // The check has a row of its own, where a long one wraps rather than being cut, and the
  // whole text is also its tooltip.
  wiring_label_->setWordWrap(true);
  // Beside the wiring check, why the reading may be worse than its uncertainty says: a
  // calibration made on another card, at another rate or at other frequencies, in red; or what
  // sets its scale without a load, plainly (the uncertainty shown takes that in).
  QString widest;
  for (const unsigned note : {unsigned{kOtherCard}, unsigned{kUncalibrated}}) {
    const QString text = FromUtf8(CalibrationNoteText(note));
    if (fontMetrics().horizontalAdvance(text) > fontMetrics().horizontalAdvance(widest)) {
      widest = text;
    }
  }
  notes_ = ValueLabel(this, widest);
  notes_->setObjectName(QStringLiteral("CalibrationNotes"));
  notes_->setText(QString());
  notes_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  plain_notes_ = notes_->palette();
  red_notes_ = plain_notes_;
  red_notes_.setColor(QPalette::WindowText, QColor(0xC0, 0x00, 0x00));
  notes_->setPalette(red_notes_);
  layout->addWidget(wiring_label_);
  layout->addWidget(notes_);
  // Whether the component lies in the range of the mode's reference, red when it does not.
  range_ = ValueLabel(this);
  range_->setObjectName(QStringLiteral("Range"));
  range_->setText(QString());
  range_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  range_->setMinimumHeight(range_->fontMetrics().height());
  layout->addWidget(range_);
  // The mains pickup the last block carries, with advice where it costs precision.
  auto* hum = ValueLabel(this);
  hum->setObjectName(QStringLiteral("Hum"));
  hum->setText(QString());
  hum->setWordWrap(true);
  layout->addWidget(hum);
}

QHBoxLayout* DetailsWindow::BuildPlots() {
  auto* plots = new QHBoxLayout();
  plots->addLayout(BuildScope(), 1);
  plots->addLayout(BuildTrend(), 1);
  return plots;
}

QVBoxLayout* DetailsWindow::BuildScope() {
  auto* scope_column = new QVBoxLayout();
  auto* scope_row = new QHBoxLayout();
  scope_row->addWidget(new QLabel(QStringLiteral("Синхронизация:"), this));
  scope_trigger_ = new QComboBox(this);
  scope_trigger_->setObjectName(QStringLiteral("ScopeTrigger"));
  scope_trigger_->addItem(QStringLiteral("левый"), static_cast<int>(meters::ScopeChannel::kLeft));
  scope_trigger_->addItem(QStringLiteral("правый"), static_cast<int>(meters::ScopeChannel::kRight));
  connect(scope_trigger_, &QComboBox::activated, this, [this](int index) {
    SetScopeTrigger(static_cast<meters::ScopeChannel>(scope_trigger_->itemData(index).toInt()));
  });
  scope_row->addWidget(scope_trigger_);
  scope_xy_ = new QCheckBox(QStringLiteral("XY"), this);
  scope_xy_->setObjectName(QStringLiteral("ScopeXY"));
  scope_xy_->setToolTip(
      QStringLiteral("Правый вход против левого (XY): по эллипсу виден сдвиг фаз между ними"));
  connect(scope_xy_, &QCheckBox::toggled, this, [this](bool xy) { SetScopeXY(xy); });
  scope_row->addWidget(scope_xy_);
  scope_row->addStretch(1);
  scope_column->addLayout(scope_row);
  scope_ = new meters::gui::ScopePlot(meters::gui::ScopePlot::Channels::kBoth, this);
  scope_->setObjectName(QStringLiteral("Waveform"));
  scope_column->addWidget(scope_, 1);
  return scope_column;
}

QVBoxLayout* DetailsWindow::BuildTrend() {
  auto* trend_column = new QVBoxLayout();
  QHBoxLayout* trend_row = TrendRow(QStringLiteral("Тренд за"), stats_);
  // The figures go under the plot, on two lines of their own.
  trend_row->removeWidget(stats_);
  trend_row->addStretch(1);
  trend_column->addLayout(trend_row);
  trend_plot_ = new meters::gui::TrendPlot({QStringLiteral("Значение")},
                                           {meters::gui::LeftChannelColor()}, this);
  trend_plot_->setObjectName(QStringLiteral("Trend"));
  trend_column->addWidget(trend_plot_, 1);
  stats_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  stats_->setFixedHeight(2 * stats_->fontMetrics().lineSpacing());
  trend_column->addWidget(stats_);
  return trend_column;
}

// The callback holds a bare pointer to this window. Left in place, a step that ends after the
// window is gone would call into a destroyed object. The program must still exist at this point.
DetailsWindow::~DetailsWindow() {
  program_.on_calibration_end = nullptr;
}

QGroupBox* DetailsWindow::BuildBench() {
  bench_ = new QGroupBox(QStringLiteral("Разбраковка"), this);
  bench_->setObjectName(QStringLiteral("Bench"));
  bench_->setCheckable(true);
  bench_->setToolTip(
      QStringLiteral("Отклонение от номинала, допуск «годен»/«брак» со счётом деталей, подбор "
                     "пар и усреднение показаний"));
  auto* outer = new QVBoxLayout(bench_);
  outer->setContentsMargins(4, 0, 4, 2);
  bench_body_ = new QWidget(bench_);
  outer->addWidget(bench_body_);
  auto* grid = new QGridLayout(bench_body_);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addLayout(BuildBenchSettings(), 0, 0, 1, 3);
  AddBenchReadings(grid);
  AddBenchPair(grid);
  grid->setColumnStretch(0, 1);
  {
    QSettings settings = meters::gui::UserSettings("ommix");
    bench_nominal_->setText(settings.value(meters::gui::kBenchNominalKey).toString());
    bench_tolerance_->setEditText(
        settings.value(meters::gui::kBenchToleranceKey, QStringLiteral("5")).toString());
    bench_averaged_->setValue(settings.value(meters::gui::kBenchAveragedKey, 1).toInt());
    bench_->setChecked(settings.value(meters::gui::kBenchShownKey, false).toBool());
  }
  bench_body_->setVisible(bench_->isChecked());
  connect(bench_, &QGroupBox::toggled, this, [this](bool on) {
    bench_body_->setVisible(on);
    calibration_->setVisible(!on);
    ApplyBench();
  });
  connect(bench_nominal_, &QLineEdit::editingFinished, this, [this] { ApplyBench(); });
  connect(bench_tolerance_, &QComboBox::currentTextChanged, this, [this] { ApplyBench(); });
  connect(bench_averaged_, &QSpinBox::valueChanged, this, [this] { ApplyBench(); });
  ApplyBench();
  return bench_;
}

QHBoxLayout* DetailsWindow::BuildBenchSettings() {
  auto* settings_row = new QHBoxLayout();
  settings_row->addWidget(new QLabel(QStringLiteral("Номинал:"), bench_body_));
  bench_nominal_ = new QLineEdit(bench_body_);
  bench_nominal_->setObjectName(QStringLiteral("BenchNominal"));
  bench_nominal_->setPlaceholderText(QStringLiteral("по ряду"));
  bench_nominal_->setToolTip(
      QStringLiteral("Номинал в единицах показания с приставкой: 4,7k, 100n, 2.2 мкФ, 10 мГн; "
                     "пусто — ближайшее значение стандартного ряда"));
  bench_nominal_->setMaximumWidth(90);
  settings_row->addWidget(bench_nominal_);
  settings_row->addWidget(new QLabel(QStringLiteral("допуск, %:"), bench_body_));
  bench_tolerance_ = new QComboBox(bench_body_);
  bench_tolerance_->setObjectName(QStringLiteral("BenchTolerance"));
  bench_tolerance_->setEditable(true);
  bench_tolerance_->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("5"),
                              QStringLiteral("10"), QStringLiteral("20")});
  bench_tolerance_->setMaximumWidth(70);
  settings_row->addWidget(bench_tolerance_);
  settings_row->addWidget(new QLabel(QStringLiteral("среднее из:"), bench_body_));
  bench_averaged_ = new QSpinBox(bench_body_);
  bench_averaged_->setObjectName(QStringLiteral("BenchAveraged"));
  bench_averaged_->setRange(1, kMostAveraged);
  bench_averaged_->setToolTip(QStringLiteral("Сколько последних показаний одной детали усреднять"));
  settings_row->addWidget(bench_averaged_);
  settings_row->addStretch(1);
  return settings_row;
}

void DetailsWindow::AddBenchReadings(QGridLayout* grid) {
  bench_deviation_ = ValueLabel(bench_body_);
  bench_deviation_->setObjectName(QStringLiteral("BenchDeviation"));
  bench_deviation_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  bench_verdict_ = ValueLabel(bench_body_, QStringLiteral("не ясно"));
  bench_verdict_->setObjectName(QStringLiteral("BenchVerdict"));
  QFont bold = font();
  bold.setBold(true);
  bench_verdict_->setFont(bold);
  grid->addWidget(bench_deviation_, 1, 0, 1, 2);
  grid->addWidget(bench_verdict_, 1, 2);

  bench_mean_ = ValueLabel(bench_body_);
  bench_mean_->setObjectName(QStringLiteral("BenchMean"));
  bench_mean_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  grid->addWidget(bench_mean_, 2, 0, 1, 3);

  bench_counts_ = ValueLabel(bench_body_);
  bench_counts_->setObjectName(QStringLiteral("BenchCounts"));
  bench_counts_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* reset = new QPushButton(QStringLiteral("Сброс"), bench_body_);
  reset->setObjectName(QStringLiteral("BenchReset"));
  connect(reset, &QPushButton::clicked, this, [this] {
    program_.results.bench().Reset();
    RefreshBench();
  });
  grid->addWidget(bench_counts_, 3, 0, 1, 2);
  grid->addWidget(reset, 3, 2);
}

void DetailsWindow::AddBenchPair(QGridLayout* grid) {
  bench_pair_ = ValueLabel(bench_body_);
  bench_pair_->setObjectName(QStringLiteral("BenchPair"));
  bench_pair_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  bench_hold_ = new QPushButton(QStringLiteral("Запомнить"), bench_body_);
  bench_hold_->setObjectName(QStringLiteral("BenchHold"));
  bench_hold_->setCheckable(true);
  bench_hold_->setToolTip(
      QStringLiteral("Запомнить эту деталь: следующие сравниваются с ней (подбор пар)"));
  connect(bench_hold_, &QPushButton::toggled, this, [this](bool on) {
    BenchSorting& bench = program_.results.bench();
    if (!on) {
      bench.Release();
    } else if (!bench.Hold()) {
      const QSignalBlocker blocker(bench_hold_);
      bench_hold_->setChecked(false);
    }
    RefreshBench();
  });
  grid->addWidget(bench_pair_, 4, 0, 1, 2);
  grid->addWidget(bench_hold_, 4, 2);
}

namespace {

// A percentage with its sigma, signed, to the sigma's second digit.
QString Percent(double value, double sigma) {
  // A per cent takes no SI prefix: 0.5 % is not "500 м%".
  return QString::fromStdString(
      meters::FormatQuantity({value, sigma, "%"}, {.prefix = false,
                                                   .most_significant = kFieldDigits,
                                                   .plus_minus = " ± ",
                                                   .before_unit = "\u00A0",
                                                   .no_number = "—",
                                                   .window = true}));
}

}  // namespace

void DetailsWindow::ApplyBench() {
  BenchSettings settings;
  const QString nominal = bench_nominal_->text().trimmed();
  settings.nominal = nominal.isEmpty() ? std::nullopt : ParseNominal(nominal.toStdString());
  const std::optional<double> tolerance = meters::ParseTypedNumber(
      bench_tolerance_->currentText().remove(QLatin1Char('%')).trimmed().toStdString());
  settings.tolerance = tolerance && *tolerance > 0 ? *tolerance / 100 : 0.05;
  settings.averaged = bench_averaged_->value();
  program_.results.bench().set_settings(settings);
  QSettings store = meters::gui::UserSettings("ommix");
  store.setValue(meters::gui::kBenchShownKey, bench_->isChecked());
  store.setValue(meters::gui::kBenchNominalKey, nominal);
  store.setValue(meters::gui::kBenchToleranceKey, bench_tolerance_->currentText().trimmed());
  store.setValue(meters::gui::kBenchAveragedKey, settings.averaged);
  RefreshBench();
}

void DetailsWindow::RefreshBench() {
  if (!bench_->isChecked()) return;
  const BenchSorting& bench = program_.results.bench();
  const BenchResult& r = bench.result();
  const QString typed = bench_nominal_->text().trimmed();
  const bool bad_nominal = !typed.isEmpty() && !bench.settings().nominal;
  const QString unit = UnitLabel(UnitOf(r.kind));
  QString deviation;
  if (bad_nominal) {
    deviation = QStringLiteral("Номинал «%1» не распознан").arg(typed);
  } else if (!r.known) {
    deviation = QStringLiteral("Отклонение: ожидание детали…");
  } else if (!r.nominal) {
    deviation = QStringLiteral("Отклонение: нет номинала в ряду");
  } else {
    deviation = QStringLiteral("Отклонение %1 от %2%3")
                    .arg(Percent(r.deviation_pct, r.deviation_sigma_pct))
                    .arg(WithPrefix(*r.nominal, unit, 4))
                    .arg(typed.isEmpty() ? QStringLiteral(" (по ряду)") : QString());
  }
  bench_deviation_->setText(deviation);
  bench_verdict_->setText(FromUtf8(VerdictText(r.verdict)));
  QPalette verdict = bench_verdict_->palette();
  verdict.setColor(QPalette::WindowText, r.verdict == Verdict::kPass   ? QColor(0x00, 0x80, 0x00)
                                         : r.verdict == Verdict::kFail ? QColor(0xC0, 0x00, 0x00)
                                                                       : QColor(0x80, 0x60, 0x00));
  bench_verdict_->setPalette(verdict);
  bench_mean_->setText(r.known ? QStringLiteral("Среднее из %1 (%2): %3")
                                     .arg(r.count)
                                     .arg(bench.settings().averaged)
                                     .arg(WithUncertainty(r.mean, r.mean_sigma, unit, kFieldDigits))
                               : QStringLiteral("Среднее: —"));
  bench_counts_->setText(QStringLiteral("Годен: %1   брак: %2   не ясно: %3")
                             .arg(bench.passed())
                             .arg(bench.failed())
                             .arg(bench.unclear()));
  if (!bench.holding()) {
    bench_pair_->setText(QStringLiteral("Пара: нажмите «Запомнить» на первой детали"));
  } else if (r.pair_pct) {
    bench_pair_->setText(
        QStringLiteral("Пара: разница %1").arg(Percent(*r.pair_pct, r.pair_sigma_pct)));
  } else {
    bench_pair_->setText(QStringLiteral("Пара: ожидание второй детали…"));
  }
}

void DetailsWindow::SetBench(bool shown, const QString& nominal, const QString& tolerance,
                             int averaged) {
  bench_->setChecked(shown);
  bench_nominal_->setText(nominal);
  bench_tolerance_->setEditText(tolerance);
  bench_averaged_->setValue(averaged);
  ApplyBench();
}

QToolButton* DetailsWindow::BuildHeadlineChoice() {
  headline_by_mode_ = new QToolButton(this);
  headline_by_mode_->setObjectName(QStringLiteral("HeadlineByMode"));
  headline_by_mode_->setText(QStringLiteral("режим"));
  headline_by_mode_->setCheckable(true);
  headline_by_mode_->setToolTip(
      QStringLiteral("Вверху — величина режима (R, C или L), а не та, что называет фаза: "
                     "конденсатор, катушка или резистор"));
  program_.results.set_headline_by_mode(false);
  connect(headline_by_mode_, &QToolButton::toggled, this, [this](bool on) {
    program_.results.set_headline_by_mode(on);
    if (isVisible()) error_guard_.Run([this] { Refresh(); });
  });
  return headline_by_mode_;
}

QLabel* DetailsWindow::AddQuantity(QGridLayout* grid, int row, int column, const QString& name,
                                   QLabel** name_label) {
  auto* label = new QLabel(name + QLatin1Char(':'), this);
  if (name_label != nullptr) *name_label = label;
  grid->addWidget(label, row, column);
  QLabel* value = ValueLabel(this, kWidestQuantity);
  grid->addWidget(value, row, column + 1);
  return value;
}

std::vector<std::string> DetailsWindow::LogHeader() const {
  // The qualification is needed: a bare LogHeader() would find this member and call itself without
  // end. The columns have to match those of the LogRow that OnBlock writes.
  return ommix::LogHeader();
}

void DetailsWindow::OnBlock() {
  ++blocks_;
  if (logging()) WriteLogRow(program_.LogRow(std::chrono::system_clock::now()));
  if (!isVisible()) return;
  // A new part sorted: heard, so that the operator need not watch the window.
  if (bench_->isChecked() && program_.results.bench().counted()) QApplication::beep();
  const meters::SampleBlock block = program_.capture().CurrentBlock();
  const std::int32_t rate = program_.meter.state.CaptureSampleRate;
  scope_->SetBlock(block, rate, BlockResults::Scope(block, rate, trigger_channel_));
  Refresh();
}

void DetailsWindow::SetScopeTrigger(meters::ScopeChannel channel) {
  trigger_channel_ = channel;
  scope_trigger_->setCurrentIndex(scope_trigger_->findData(static_cast<int>(channel)));
}

void DetailsWindow::SetScopeXY(bool xy) {
  scope_xy_->setChecked(xy);
  scope_->SetXY(xy);
}

void DetailsWindow::RedrawPlots() {
  scope_->Redraw();
  const meters::Trend& trend = program_.results.trend();
  const double now = program_.results.clock.Seconds();
  const double since = now - 60.0 * trend_minutes();
  trend_plot_->Show({&trend}, TrendUnit(program_.results), since, now);
}

void DetailsWindow::Refresh() {
  const PreciseReading& block = program_.precise.reading();
  const LcrReadings& shown = program_.results.readings();
  const std::optional<LcrReading>& main = shown.main();
  // The mode's last settled reading (in Lx the reactive half's) stays while blocks are
  // unsettled; before the first, the block's own.
  const PreciseReading& r = main ? main->reading : block;
  const MeterDisplay& d = program_.meter.display;
  if (!main) {
    value_->setText(QStringLiteral("ожидание…"));
  } else if (const Headline& h = main->headline; h.valid) {
    value_->setText(WithUncertainty(h.value, h.sigma, UnitLabel(UnitOf(h.kind)), kFieldDigits));
  } else {
    value_->setText(QStringLiteral("нет значения"));
  }
  design_->setText(QStringLiteral("Показания: ") + FromUtf8(d.Label9.text) + QLatin1Char(' ') +
                   FromUtf8(d.Label12.text));
  frequency_->setText(r.frequency > 0 ? WithPrefix(r.frequency, QStringLiteral("Гц"), 5)
                                      : QStringLiteral("—"));
  shunt_->setText(r.shunt > 0 ? WithPrefix(r.shunt, QStringLiteral("Ом")) : QStringLiteral("—"));
  const bool series = !main || main->circuit == CircuitKind::kSeries;
  resistance_name_->setText(series ? QStringLiteral("Rs:") : QStringLiteral("Rp:"));
  if (main && main->impedance) {
    const Equivalents& e = main->equivalents;
    element_name_->setText(ElementName(*main) + QLatin1Char(':'));
    element_->setText(Shown(main->element(), main->equivalents.capacitive ? "Ф" : "Гн"));
    esr_->setText(Shown(main->shown().resistance, "Ом"));
    reactance_->setText(Shown(e.series.reactance, "Ом"));
    magnitude_->setText(Shown(e.magnitude, "Ом"));
    phase_->setText(e.phase.shown ? Degrees(e.phase.value) : QStringLiteral("—"));
    loss_->setText(LossText(*main));
  } else {
    element_name_->setText(series ? QStringLiteral("Cs / Ls:") : QStringLiteral("Cp / Lp:"));
    for (QLabel* label : {element_, esr_, reactance_, magnitude_, phase_, loss_}) {
      label->setText(QStringLiteral("—"));
    }
  }
  second_half_->setText(SecondHalfText(shown, block));
  const RangeCheck& range = shown.range();
  range_->setText(FromUtf8(range.text));
  QPalette range_palette = range_->palette();
  range_palette.setColor(QPalette::WindowText, range.outside
                                                   ? QColor(0xC0, 0x00, 0x00)
                                                   : palette().color(QPalette::WindowText));
  range_->setPalette(range_palette);
  findChild<QLabel*>(QStringLiteral("Hum"))->setText(FromUtf8(HumText(block)));
  const ShownLevels& levels = shown.levels();
  left_level_->SetLevel(levels.left_dbfs, levels.left_clipped);
  right_level_->SetLevel(levels.right_dbfs, levels.right_clipped);
  // The calibration's multitone is no test tone: the wiring check has nothing to say meanwhile.
  const bool calibrating = program_.calibration_step() != nullptr;
  const WiringCheck& wiring = shown.wiring();
  wiring_label_->setText(calibrating ? QStringLiteral("Идёт калибровка") : FromUtf8(wiring.text));
  wiring_label_->setToolTip(wiring_label_->text());
  QPalette palette = wiring_label_->palette();
  palette.setColor(QPalette::WindowText, calibrating || wiring.fault == WiringFault::kNone
                                             ? QColor(0x00, 0x80, 0x00)
                                             : QColor(0xC0, 0x00, 0x00));
  wiring_label_->setPalette(palette);

  // The calibration's share of the headline's uncertainty, in the headline's unit.
  const std::optional<double> part = main ? main->headline_calibration_part() : std::nullopt;
  const QString calibration_part =
      part ? QStringLiteral("± ") + WithPrefix(*part, UnitLabel(UnitOf(main->headline.kind)), 2)
           : QStringLiteral("—");
  value_calibration_->setText(calibration_part);
  RefreshCalibration();
  RefreshBench();

  AskRedraw(scope_->empty() || trend_plot_->empty());

  // The statistics of the current run alone: another card, frequency or calibration measures
  // anew.
  const meters::Trend& trend = program_.results.trend();
  const QString trend_unit = TrendUnit(program_.results);
  const double now = program_.results.clock.Seconds();
  const double since = now - 60.0 * trend_minutes();
  const meters::TrendStats stats = trend.RunStatsSince(since);
  if (stats.count == 0) {
    stats_->setText(QStringLiteral("нет показаний"));
  } else {
    const QStringList range = WithSharedPrefix({stats.min, stats.max}, trend_unit, 5);
    stats_->setText(QStringLiteral("мин %1   макс %2\nср. %3   σ %4")
                        .arg(range[0])
                        .arg(range[1])
                        .arg(WithPrefix(stats.mean, trend_unit, 5))
                        .arg(WithPrefix(stats.spread, trend_unit, 2)));
  }
}

// The text as the operator sees it; while the window is hidden it stays as the last refresh left
// it.
QString DetailsWindow::value_text() const {
  return value_->text();
}

// Differs from wiring().text during a calibration, when the label says that one is running.
QString DetailsWindow::wiring_text() const {
  return wiring_label_->text();
}

QString DetailsWindow::standard_text(Standard standard) const {
  return standard_lines_[static_cast<int>(standard)]->text();
}

// Readable while a step hides the label too; Calibrate empties it when a step starts.
QString DetailsWindow::calibration_message() const {
  return calibration_message_->text();
}

QString DetailsWindow::field_text(const char* name) const {
  const auto* label = findChild<QLabel*>(QString::fromLatin1(name));
  return label != nullptr ? label->text() : QString();
}

void DetailsWindow::ChooseCircuit(int index) {
  circuit_->setCurrentIndex(index);
}

void DetailsWindow::ShowModeQuantity(bool on) {
  headline_by_mode_->setChecked(on);
}

}  // namespace ommix::gui
