// The oscilloscope of a block's channels. (gui/plots.h)
#include <QCategoryAxis>
#include <QChart>
#include <QFontMetricsF>
#include <QGraphicsSimpleTextItem>
#include <QLineSeries>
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
#include "gui/quantity_text.h"

namespace meters::gui {

namespace {

constexpr int kFullScale = 32767;

constexpr double kUnitsPerMillivolt = 32768.0 / 1000;

// A sample at either end of the 16-bit range: the converter could not follow the signal.
bool AtLimit(int v) {
  return v >= kFullScale || v <= -kFullScale;
}

QString Dbfs(const ScopeTrace& trace) {
  const double peak = std::max(std::abs(trace.min), std::abs(trace.max));
  if (peak == 0) return QStringLiteral("—");
  return Format(SampleUnitsToDbfs(peak), "dBFS", FixedStyle(1));
}

}  // namespace

ScopePlot::ScopePlot(Channels channels, QWidget* parent) : Plot(parent), channels_(channels) {
  QChart* chart = this->chart();
  const int count = channels == Channels::kBoth ? 2 : 1;
  const QString names[] = {QStringLiteral("Левый"), QStringLiteral("Правый")};
  const QColor colors[] = {LeftChannelColor(), RightChannelColor()};
  x_ = NewAxis(chart, Qt::AlignBottom, QStringLiteral("мс"));
  for (int t = 0; t < count; ++t) {
    const int c = ChannelOf(t);
    QLineSeries* trace = AddLine(chart, names[c], colors[c]);
    PlotAxis y = NewAxis(chart, t == 0 ? Qt::AlignLeft : Qt::AlignRight, QStringLiteral("мВ"));
    y.axis->setLabelsColor(colors[c]);
    y.axis->setTitleBrush(colors[c]);
    Attach(trace, x_, y);
    traces_.push_back(trace);
    y_.push_back(y);
  }
  if (count == 2) {
    // Each channel's axis is in its colour, its peak is named under the plot, which also says
    // when an input clips: no legend.
    figure_ = AddLine(chart, QStringLiteral("Правый от левого"), QColor(0x40, 0x40, 0x40));
    Attach(figure_, x_, y_[1]);
    figure_->setVisible(false);
  } else {
    legend().Show(legend().Add(names[ChannelOf(0)], colors[ChannelOf(0)], PlotLegend::Mark::kLine),
                  true);
    // The band's lines have a colour of their own, so that they stand out from the trace they
    // cross: navy for the left channel's, orange for the right's. The first names it.
    const QColor color =
        channels == Channels::kLeft ? QColor(0x00, 0x00, 0x80) : QColor(0xE0, 0x70, 0x00);
    band_entry_ = legend().Add(QStringLiteral("Порог"), color, PlotLegend::Mark::kDash, 2);
    for (int i = 0; i < 2; ++i) {
      QLineSeries* line =
          AddLine(chart, i == 0 ? QStringLiteral("Порог") : QString(), color, Qt::DashLine);
      QPen pen = line->pen();
      pen.setWidth(2);
      line->setPen(pen);
      Attach(line, x_, y_[0]);
      band_lines_.push_back(line);
    }
    clipped_entry_ = legend().Add(QStringLiteral("Перегрузка"), Qt::red, PlotLegend::Mark::kSquare);
  }
  clipped_ = new QScatterSeries(chart);
  clipped_->setName(QStringLiteral("Перегрузка"));
  clipped_->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
  clipped_->setMarkerSize(5);
  clipped_->setColor(Qt::red);
  clipped_->setBorderColor(Qt::red);
  chart->addSeries(clipped_);
  Attach(clipped_, x_, y_[0]);
  corner_ = new QGraphicsSimpleTextItem(chart);
  corner_->setFont(EightPoints(corner_->font()));
  SetNote(QStringLiteral("нет данных"));
  setMinimumHeight(160);
}

int ScopePlot::ChannelOf(int trace) const {
  return channels_ == Channels::kRight ? 1 : trace;
}

void ScopePlot::SetBlock(SampleBlock block, double rate, const ScopeView& view) {
  frames_.assign(block.begin(), block.end());
  rate_ = rate > 0 ? rate : 48000;
  view_ = view;
}

void ScopePlot::SetBand(std::optional<Band> band) {
  band_ = band;
}

void ScopePlot::SetXY(bool xy) {
  if (figure_ == nullptr || xy == xy_) return;
  xy_ = xy;
  for (QLineSeries* trace : traces_) trace->setVisible(!xy);
  figure_->setVisible(xy);
  x_.axis->setTitleText(xy ? QStringLiteral("левый, мВ") : QStringLiteral("мс"));
  x_.axis->setLabelsColor(xy ? LeftChannelColor() : palette().color(QPalette::Text));
  Redraw();
}

double ScopePlot::full_scale_mv(int trace) const {
  return view_.channels[static_cast<std::size_t>(ChannelOf(trace))].full_scale / kUnitsPerMillivolt;
}

QString ScopePlot::corner_text() const {
  return corner_shown_;
}

void ScopePlot::PlaceCorner() {
  // Below the plot at its right, beside the time axis's title: clear of the traces.
  const QRectF area = chart()->plotArea();
  // Where the plot is narrower than the text, the text starts at the plot's left edge instead,
  // never out of sight.
  const QRectF text = corner_->boundingRect();
  corner_->setPos(std::max(kEdge, area.right() - text.width()),
                  chart()->size().height() - text.height() - kEdge);
}

void ScopePlot::Relabel() {
  const QRectF area = chart()->plotArea();
  const bool shown = !empty();
  ShowTicks(x_,
            shown ? FitLinear(x_low_, x_high_, kKeptRange, area.width(), x_, true) : AxisLayout());
  for (std::size_t t = 0; t < y_.size(); ++t) {
    const double fs = t < y_full_.size() ? y_full_[t] : 0;
    ShowTicks(y_[t], shown && fs > 0 ? FitLinear(-fs, fs, kKeptRange, area.height(), y_[t], false)
                                     : AxisLayout());
  }
  PlaceCorner();
}

Plot::Room ScopePlot::Overhang() const {
  // The corner's line has a row of its own under the time axis.
  return {.right = x_.widest / 2,
          .top = LineHeight(x_) / 2,
          .bottom = QFontMetricsF(corner_->font()).height() + 2};
}

void ScopePlot::Redraw() {
  const int columns = PlotColumns(*chart());
  const std::size_t size = frames_.size();
  const auto first = std::min(static_cast<std::size_t>(std::max(view_.first_frame, 0.0)), size);
  const auto last = std::min(static_cast<std::size_t>(std::ceil(view_.last_frame)) + 1, size);
  const double ms = 1000.0 / rate_;
  const double span = std::max(view_.last_frame - view_.first_frame, 1.0) * ms;
  std::pair<double, double> x_range;
  const auto sample = [&](std::size_t i, int c) {
    return static_cast<double>(c == 0 ? frames_[i].left : frames_[i].right);
  };

  QList<QPointF> clipped;
  if (xy_) {
    // Every sample of the view would retrace the figure a few times over: a few hundred do.
    const std::size_t step = std::max<std::size_t>(1, (last - first) / 300);
    list_.resize(0);
    for (std::size_t i = first; i < last; i += step) {
      list_.append(QPointF(sample(i, 0) / kUnitsPerMillivolt, sample(i, 1) / kUnitsPerMillivolt));
    }
    figure_->replace(list_);
    x_range = {-full_scale_mv(0), full_scale_mv(0)};
  } else {
    for (std::size_t t = 0; t < traces_.size(); ++t) {
      const int c = ChannelOf(static_cast<int>(t));
      points_.resize(last - first);
      bool run = false;
      for (std::size_t i = first; i < last; ++i) {
        const double x = (static_cast<double>(i) - view_.first_frame) * ms;
        const double v = sample(i, c);
        points_[i - first] = {x, v / kUnitsPerMillivolt};
        const bool clips = AtLimit(static_cast<int>(v));
        // Markers on the first axis: a clipped sample of the second channel is placed at the
        // first's full scale, so that it shows at that channel's edge too.
        if (clips && !run) {
          const double edge = v > 0 ? full_scale_mv(0) : -full_scale_mv(0);
          clipped.append(QPointF(x, t == 0 ? v / kUnitsPerMillivolt : edge));
        }
        run = clips;
      }
      // A few samples a column are a smooth curve: every step-th of them draws it with a point
      // a column, half the points of each column's lowest and highest (the chart's cost grows
      // with its points). More samples a column may hide spikes between: those keep both.
      list_.resize(0);
      if (points_.size() <= 4 * static_cast<std::size_t>(columns)) {
        const std::size_t step = (points_.size() + columns - 1) / columns;
        for (std::size_t i = 0; i < points_.size(); i += std::max<std::size_t>(step, 1)) {
          list_.append(QPointF(points_[i].x, points_[i].y));
        }
        if (!points_.empty() && (points_.size() - 1) % std::max<std::size_t>(step, 1) != 0) {
          list_.append(QPointF(points_.back().x, points_.back().y));
        }
      } else {
        for (const PlotPoint& p : ReduceToColumns(points_, 0, span, columns)) {
          list_.append(QPointF(p.x, p.y));
        }
      }
      traces_[t]->replace(list_);
    }
    x_range = {0, span};
  }
  // The axes are laid out again only when a range changes.
  std::vector<double> full(traces_.size());
  for (std::size_t t = 0; t < full.size(); ++t) full[t] = full_scale_mv(static_cast<int>(t));
  if (y_[0].axis->isVisible() == xy_ || x_range != std::pair{x_low_, x_high_} || full != y_full_ ||
      empty() != note().isEmpty()) {
    y_[0].axis->setVisible(!xy_);
    std::tie(x_low_, x_high_) = x_range;
    y_full_ = full;
    SetNote(empty() ? QStringLiteral("нет данных") : QString());
    Layout();
  }
  if (clipped.size() > columns / 4) {  // a marker every few columns is all the eye can take
    QList<QPointF> fewer;
    const double step = static_cast<double>(clipped.size()) / (columns / 4);
    for (int c = 0; c < columns / 4; ++c) fewer.append(clipped[static_cast<qsizetype>(c * step)]);
    clipped = fewer;
  }
  clipped_->replace(clipped);
  // The legend names the marks while there are some, and the band's lines while they are drawn.
  if (clipped_entry_ >= 0) legend().Show(clipped_entry_, !clipped.isEmpty());
  if (band_entry_ >= 0) legend().Show(band_entry_, band_ && !empty());

  for (std::size_t i = 0; i < band_lines_.size(); ++i) {
    if (!band_ || empty()) {
      if (band_lines_[i]->count() > 0) band_lines_[i]->clear();
      continue;
    }
    const double level = (i == 0 ? band_->low : band_->high) / kUnitsPerMillivolt;
    band_lines_[i]->replace(QList<QPointF>{QPointF(0, level), QPointF(span, level)});
  }

  // The corner: each channel's peak, the clipping, and a view that runs free.
  QStringList parts;
  if (!empty()) {
    if (!view_.triggered) parts << QStringLiteral("нет синхронизации");
    for (std::size_t t = 0; t < traces_.size(); ++t) {
      const ScopeTrace& trace = view_.channels[static_cast<std::size_t>(ChannelOf(int(t)))];
      QString text = traces_.size() == 1 ? QStringLiteral("пик ")
                     : t == 0            ? QStringLiteral("левый ")
                                         : QStringLiteral("правый ");
      text += Dbfs(trace);
      if (trace.clipped) text += QStringLiteral(", перегрузка");
      parts << text;
    }
  }
  const QString corner = parts.join(QStringLiteral("   "));
  if (corner != corner_shown_) {
    corner_shown_ = corner;
    corner_->setText(corner);
    PlaceCorner();
  }
}

}  // namespace meters::gui
