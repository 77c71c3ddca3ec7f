#include "hertzo/gui/details_window.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSettings>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

#include "gui/plots.h"
#include "gui/quantity_text.h"
#include "gui/text.h"
#include "gui/user_settings.h"
#include "hertzo/core/allan.h"
#include "hertzo/core/log_row.h"
#include "hertzo/core/precise_text.h"
#include "hertzo/core/program.h"

namespace hertzo::gui {

using meters::gui::FromUtf8;

namespace {

constexpr const char* kChannelNames[] = {"Левый", "Правый"};

// There is no default label, so a compiler can warn when a new enumerator is not handled; kNone
// leaves the switch for the common return.
QString MethodText(const PreciseChannel& channel) {
  switch (channel.method) {
    case PreciseMethod::kSineFit:
      return QStringLiteral("подгонка синуса");
    case PreciseMethod::kCrossings:
      return QStringLiteral("по переходам");
    case PreciseMethod::kNone:
      break;
  }
  return QStringLiteral("нет периода");
}

// The size of the figures beside and below the large ones.
QFont SmallFont(QFont font) {
  font.setPointSize(8);
  return font;
}

QString Ppm(double value, int decimals) {
  return meters::gui::Format(value, "ppm", meters::gui::FixedStyle(decimals));
}

// Why a run of readings began again, for the Allan plot's note; empty for the first run.
QString RestartText(RunChange change) {
  switch (change) {
    case RunChange::kCard:
      return QStringLiteral("новый прогон: другая звуковая карта");
    case RunChange::kRate:
      return QStringLiteral("новый прогон: другая частота дискретизации");
    case RunChange::kGate:
      return QStringLiteral("новый прогон: другое время счёта");
    case RunChange::kDivider:
      return QStringLiteral("новый прогон: другой делитель");
    case RunChange::kCalibration:
      return QStringLiteral("новый прогон: новая калибровка");
    case RunChange::kGap:
      return QStringLiteral("новый прогон: сигнал был ниже порога");
    case RunChange::kNone:
      break;
  }
  return QString();
}

// A label whose text changes keeps the room of the widest of `texts` in its font as its least
// width: the window's least width never follows the text shown (a minimum set on a widget
// stands in place of the one its text would ask).
void ReserveWidth(QLabel* label, const QStringList& texts) {
  int widest = 0;
  for (const QString& text : texts) {
    widest = std::max(widest, label->fontMetrics().horizontalAdvance(text));
  }
  label->setMinimumWidth(widest);
}

// A label that wraps its text keeps the height of `lines` lines, whatever its text, and the
// least width at which each of `texts` takes no more: the layout never moves when it changes.
void ReserveLines(QLabel* label, int lines, const QStringList& texts) {
  const QString shown = label->text();
  label->setWordWrap(true);
  label->setText(QStringList(lines, QStringLiteral("0")).join(QLatin1Char('\n')));
  const int height = label->heightForWidth(QWIDGETSIZE_MAX);
  int width = 0;
  for (const QString& text : texts) {
    const int widest = label->fontMetrics().horizontalAdvance(text);
    width = std::max(width, widest / lines);
    label->setText(text);
    while (width < widest && label->heightForWidth(width) > height) width += 4;
  }
  label->setText(shown);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  label->setMinimumWidth(width);
  label->setFixedHeight(height);
}

}  // namespace

DetailsWindow::DetailsWindow(HertzoProgram& program, meters::gui::ErrorGuard& guard)
    : DetailsWindowBase("hertzo", QStringLiteral("Подробно — Частотомер"), guard,
                        hertzo::kDataFiles),
      program_(program) {
  setObjectName(QStringLiteral("Details"));
  auto* layout = new QVBoxLayout(this);
  // Narrow margins: the window fits left of the main window on a 1024 px screen.
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addLayout(BuildChannels());
  layout->addLayout(BuildPair());
  AddGate(layout);
  AddReference(layout);
  layout->addLayout(BuildScopes(), 3);
  AddTrend(layout);
  layout->addWidget(footer());
  SetSoundCard(FromUtf8(program_.device_name()));
}

QGridLayout* DetailsWindow::BuildChannels() {
  auto* channels = new QGridLayout();
  QFont large = font();
  large.setPointSize(18);
  large.setBold(true);
  const QFont small = SmallFont(font());
  const QColor colors[] = {meters::gui::LeftChannelColor(), meters::gui::RightChannelColor()};
  for (int c = 0; c < 2; ++c) {
    channels->addWidget(new QLabel(QString::fromUtf8(kChannelNames[c]) + QLatin1Char(':'), this), c,
                        0);
    frequency_[c] = new QLabel(QStringLiteral("—"), this);
    frequency_[c]->setObjectName(QStringLiteral("Frequency%1").arg(c + 1));
    frequency_[c]->setFont(large);
    frequency_[c]->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = frequency_[c]->palette();
    palette.setColor(QPalette::WindowText, colors[c]);
    frequency_[c]->setPalette(palette);
    // Twelve significant digits at most.
    ReserveWidth(frequency_[c], {QStringLiteral("0000.00000000 Гц")});
    channels->addWidget(frequency_[c], c, 1);
    auto* notes = new QVBoxLayout();
    notes->setSpacing(0);
    uncertainty_[c] = new QLabel(this);
    uncertainty_[c]->setObjectName(QStringLiteral("Uncertainty%1").arg(c + 1));
    uncertainty_[c]->setFont(small);
    uncertainty_[c]->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ReserveWidth(uncertainty_[c], {QStringLiteral("± 0.0000099 ppm")});
    method_[c] = new QLabel(this);
    method_[c]->setFont(small);
    ReserveWidth(method_[c], {QStringLiteral("подгонка синуса"), QStringLiteral("по переходам"),
                              QStringLiteral("нет периода")});
    notes->addWidget(uncertainty_[c]);
    notes->addWidget(method_[c]);
    channels->addLayout(notes, c, 2);
  }
  channels->setColumnStretch(2, 1);
  return channels;
}

QGridLayout* DetailsWindow::BuildPair() {
  auto* pair = new QGridLayout();
  pair->setVerticalSpacing(2);
  const QFont small = SmallFont(font());
  const auto pair_row = [this, pair, &small](int row, const QString& caption, const char* name) {
    auto* title = new QLabel(caption, this);
    title->setFont(small);
    pair->addWidget(title, row, 0);
    auto* label = new QLabel(QStringLiteral("—"), this);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(small);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The widest of the three's values, so that the column keeps its place.
    ReserveWidth(label, {QStringLiteral("0.000000000000 ± 0.000000000099"),
                         QStringLiteral("−180.000000000 ± 0.000000099°"),
                         QStringLiteral("−999.9999999 ± 0.0000099 мкс")});
    pair->addWidget(label, row, 1);
    return label;
  };
  ratio_ = pair_row(0, QStringLiteral("Отношение частот левого и правого:"), "Ratio");
  phase_ = pair_row(1, QStringLiteral("Фаза правого относительно левого:"), "Phase");
  delay_ = pair_row(2, QStringLiteral("Задержка правого:"), "Delay");
  pair->setColumnStretch(1, 1);
  return pair;
}

void DetailsWindow::AddGate(QVBoxLayout* layout) {
  auto* gate_row = new QHBoxLayout();
  gate_row->addWidget(new QLabel(QStringLiteral("Время счёта"), this));
  gate_ = new QComboBox(this);
  gate_->setObjectName(QStringLiteral("Gate"));
  gate_->addItem(QStringLiteral("один блок"), static_cast<int>(GateTime::kBlock));
  gate_->addItem(QStringLiteral("1 с"), static_cast<int>(GateTime::kOneSecond));
  gate_->addItem(QStringLiteral("10 с"), static_cast<int>(GateTime::kTenSeconds));
  connect(gate_, &QComboBox::activated, this,
          [this](int index) { SetGate(static_cast<GateTime>(gate_->itemData(index).toInt())); });
  gate_row->addWidget(gate_);
  gate_row->addStretch(1);
  layout->addLayout(gate_row);
  clock_ = new QLabel(this);
  clock_->setObjectName(QStringLiteral("ClockError"));
  ReserveWidth(clock_, {QStringLiteral("Поправка часов по последней калибровке: −9999.999 ppm")});
  layout->addWidget(clock_);
}

void DetailsWindow::AddReference(QVBoxLayout* layout) {
  auto* reference_row = new QHBoxLayout();
  reference_row->addWidget(new QLabel(QStringLiteral("Опорная частота, Гц:"), this));
  reference_ = new QLineEdit(this);
  reference_->setObjectName(QStringLiteral("ReferenceFrequency"));
  reference_->setMaximumWidth(110);
  reference_row->addWidget(reference_);
  reference_channel_ = new QComboBox(this);
  reference_channel_->setObjectName(QStringLiteral("ReferenceChannel"));
  reference_channel_->addItem(QStringLiteral("левый вход"));
  reference_channel_->addItem(QStringLiteral("правый вход"));
  reference_row->addWidget(reference_channel_);
  reference_row->addStretch(1);
  layout->addLayout(reference_row);
  measured_clock_ = new QLabel(this);
  measured_clock_->setObjectName(QStringLiteral("MeasuredClock"));
  const QString measured = QStringLiteral("Измеренная погрешность часов: ");
  ReserveLines(measured_clock_, 2,
               {measured + QStringLiteral("подайте на вход сигнал известной частоты и введите её"),
                measured + QStringLiteral("опорная частота — не положительное число"),
                measured + QStringLiteral("— (на этом входе нет показания)"),
                measured + QStringLiteral("— (частота на входе далека от опорной)"),
                measured + QStringLiteral("−9999.99 ± 0.99 ppm")});
  layout->addWidget(measured_clock_);
  {
    const QSettings settings = meters::gui::UserSettings("hertzo");
    reference_->setText(settings.value(meters::gui::kReferenceFrequencyKey).toString());
    reference_channel_->setCurrentIndex(
        std::clamp(settings.value(meters::gui::kReferenceChannelKey, 0).toInt(), 0, 1));
  }
  ApplyReference(false);
  connect(reference_, &QLineEdit::textEdited, this, [this] {
    ApplyReference(true);
    Refresh();
  });
  connect(reference_channel_, &QComboBox::activated, this, [this] {
    ApplyReference(true);
    Refresh();
  });
}

QHBoxLayout* DetailsWindow::BuildScopes() {
  auto* scopes = new QHBoxLayout();
  for (std::size_t c = 0; c < 2; ++c) {
    scopes_[c] = new meters::gui::ScopePlot(
        c == 0 ? meters::gui::ScopePlot::Channels::kLeft : meters::gui::ScopePlot::Channels::kRight,
        this);
    scopes->addWidget(scopes_[c], 1);
  }
  scopes_[0]->setObjectName(QStringLiteral("Waveform"));
  scopes_[1]->setObjectName(QStringLiteral("WaveformRight"));
  return scopes;
}

void DetailsWindow::AddTrend(QVBoxLayout* layout) {
  QHBoxLayout* trend_row = TrendRow(QStringLiteral("Отклонение за"), stats_);
  trend_row->removeWidget(stats_);
  trend_row->addStretch(1);
  layout->addLayout(trend_row);
  ReserveLines(stats_, 2,
               {QStringLiteral("Правый: размах 9999.9999 ppm, σ 9999.9999 ppm\n"
                               "Правый: размах 9999.9999 ppm, σ 9999.9999 ppm")});
  layout->addWidget(stats_);
  auto* plots = new QHBoxLayout();
  const QStringList names = {QStringLiteral("Левый"), QStringLiteral("Правый")};
  const QList<QColor> plot_colors = {meters::gui::LeftChannelColor(),
                                     meters::gui::RightChannelColor()};
  trend_plot_ = new meters::gui::TrendPlot(names, plot_colors, this);
  trend_plot_->setObjectName(QStringLiteral("Trend"));
  allan_plot_ = new meters::gui::AllanPlot(names, plot_colors, this);
  allan_plot_->setObjectName(QStringLiteral("Allan"));
  plots->addWidget(trend_plot_, 3);
  plots->addWidget(allan_plot_, 2);
  layout->addLayout(plots, 2);
}

void DetailsWindow::SetGate(GateTime gate) {
  program_.SetGate(gate);
  gate_->setCurrentIndex(gate_->findData(static_cast<int>(gate)));
}

std::vector<std::string> DetailsWindow::LogHeader() const {
  // The namespace is needed: the bare name would find this member and call itself.
  return hertzo::LogHeader();
}

void DetailsWindow::OnBlock() {
  const BlockResults& results = program_.results;
  if (logging()) WriteLogRow(program_.LogRow(std::chrono::system_clock::now()));
  if (!isVisible()) return;
  const meters::SampleBlock block = program_.capture().CurrentBlock();
  for (std::size_t c = 0; c < 2; ++c) {
    scopes_[c]->SetBlock(block, program_.meter.state.SampleRate, results.scope(c));
    // The threshold as two lines about the channel's middle: a swing that does not reach both
    // is below the sensitivity, and the channel shows "<<".
    std::optional<meters::gui::ScopePlot::Band> band;
    if (const std::optional<ThresholdBand>& b = results.band(c)) band = {b->low, b->high};
    scopes_[c]->SetBand(band);
  }
  Refresh();
}

void DetailsWindow::RedrawPlots() {
  for (meters::gui::ScopePlot* scope : scopes_) scope->Redraw();
  const BlockResults& results = program_.results;
  const double now = results.clock.Seconds();
  const double since = now - 60.0 * trend_minutes();
  trend_plot_->ShowPpm({&results.trend(0), &results.trend(1)}, since, now);
}

void DetailsWindow::Refresh() {
  const FreqMeterState& state = program_.meter.state;
  const BlockResults& results = program_.results;
  const PreciseReading& reading = results.reading();
  for (int c = 0; c < 2; ++c) {
    const PreciseChannel& channel = reading.channels[static_cast<std::size_t>(c)];
    const QString text = FromUtf8(PreciseFrequencyText(channel, state.Threshold));
    const std::string uncertainty = PreciseUncertaintyText(channel, state.Threshold);
    const bool shown = reading.count != 0 && !text.isEmpty();
    frequency_[c]->setText(shown ? text : QStringLiteral("—"));
    uncertainty_[c]->setText(
        shown && !uncertainty.empty() ? QStringLiteral("± ") + FromUtf8(uncertainty) : QString());
    method_[c]->setText(reading.count == 0 ? QString() : MethodText(channel));
  }
  clock_->setText(QStringLiteral("Поправка часов по последней калибровке: ") +
                  FromUtf8(ClockErrorText(reading.clock_error_ppm)));
  const ChannelPair& pair = reading.pair;
  ratio_->setText(reading.count == 0 ? QStringLiteral("—") : FromUtf8(RatioText(pair)));
  phase_->setText(reading.count == 0 ? QStringLiteral("—") : FromUtf8(PhaseText(pair)));
  delay_->setText(reading.count == 0 ? QStringLiteral("—") : FromUtf8(DelayText(pair)));
  measured_clock_->setText(MeasuredClockLine());
  AskRedraw(scopes_[0]->empty() || trend_plot_->empty());

  // The statistics of the current run alone: another card, rate, gate, divider or calibration
  // measures anew.
  const double now = results.clock.Seconds();
  const double since = now - 60.0 * trend_minutes();
  QStringList spreads;
  for (std::size_t c = 0; c < 2; ++c) {
    const meters::TrendStats stats = results.trend(c).RunStatsSince(since);
    spreads << QStringLiteral("%1: %2")
                   .arg(QString::fromUtf8(kChannelNames[c]))
                   .arg(stats.count > 0 && stats.mean != 0
                            ? QStringLiteral("размах %1, σ %2")
                                  .arg(Ppm((stats.max - stats.min) / stats.mean * 1e6, 4))
                                  .arg(Ppm(stats.spread / stats.mean * 1e6, 4))
                            : QStringLiteral("нет показаний"));
  }
  stats_->setText(spreads.join(QLatin1Char('\n')));
  // The curve moves slowly; the count of readings its first point still needs, at once.
  const auto clock = std::chrono::steady_clock::now();
  if (clock - allan_shown_ >= std::chrono::seconds(2) ||
      results.readings_needed() != allan_needed_) {
    allan_shown_ = clock;
    RefreshAllan();
  }
}

void DetailsWindow::ApplyReference(bool save) {
  const QString text = reference_->text().trimmed();
  bool number = false;
  const double frequency =
      QLocale::c().toDouble(QString(text).replace(QLatin1Char(','), QLatin1Char('.')), &number);
  const int channel = reference_channel_->currentIndex();
  std::optional<ClockReference>& reference = program_.clock_reference;
  reference.reset();
  if (number && frequency > 0 && std::isfinite(frequency)) {
    reference = ClockReference{frequency, static_cast<std::size_t>(channel)};
  }
  if (save) {
    QSettings settings = meters::gui::UserSettings("hertzo");
    settings.setValue(meters::gui::kReferenceFrequencyKey, reference_->text());
    settings.setValue(meters::gui::kReferenceChannelKey, channel);
  }
}

QString DetailsWindow::MeasuredClockLine() const {
  const QString caption = QStringLiteral("Измеренная погрешность часов: ");
  if (reference_->text().trimmed().isEmpty()) {
    return caption + QStringLiteral("подайте на вход сигнал известной частоты и введите её");
  }
  if (!program_.clock_reference) {
    return caption + QStringLiteral("опорная частота — не положительное число");
  }
  const std::optional<MeasuredClock> clock = program_.measured_clock();
  if (!clock) return caption + QStringLiteral("— (на этом входе нет показания)");
  if (!clock->matches) return caption + QStringLiteral("— (частота на входе далека от опорной)");
  return caption + FromUtf8(MeasuredClockText(*clock));
}

void DetailsWindow::RefreshAllan() {
  std::vector<std::vector<meters::PlotPoint>> series(2);
  for (std::size_t c = 0; c < 2; ++c) {
    for (const AllanPoint& point : program_.results.run(c).FractionalCurve()) {
      series[c].push_back({point.tau, point.deviation * 1e6});
    }
  }
  allan_needed_ = program_.results.readings_needed();
  allan_plot_->Show(series, allan_needed_, RestartText(program_.results.allan_change()));
}

QSize DetailsWindow::sizeHint() const {
  return DetailsWindowBase::sizeHint().expandedTo({640, 760});
}

QString DetailsWindow::frequency_text(int channel) const {
  const QString uncertainty = uncertainty_[channel]->text();
  return frequency_[channel]->text() +
         (uncertainty.isEmpty() ? QString() : QLatin1Char(' ') + uncertainty);
}

}  // namespace hertzo::gui
