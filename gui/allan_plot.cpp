// The Allan deviation against the averaging time. (gui/plots.h)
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

namespace {

// The least deviation the Allan plot draws, ppm.
constexpr double kAllanResolution = 1e-6;

}  // namespace

AllanPlot::AllanPlot(const QStringList& names, const QList<QColor>& colors, QWidget* parent)
    : Plot(parent) {
  QChart* chart = this->chart();
  x_ = NewAxis(chart, Qt::AlignBottom, QStringLiteral("τ, с"), true);
  y_ = NewAxis(chart, Qt::AlignLeft, QStringLiteral("σ, ppm"), true);
  for (qsizetype i = 0; i < names.size(); ++i) {
    QLineSeries* series = AddLine(chart, names[i], colors.value(i, Qt::black));
    series->setPointsVisible(true);
    Attach(series, x_, y_);
    series_.push_back(series);
    legend().Show(legend().Add(names[i], colors.value(i, Qt::black), PlotLegend::Mark::kDot), true);
  }
  SetNote(QStringLiteral("нет данных"));
  setMinimumHeight(140);
}

void AllanPlot::Show(const std::vector<std::vector<PlotPoint>>& series, long readings_needed,
                     const QString& why) {
  double x_low = std::numeric_limits<double>::infinity();
  double x_high = 0;
  double y_low = x_low;
  double y_high = 0;
  bool flat = false;  // a point below the resolution
  for (std::size_t i = 0; i < series_.size(); ++i) {
    QList<QPointF> list;
    if (i < series.size()) {
      for (const PlotPoint& p : series[i]) {
        // Readings that do not differ (an exact tone) give 0, or the last bits of the doubles
        // they are computed in: a millionth of a ppm is far below any reading's uncertainty.
        const bool below = p.y >= 0 && p.y < kAllanResolution;
        if (p.x > 0 && below) flat = true;
        if (!(p.x > 0) || !(p.y > 0) || below) continue;  // a logarithmic axis shows no zero
        list.append(QPointF(std::log10(p.x), std::log10(p.y)));
        x_low = std::min(x_low, p.x);
        x_high = std::max(x_high, p.x);
        y_low = std::min(y_low, p.y);
        y_high = std::max(y_high, p.y);
      }
    }
    series_[i]->replace(list);
  }
  if (x_high == 0) x_low = y_low = 0;
  QString text;
  QString detail;
  if (x_high > 0) {
  } else if (readings_needed > 0) {
    const long tens = readings_needed % 100;
    const long ones = readings_needed % 10;
    const QString noun = tens / 10 != 1 && ones == 1 ? QStringLiteral("показание")
                         : tens / 10 != 1 && ones >= 2 && ones <= 4 ? QStringLiteral("показания")
                                                                    : QStringLiteral("показаний");
    text = QStringLiteral("нужно ещё %1 %2").arg(readings_needed).arg(noun);
    detail = why;
  } else if (flat) {
    // The readings did not differ at all: no deviation a logarithmic axis can show.
    text = QStringLiteral("отклонение ниже разрешения");
  } else {
    text = QStringLiteral("нет данных");
  }
  const bool changed = x_low != x_low_ || x_high != x_high_ || y_low != y_low_ ||
                       y_high != y_high_ || text != note() || detail != note_detail();
  x_low_ = x_low;
  x_high_ = x_high;
  y_low_ = y_low;
  y_high_ = y_high;
  if (changed) {
    SetNote(text, detail);
    Layout();
  }
}

void AllanPlot::Relabel() {
  const QRectF area = chart()->plotArea();
  // Bare numbers: the titles hold the units.
  const LogAxisOptions options = {.unit = {}, .prefix = false, .least_ratio = 4};
  ShowTicks(x_, FitLog(x_low_, x_high_, options, area.width(), x_, true));
  ShowTicks(y_, FitLog(y_low_, y_high_, options, area.height(), y_, false));
}

Plot::Room AllanPlot::Overhang() const {
  return {.right = x_.widest / 2, .top = LineHeight(y_) / 2};
}

}  // namespace meters::gui
