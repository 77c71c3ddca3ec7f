// A quantity of an impedance sweep against frequency. (gui/plots.h)
#include <QCategoryAxis>
#include <QChart>
#include <QMouseEvent>
#include <QPen>
#include <QScatterSeries>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "common/axis_ticks.h"
#include "common/quantity.h"
#include "gui/plot_legend.h"
#include "gui/plot_parts.h"
#include "gui/plots.h"

namespace meters::gui {

// The points stand at the decimal logarithms of the frequency, and of the value on a logarithmic
// axis.
SweepPlot::SweepPlot(const QColor& color, QWidget* parent) : Plot(parent) {
  QChart* chart = this->chart();
  x_ = NewAxis(chart, Qt::AlignBottom, QString(), true);
  y_ = NewAxis(chart, Qt::AlignLeft, QString());
  QColor faint = color;
  faint.setAlpha(70);
  previous_ = AddLine(chart, QStringLiteral("предыдущая"), faint);
  QPen pen = previous_->pen();
  pen.setWidth(2);
  previous_->setPen(pen);
  line_ = AddLine(chart, QString(), color);
  good_ = new QScatterSeries(chart);
  good_->setMarkerSize(5);
  good_->setColor(color);
  good_->setBorderColor(color);
  chart->addSeries(good_);
  other_ = new QScatterSeries(chart);
  other_->setName(QStringLiteral("ненадёжные"));
  other_->setMarkerSize(7);
  other_->setBrush(Qt::NoBrush);
  other_->setBorderColor(QColor(0x90, 0x90, 0x90));
  chart->addSeries(other_);
  cursor_ = AddLine(chart, QString(), QColor(0x40, 0x40, 0x40), Qt::DashLine);
  for (QAbstractSeries* series : chart->series()) Attach(series, x_, y_);
  legend().Add(previous_->name(), faint, PlotLegend::Mark::kLine, 2);
  legend().Add(other_->name(), QColor(0x90, 0x90, 0x90), PlotLegend::Mark::kRing);
  SetNote(QStringLiteral("нет точек"));
  setMouseTracking(true);
  setMinimumHeight(140);
  SetSpan(from_, to_);
}

void SweepPlot::SetSpan(double from, double to) {
  if (!(from > 0) || !std::isfinite(to)) return;
  to = std::max(to, from * 1.001);
  if (from == from_ && to == to_) return;
  from_ = from;
  to_ = to;
  Layout();
}

void SweepPlot::Show(const Quantity& quantity, const std::vector<SweepSample>& current,
                     const std::vector<SweepSample>& previous) {
  const bool log = quantity.scale == Scale::kLog;
  const auto shows = [log](const SweepSample& p) {
    return std::isfinite(p.value) && (!log || p.value > 0);
  };
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  const auto y = [&](double v) { return log ? std::log10(v) : v; };
  QList<QPointF> line, good, other, before;
  for (const auto* points : {&current, &previous}) {
    for (const SweepSample& p : *points) {
      if (!shows(p)) continue;
      low = std::min(low, p.value);
      high = std::max(high, p.value);
      const QPointF at(std::log10(p.frequency), y(p.value));
      if (points == &previous) {
        if (p.usable) before.append(at);
      } else {
        (p.usable ? good : other).append(at);
        if (p.usable) line.append(at);
      }
    }
  }
  line_->replace(line);
  good_->replace(good);
  other_->replace(other);
  previous_->replace(before);
  legend().Show(0, !before.isEmpty());
  legend().Show(1, !other.isEmpty());
  std::optional<std::pair<double, double>> values;
  if (low <= high) values = std::pair{low, high};
  const bool same = quantity.name == quantity_.name && quantity.unit == quantity_.unit &&
                    quantity.scale == quantity_.scale && quantity.prefix == quantity_.prefix;
  if (!same || values != values_) {
    quantity_ = quantity;
    values_ = values;
    SetNote(values ? QString() : QStringLiteral("нет точек"));
    Layout();
  }
  SetCursor(cursor_at_);
}

void SweepPlot::Relabel() {
  const QRectF area = chart()->plotArea();
  ShowTicks(x_, FitLog(from_, to_, {.unit = "Гц", .widen = false}, area.width(), x_, true));
  const std::string unit = quantity_.unit.toStdString();
  QString title = quantity_.name;
  const bool log = quantity_.scale == Scale::kLog;
  y_.log = log;
  AxisLayout layout;
  if (values_ && log) {
    layout = FitLog(values_->first, values_->second, {.unit = unit, .prefix = quantity_.prefix},
                    area.height(), y_, false);
  } else if (values_) {
    layout = FitLinear(values_->first, values_->second, {.prefix = quantity_.prefix}, area.height(),
                       y_, false);
  }
  // A linear axis's labels are bare numbers in the unit its title names.
  if (!log) title += QStringLiteral(", ") + QString::fromStdString(layout.prefix) + quantity_.unit;
  if (y_.axis->titleText() != title) y_.axis->setTitleText(title);
  ShowTicks(y_, layout);
}

Plot::Room SweepPlot::Overhang() const {
  // The frequency labels stand on their values, the last one up to the right edge.
  return {.right = x_.widest / 2, .top = LineHeight(y_) / 2};
}

void SweepPlot::SetCursor(std::optional<double> frequency) {
  cursor_at_ = frequency;
  if (!frequency) {
    if (cursor_->count() > 0) cursor_->clear();
    return;
  }
  const double x = std::log10(*frequency);
  cursor_->replace(QList<QPointF>{QPointF(x, y_.axis->min()), QPointF(x, y_.axis->max())});
}

std::optional<double> SweepPlot::FrequencyAt(const QPoint& position) const {
  const QPointF in_chart = chart()->mapFromScene(mapToScene(position));
  if (!chart()->plotArea().contains(in_chart)) return std::nullopt;
  return std::pow(10.0, chart()->mapToValue(in_chart, line_).x());
}

void SweepPlot::Point(const QPoint& position) {
  if (!on_pointer) return;
  if (const std::optional<double> f = FrequencyAt(position)) on_pointer(*f);
}

void SweepPlot::mouseMoveEvent(QMouseEvent* event) {
  QChartView::mouseMoveEvent(event);
  Point(event->position().toPoint());
}

void SweepPlot::mousePressEvent(QMouseEvent* event) {
  QChartView::mousePressEvent(event);
  Point(event->position().toPoint());
}

int SweepPlot::good_points() const {
  return static_cast<int>(good_->count());
}

int SweepPlot::other_points() const {
  return static_cast<int>(other_->count());
}

int SweepPlot::previous_points() const {
  return static_cast<int>(previous_->count());
}

QStringList SweepPlot::frequency_labels() const {
  return x_.shown;
}

QStringList SweepPlot::value_labels() const {
  return y_.shown;
}

QString SweepPlot::value_title() const {
  return y_.axis->titleText();
}

}  // namespace meters::gui
