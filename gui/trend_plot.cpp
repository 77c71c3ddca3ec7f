// The trend of readings over the last minutes. (gui/plots.h)
#include <QCategoryAxis>
#include <QChart>
#include <QLineSeries>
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

TrendPlot::TrendPlot(const QStringList& names, const QList<QColor>& colors, QWidget* parent)
    : Plot(parent) {
  QChart* chart = this->chart();
  x_ = NewAxis(chart, Qt::AlignBottom, QStringLiteral("мин"));
  y_ = NewAxis(chart, Qt::AlignLeft, QString());
  for (qsizetype i = 0; i < names.size(); ++i) {
    QLineSeries* series = AddLine(chart, names[i], colors.value(i, Qt::black));
    Attach(series, x_, y_);
    series_.push_back(series);
    if (names.size() > 1) {
      legend().Show(legend().Add(names[i], colors.value(i, Qt::black), PlotLegend::Mark::kLine),
                    true);
    }
  }
  run_line_ = AddLine(chart, QString(), QColor(0x80, 0x80, 0x80), Qt::DashLine);
  Attach(run_line_, x_, y_);
  SetNote(QStringLiteral("нет данных"));
  setMinimumHeight(140);
}

QString TrendPlot::y_title() const {
  return y_.axis->titleText();
}

bool TrendPlot::empty() const {
  return std::all_of(series_.begin(), series_.end(),
                     [](const QLineSeries* series) { return series->count() == 0; });
}

int TrendPlot::columns() const {
  return PlotColumns(*chart());
}

void TrendPlot::Put(int index, const std::vector<PlotPoint>& points, double now, double scale,
                    double offset, double& low, double& high) {
  QList<QPointF> list;
  list.reserve(static_cast<qsizetype>(points.size()));
  for (const PlotPoint& p : points) {
    const double y = (p.y - offset) * scale;
    list.append(QPointF((p.x - now) / 60, y));
    low = std::min(low, y);
    high = std::max(high, y);
  }
  series_[static_cast<std::size_t>(index)]->replace(list);
}

void TrendPlot::Finish(double since, double now, double low, double high, double run_start,
                       double least_span) {
  const double start = (since - now) / 60;
  const bool has = low <= high;
  if (!has) low = high = 0;
  // The axes are laid out again only when a range changes.
  if (start != since_ || low != low_ || high != high_ || least_span != least_span_ ||
      has != note().isEmpty()) {
    since_ = start;
    low_ = low;
    high_ = high;
    least_span_ = least_span;
    SetNote(has ? QString() : QStringLiteral("нет данных"));
    Layout();
  }
  // Where the latest run began, when it lies in the span (the first run begins with the
  // program).
  if (has && run_start > 0 && run_start > since && run_start <= now) {
    const double x = (run_start - now) / 60;
    run_line_->replace(QList<QPointF>{QPointF(x, y_.axis->min()), QPointF(x, y_.axis->max())});
  } else if (run_line_->count() > 0) {
    run_line_->clear();
  }
}

void TrendPlot::Relabel() {
  const QRectF area = chart()->plotArea();
  ShowTicks(x_, FitLinear(since_, 0, kKeptRange, area.width(), x_, true));
  ShowTicks(y_, note().isEmpty()
                    ? FitLinear(low_, high_, {.prefix = false, .least_span = least_span_},
                                area.height(), y_, false)
                    : AxisLayout());
}

Plot::Room TrendPlot::Overhang() const {
  // The newest reading's label, 0, stands on the right edge.
  return {.right = x_.widest / 2, .top = LineHeight(y_) / 2};
}

void TrendPlot::Show(const std::vector<const Trend*>& trends, const QString& unit, double since,
                     double now) {
  std::vector<std::vector<PlotPoint>> points(series_.size());
  double largest = 0;
  double run_start = 0;
  for (std::size_t i = 0; i < series_.size() && i < trends.size(); ++i) {
    points[i] = trends[i]->RunPlotSince(since, columns());
    for (const PlotPoint& p : points[i]) largest = std::max(largest, std::fabs(p.y));
    run_start = std::max(run_start, trends[i]->run_start());
  }
  const SiPrefix prefix = WindowPrefixOf(largest);
  const QString title = QString::fromUtf8(prefix.text) + unit;
  if (y_.axis->titleText() != title) y_.axis->setTitleText(title);
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  for (std::size_t i = 0; i < series_.size(); ++i) {
    Put(static_cast<int>(i), points[i], now, 1 / prefix.scale, 0, low, high);
  }
  Finish(since, now, low, high, run_start, 0);
}

void TrendPlot::ShowPpm(const std::vector<const Trend*>& trends, double since, double now) {
  const QString title = QStringLiteral("ppm");
  if (y_.axis->titleText() != title) y_.axis->setTitleText(title);
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  double run_start = 0;
  for (std::size_t i = 0; i < series_.size(); ++i) {
    std::vector<PlotPoint> points;
    double scale = 1;
    double offset = 0;
    const std::optional<double> first = i < trends.size() ? trends[i]->RunFirst() : std::nullopt;
    if (first && *first != 0) {
      points = trends[i]->RunPlotSince(since, columns());
      scale = 1e6 / *first;
      offset = *first;
      run_start = std::max(run_start, trends[i]->run_start());
    }
    Put(static_cast<int>(i), points, now, scale, offset, low, high);
  }
  // Readings that do not differ at all are drawn on a range of a part in 10^9, the finest the
  // meter resolves, rather than magnifying the last bits of a double.
  Finish(since, now, low, high, run_start, 1e-3);
}

}  // namespace meters::gui
