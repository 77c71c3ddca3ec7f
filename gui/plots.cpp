#include "gui/plots.h"

#include <QCategoryAxis>
#include <QChart>
#include <QGraphicsLayout>
#include <QGraphicsSimpleTextItem>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QMouseEvent>
#include <QPen>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "common/quantity.h"

namespace meters::gui {
namespace {

constexpr int kFullScale = 32767;

QChart* NewChart() {
  auto* chart = new QChart();
  chart->setMargins(QMargins(2, 2, 2, 2));
  // No frame of its own about the chart's background: in a narrow window every pixel goes to the
  // axes and the plot.
  chart->layout()->setContentsMargins(0, 0, 0, 0);
  chart->setBackgroundRoundness(0);
  chart->legend()->setAlignment(Qt::AlignTop);
  chart->legend()->setFont(QFont(chart->font().family(), 8));
  // Redraws come with every block: no animation, no antialiasing.
  chart->setAnimationOptions(QChart::NoAnimation);
  return chart;
}

QLineSeries* AddLine(QChart* chart, const QString& name, const QColor& color,
                     Qt::PenStyle style = Qt::SolidLine) {
  auto* series = new QLineSeries(chart);
  series->setName(name);
  QPen pen(color);
  pen.setWidth(1);
  pen.setStyle(style);
  series->setPen(pen);
  chart->addSeries(series);
  return series;
}

// Every axis's labels and title in 8 points.
void EightPointFonts(QAbstractAxis* axis) {
  QFont font = axis->labelsFont();
  font.setPointSize(8);
  axis->setLabelsFont(font);
  axis->setTitleFont(font);
}

QValueAxis* AddValueAxis(QChart* chart, Qt::Alignment side, const QString& title) {
  auto* axis = new QValueAxis(chart);
  axis->setTitleText(title);
  EightPointFonts(axis);
  chart->addAxis(axis, side);
  return axis;
}

void Attach(QAbstractSeries* series, QAbstractAxis* x, QAbstractAxis* y) {
  series->attachAxis(x);
  series->attachAxis(y);
}

// A range a little wider than the values, never empty.
void Pad(double& low, double& high) {
  if (!(low <= high)) {
    low = -1;
    high = 1;
    return;
  }
  double margin = (high - low) * 0.05;
  if (margin == 0) margin = std::max(std::fabs(high) * 1e-6, 1e-12);
  low -= margin;
  high += margin;
}

// The range widened to whole steps of 1, 2 or 5 times a power of ten, about `target` steps
// across, so that the axis labels read as round numbers; returns how many steps across and the
// step.
int RoundOut(double& low, double& high, int target, double& step_out) {
  const double rough = (high - low) / target;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  double step = power;
  for (const double factor : {2.0, 5.0, 10.0}) {
    if (step >= rough) break;
    step = factor * power;
  }
  if (!std::isfinite(step) || step <= 0) {
    step_out = (high - low) / target;
    return target;
  }
  step_out = step;
  low = std::floor(low / step) * step;
  high = std::ceil(high / step) * step;
  return static_cast<int>(std::lround((high - low) / step));
}

// The steps across a horizontal axis of `width` pixels: four, else two, else one, as many as leave
// each label its room. The trend's spans (1, 10 and 60 minutes) divide into round steps so.
int StepsAcross(double width) {
  constexpr double kLabelRoom = 36;
  for (const int steps : {4, 2}) {
    if (width / steps >= kLabelRoom) return steps;
  }
  return 1;
}

// The ticks of a value axis along the bottom follow the plot's width, so that no label is cut
// short to "…" in a narrow window.
void FollowWidth(const QChart& chart, QValueAxis* axis) {
  const int ticks = StepsAcross(chart.plotArea().width()) + 1;
  if (axis->tickCount() != ticks) axis->setTickCount(ticks);
}

// The ticks of a scope's vertical axis, whose range is the channel's full scale about 0: five
// where the plot's height leaves each label its line, else three (the full scale and 0).
void FollowHeight(const QChart& chart, QValueAxis* axis) {
  const int ticks = chart.plotArea().height() / 4 >= 16 ? 5 : 3;
  if (axis->tickCount() != ticks) axis->setTickCount(ticks);
}

// A logarithmic axis labelled at every power of ten where `length` pixels leave each decade
// `room`, else at every second or third power: the labels never crowd into "…".
void FollowLength(QLogValueAxis* axis, double length, double room) {
  const double decades = axis->min() > 0 ? std::log10(axis->max() / axis->min()) : 0;
  int every = 1;
  while (every < 3 && decades / every * room > length) ++every;
  const double base = std::pow(10.0, every);
  if (axis->base() != base) axis->setBase(base);
}

// Columns two pixels wide: the chart works out a hover outline along every line it is given, at
// a cost that grows with its points, and a column's lowest and highest in two pixels look no
// different from one.
int PlotColumns(const QChart& chart) {
  return std::max(16, static_cast<int>(chart.plotArea().width() / 2));
}

}  // namespace

QColor LeftChannelColor() {
  return QColor(0x00, 0x80, 0x80);
}

QColor RightChannelColor() {
  return QColor(0x80, 0x00, 0x00);
}

namespace {

constexpr double kUnitsPerMillivolt = 32768.0 / 1000;

// A sample at either end of the 16-bit range: the converter could not follow the signal.
bool AtLimit(int v) {
  return v >= kFullScale || v <= -kFullScale;
}

QString Minus(QString text) {
  return text.replace(QLatin1Char('-'), QChar(0x2212));
}

QString Dbfs(const ScopeTrace& trace) {
  const double peak = std::max(std::abs(trace.min), std::abs(trace.max));
  if (peak == 0) return QStringLiteral("—");
  return Minus(QString::number(SampleUnitsToDbfs(peak), 'f', 1)) + QStringLiteral(" dBFS");
}

// A range's axis laid out again only when it changes.
void SetRange(QValueAxis* axis, double low, double high) {
  if (axis->min() != low || axis->max() != high) axis->setRange(low, high);
}

}  // namespace

// Each view owns the chart it is made with (a view made without one makes a chart of its own
// that a later setChart would orphan).
ScopePlot::ScopePlot(Channels channels, QWidget* parent)
    : QChartView(NewChart(), parent), channels_(channels) {
  QChart* chart = this->chart();
  x_ = AddValueAxis(chart, Qt::AlignBottom, QStringLiteral("мс"));
  x_->setLabelFormat(QStringLiteral("%.3g"));
  x_->setTickCount(5);
  const int count = channels == Channels::kBoth ? 2 : 1;
  const QString names[] = {QStringLiteral("Левый"), QStringLiteral("Правый")};
  const QColor colors[] = {LeftChannelColor(), RightChannelColor()};
  for (int t = 0; t < count; ++t) {
    const int c = ChannelOf(t);
    QLineSeries* trace = AddLine(chart, names[c], colors[c]);
    QValueAxis* y =
        AddValueAxis(chart, t == 0 ? Qt::AlignLeft : Qt::AlignRight, QStringLiteral("мВ"));
    y->setLabelFormat(QStringLiteral("%.3g"));
    y->setTickCount(5);
    y->setLabelsColor(colors[c]);
    y->setTitleBrush(colors[c]);
    y->setRange(-kScopeFloor / kUnitsPerMillivolt, kScopeFloor / kUnitsPerMillivolt);
    Attach(trace, x_, y);
    traces_.push_back(trace);
    y_.push_back(y);
  }
  if (count == 2) {
    // Each channel's axis is in its colour, its peak is named under the plot, which also says
    // when an input clips: the legend's row is left to the traces.
    chart->legend()->hide();
    figure_ = AddLine(chart, QStringLiteral("Правый от левого"), QColor(0x40, 0x40, 0x40));
    Attach(figure_, x_, y_[1]);
    figure_->setVisible(false);
    for (QLegendMarker* marker : chart->legend()->markers(figure_)) marker->setVisible(false);
  } else {
    // The band's lines have a colour of their own, so that they stand out from the trace they
    // cross: navy for the left channel's, orange for the right's. The first names it.
    const QColor color =
        channels == Channels::kLeft ? QColor(0x00, 0x00, 0x80) : QColor(0xE0, 0x70, 0x00);
    for (int i = 0; i < 2; ++i) {
      QLineSeries* line =
          AddLine(chart, i == 0 ? QStringLiteral("Порог") : QString(), color, Qt::DashLine);
      QPen pen = line->pen();
      pen.setWidth(2);
      line->setPen(pen);
      Attach(line, x_, y_[0]);
      if (i != 0) {
        for (QLegendMarker* marker : chart->legend()->markers(line)) marker->setVisible(false);
      }
      band_lines_.push_back(line);
    }
  }
  clipped_ = new QScatterSeries(chart);
  clipped_->setName(QStringLiteral("Перегрузка"));
  clipped_->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
  clipped_->setMarkerSize(5);
  clipped_->setColor(Qt::red);
  clipped_->setBorderColor(Qt::red);
  chart->addSeries(clipped_);
  Attach(clipped_, x_, y_[0]);
  for (QLegendMarker* marker : chart->legend()->markers(clipped_)) marker->setVisible(false);
  corner_ = new QGraphicsSimpleTextItem(chart);
  QFont font = corner_->font();
  font.setPointSize(8);
  corner_->setFont(font);
  // The corner's line has a row of its own under the time axis.
  chart->setMargins(QMargins(2, 2, 2, 2 + QFontMetrics(font).height()));
  connect(chart, &QChart::plotAreaChanged, this, [this] {
    FollowArea();
    PlaceCorner();
  });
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
  x_->setTitleText(xy ? QStringLiteral("левый, мВ") : QStringLiteral("мс"));
  x_->setLabelsColor(xy ? LeftChannelColor() : palette().color(QPalette::Text));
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
  corner_->setPos(std::max(2.0, area.right() - text.width()),
                  chart()->size().height() - text.height() - 2);
}

void ScopePlot::FollowArea() {
  FollowWidth(*chart(), x_);
  for (QValueAxis* y : y_) FollowHeight(*chart(), y);
}

void ScopePlot::Redraw() {
  FollowArea();
  const int columns = PlotColumns(*chart());
  const std::size_t size = frames_.size();
  const auto first = std::min(static_cast<std::size_t>(std::max(view_.first_frame, 0.0)), size);
  const auto last = std::min(static_cast<std::size_t>(std::ceil(view_.last_frame)) + 1, size);
  const double ms = 1000.0 / rate_;
  const double span = std::max(view_.last_frame - view_.first_frame, 1.0) * ms;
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
    const double fs = full_scale_mv(0);
    SetRange(x_, -fs, fs);
    SetRange(y_[1], -full_scale_mv(1), full_scale_mv(1));
    y_[0]->setVisible(false);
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
      const double fs = full_scale_mv(static_cast<int>(t));
      SetRange(y_[t], -fs, fs);
    }
    if (figure_ != nullptr) y_[0]->setVisible(true);
    SetRange(x_, 0, span);
  }
  if (clipped.size() > columns / 4) {  // a marker every few columns is all the eye can take
    QList<QPointF> fewer;
    const double step = static_cast<double>(clipped.size()) / (columns / 4);
    for (int c = 0; c < columns / 4; ++c) fewer.append(clipped[static_cast<qsizetype>(c * step)]);
    clipped = fewer;
  }
  clipped_->replace(clipped);
  // The legend names the marks while there are some: in a narrow plot the channel's name and the
  // threshold's keep their room.
  for (QLegendMarker* marker : chart()->legend()->markers(clipped_)) {
    if (marker->isVisible() != !clipped.isEmpty()) marker->setVisible(!clipped.isEmpty());
  }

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

TrendPlot::TrendPlot(const QStringList& names, const QList<QColor>& colors, QWidget* parent)
    : QChartView(NewChart(), parent) {
  QChart* chart = this->chart();
  x_ = AddValueAxis(chart, Qt::AlignBottom, QStringLiteral("мин"));
  y_ = AddValueAxis(chart, Qt::AlignLeft, QString());
  for (qsizetype i = 0; i < names.size(); ++i) {
    QLineSeries* series = AddLine(chart, names[i], colors.value(i, Qt::black));
    Attach(series, x_, y_);
    series_.push_back(series);
  }
  run_line_ = AddLine(chart, QString(), QColor(0x80, 0x80, 0x80), Qt::DashLine);
  Attach(run_line_, x_, y_);
  for (QLegendMarker* marker : chart->legend()->markers(run_line_)) marker->setVisible(false);
  if (names.size() < 2) chart->legend()->hide();
  connect(chart, &QChart::plotAreaChanged, this, [this] { FollowWidth(*this->chart(), x_); });
  setMinimumHeight(140);
}

QString TrendPlot::y_title() const {
  return y_->titleText();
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

void TrendPlot::Finish(double since, double now, double low, double high, double run_start) {
  FollowWidth(*chart(), x_);
  Pad(low, high);
  // No more steps than the plot's height has room for labels: at the window's least height
  // they would otherwise crowd and be cut short.
  const int target = std::clamp(static_cast<int>(chart()->plotArea().height() / 40), 1, 4);
  double step = 1;
  const int steps = RoundOut(low, high, target, step);
  // The decimals the step needs, so that every label is a short round number.
  const int decimals = std::clamp(static_cast<int>(std::ceil(-std::log10(step) - 1e-9)), 0, 6);
  const QString format = QStringLiteral("%.%1f").arg(decimals);
  if (y_->labelFormat() != format) y_->setLabelFormat(format);
  // A new range lays the axes out again: only when it changes.
  const double start = (since - now) / 60;
  if (x_->min() != start || x_->max() != 0) x_->setRange(start, 0);
  if (y_->min() != low || y_->max() != high) {
    y_->setRange(low, high);
    y_->setTickCount(steps + 1);
  }
  // Where the latest run began, when it lies in the span (the first run begins with the
  // program).
  if (run_start > 0 && run_start > since && run_start <= now) {
    const double x = (run_start - now) / 60;
    run_line_->replace(QList<QPointF>{QPointF(x, low), QPointF(x, high)});
  } else if (run_line_->count() > 0) {
    run_line_->clear();
  }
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
  if (y_->titleText() != title) y_->setTitleText(title);
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  for (std::size_t i = 0; i < series_.size(); ++i) {
    Put(static_cast<int>(i), points[i], now, 1 / prefix.scale, 0, low, high);
  }
  Finish(since, now, low, high, run_start);
}

void TrendPlot::ShowPpm(const std::vector<const Trend*>& trends, double since, double now) {
  const QString title = QStringLiteral("ppm");
  if (y_->titleText() != title) y_->setTitleText(title);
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
  Finish(since, now, low, high, run_start);
}

AllanPlot::AllanPlot(const QStringList& names, const QList<QColor>& colors, QWidget* parent)
    : QChartView(NewChart(), parent) {
  QChart* chart = this->chart();
  x_ = new QLogValueAxis(chart);
  x_->setTitleText(QStringLiteral("τ, с"));
  x_->setLabelFormat(QStringLiteral("%g"));
  y_ = new QLogValueAxis(chart);
  y_->setTitleText(QStringLiteral("σ, ppm"));
  y_->setLabelFormat(QStringLiteral("%g"));
  for (QLogValueAxis* axis : {x_, y_}) EightPointFonts(axis);
  chart->addAxis(x_, Qt::AlignBottom);
  chart->addAxis(y_, Qt::AlignLeft);
  for (qsizetype i = 0; i < names.size(); ++i) {
    QLineSeries* series = AddLine(chart, names[i], colors.value(i, Qt::black));
    series->setPointsVisible(true);
    Attach(series, x_, y_);
    series_.push_back(series);
  }
  note_ = new QGraphicsSimpleTextItem(chart);
  note_->setBrush(palette().color(QPalette::PlaceholderText));
  note_->setVisible(false);
  why_ = new QGraphicsSimpleTextItem(chart);
  why_->setBrush(palette().color(QPalette::PlaceholderText));
  why_->setVisible(false);
  connect(chart, &QChart::plotAreaChanged, this, [this] {
    FollowArea();
    PlaceNote();
  });
  setMinimumHeight(140);
}

void AllanPlot::Show(const std::vector<std::vector<PlotPoint>>& series, long readings_needed,
                     const QString& why) {
  double x_low = std::numeric_limits<double>::infinity();
  double x_high = 0;
  double y_low = x_low;
  double y_high = 0;
  for (std::size_t i = 0; i < series_.size(); ++i) {
    QList<QPointF> list;
    if (i < series.size()) {
      for (const PlotPoint& p : series[i]) {
        if (!(p.x > 0) || !(p.y > 0)) continue;  // a logarithmic axis shows no zero
        list.append(QPointF(p.x, p.y));
        x_low = std::min(x_low, p.x);
        x_high = std::max(x_high, p.x);
        y_low = std::min(y_low, p.y);
        y_high = std::max(y_high, p.y);
      }
    }
    series_[i]->replace(list);
  }
  if (x_high > 0) {
    x_->setRange(x_low / 1.5, x_high * 1.5);
    y_->setRange(y_low / 2, y_high * 2);
    FollowArea();
  }
  const bool waiting = x_high == 0 && readings_needed > 0;
  if (waiting) {
    const long tens = readings_needed % 100;
    const long ones = readings_needed % 10;
    const QString noun = tens / 10 != 1 && ones == 1 ? QStringLiteral("показание")
                         : tens / 10 != 1 && ones >= 2 && ones <= 4 ? QStringLiteral("показания")
                                                                    : QStringLiteral("показаний");
    note_->setText(QStringLiteral("нужно ещё %1 %2").arg(readings_needed).arg(noun));
    why_->setText(why);
    PlaceNote();
  }
  note_->setVisible(waiting);
  why_->setVisible(waiting && !why.isEmpty());
}

QString AllanPlot::note() const {
  return note_->isVisible() ? note_->text() : QString();
}

QString AllanPlot::why() const {
  return why_->isVisible() ? why_->text() : QString();
}

void AllanPlot::FollowArea() {
  // A label such as "0.001" across, a line of text up.
  const QRectF area = chart()->plotArea();
  FollowLength(x_, area.width(), 40);
  FollowLength(y_, area.height(), 24);
}

void AllanPlot::PlaceNote() {
  const QRectF area = chart()->plotArea();
  const QRectF text = note_->boundingRect();
  note_->setPos(area.center() - text.center());
  const QRectF below = why_->boundingRect();
  why_->setPos(area.center().x() - below.center().x(), note_->pos().y() + text.height() + 2);
}

namespace {

// A round value in its unit with the SI prefix that suits it, as short as it goes: "20 Гц",
// "1 кГц", "2.5 кОм".
QString Engineering(double value, const QString& unit, bool prefix) {
  if (!prefix) return Minus(QString::number(value, 'g', 3)) + unit;
  const SiPrefix si = WindowPrefixOf(value);
  return Minus(QString::number(value / si.scale, 'g', 3)) + QLatin1Char(' ') +
         QString::fromUtf8(si.text) + unit;
}

// The values 1, 2 and 5 times the powers of ten from `low` to `high` (both above 0), on an axis
// of `per_decade` pixels a decade where labels need `gap` pixels apart: the powers of ten alone
// where 1, 2 and 5 would crowd, every other one where those would too. A span that holds fewer
// than two of them takes every digit times the powers of ten.
std::vector<double> LogTicks(double low, double high, double per_decade, double gap) {
  const auto ticks = [&](std::initializer_list<int> digits, int every) {
    std::vector<double> out;
    const int first = static_cast<int>(std::floor(std::log10(low)));
    const int last = static_cast<int>(std::ceil(std::log10(high)));
    for (int e = first; e <= last; ++e) {
      if (((e % every) + every) % every != 0) continue;
      for (const int d : digits) {
        const double v = d * std::pow(10.0, e);
        if (v >= low * (1 - 1e-9) && v <= high * (1 + 1e-9)) out.push_back(v);
      }
    }
    return out;
  };
  std::vector<double> out = ticks({1, 2, 5}, 1);
  if (out.size() < 2) return ticks({1, 2, 3, 4, 5, 6, 7, 8, 9}, 1);
  if (per_decade * std::log10(2.0) >= gap) return out;
  if (per_decade >= gap) return ticks({1}, 1);
  return ticks({1}, 2);
}

// Replaces the axis's categories by labels at `ticks` (positions on the axis), only when they
// differ from `shown`.
void SetCategories(QCategoryAxis* axis, const QList<std::pair<QString, double>>& ticks,
                   QStringList& shown) {
  QStringList labels;
  for (const auto& tick : ticks) labels << tick.first;
  if (labels == shown) return;
  for (const QString& label : axis->categoriesLabels()) axis->remove(label);
  for (const auto& [label, at] : ticks) axis->append(label, at);
  shown = labels;
}

QCategoryAxis* AddCategoryAxis(QChart* chart, Qt::Alignment side) {
  auto* axis = new QCategoryAxis(chart);
  axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  EightPointFonts(axis);
  chart->addAxis(axis, side);
  return axis;
}

}  // namespace

SweepPlot::SweepPlot(const QColor& color, QWidget* parent) : QChartView(NewChart(), parent) {
  QChart* chart = this->chart();
  // Room at the right for half of the last frequency's label, centred on the plot's edge.
  chart->setMargins(QMargins(2, 2, 20, 2));
  x_ = AddCategoryAxis(chart, Qt::AlignBottom);
  y_ = AddCategoryAxis(chart, Qt::AlignLeft);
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
  for (QLegendMarker* marker : chart->legend()->markers()) marker->setVisible(false);
  connect(chart, &QChart::plotAreaChanged, this, [this] { Relabel(); });
  setMouseTracking(true);
  setMinimumHeight(140);
  SetSpan(from_, to_);
}

void SweepPlot::SetSpan(double from, double to) {
  from_ = from;
  to_ = std::max(to, from * 1.001);
  x_->setStartValue(std::log10(from_) - 1);  // below the first label: a category has a width
  x_->setRange(std::log10(from_), std::log10(to_));
  x_shown_.clear();
  Relabel();
}

void SweepPlot::Show(const Quantity& quantity, const std::vector<SweepSample>& current,
                     const std::vector<SweepSample>& previous) {
  quantity_ = quantity;
  const bool log = quantity.scale == Scale::kLog;
  const auto shows = [log](const SweepSample& p) {
    return std::isfinite(p.value) && (!log || p.value > 0);
  };
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  double largest = 0;
  for (const auto* points : {&current, &previous}) {
    for (const SweepSample& p : *points) {
      if (!shows(p)) continue;
      low = std::min(low, p.value);
      high = std::max(high, p.value);
      largest = std::max(largest, std::fabs(p.value));
    }
  }
  if (log) {
    if (!(low <= high)) {
      low = 1;
      high = 1000;
    }
    // At least a decade across, so that round values fall inside; then a little room.
    if (high / low < 10) {
      const double middle = std::sqrt(high * low);
      low = middle / std::sqrt(10.0);
      high = middle * std::sqrt(10.0);
    }
    low /= 1.12;
    high *= 1.12;
    scale_ = 1;
  } else {
    scale_ = quantity.prefix ? WindowPrefixOf(largest).scale : 1;
    low /= scale_;
    high /= scale_;
    Pad(low, high);
  }
  const auto y = [&](double v) { return log ? std::log10(v) : v / scale_; };
  QList<QPointF> line, good, other, before;
  for (const SweepSample& p : current) {
    if (!shows(p)) continue;
    const QPointF at(std::log10(p.frequency), y(p.value));
    (p.usable ? good : other).append(at);
    if (p.usable) line.append(at);
  }
  for (const SweepSample& p : previous) {
    if (shows(p) && p.usable) before.append(QPointF(std::log10(p.frequency), y(p.value)));
  }
  line_->replace(line);
  good_->replace(good);
  other_->replace(other);
  previous_->replace(before);
  for (QLegendMarker* marker : chart()->legend()->markers(other_)) {
    marker->setVisible(!other.isEmpty());
  }
  for (QLegendMarker* marker : chart()->legend()->markers(previous_)) {
    marker->setVisible(!before.isEmpty());
  }
  // No room for an empty legend's row.
  chart()->legend()->setVisible(!other.isEmpty() || !before.isEmpty());
  if (low_ != low || high_ != high || log_ != log) {
    low_ = low;
    high_ = high;
    log_ = log;
    y_shown_.clear();
  }
  Relabel();
  SetCursor(cursor_at_);
}

void SweepPlot::Relabel() {
  const QRectF area = chart()->plotArea();
  const double decades = std::log10(to_ / from_);
  QList<std::pair<QString, double>> ticks;
  for (const double f : LogTicks(from_, to_, area.width() / decades, 48)) {
    ticks.append({Engineering(f, QStringLiteral("Гц"), true), std::log10(f)});
  }
  SetCategories(x_, ticks, x_shown_);

  const int tall = std::max(2, static_cast<int>(area.height() / 28));
  ticks.clear();
  QString title = quantity_.name;
  if (log_) {
    y_->setStartValue(std::log10(low_) - 1);
    y_->setRange(std::log10(low_), std::log10(high_));
    for (const double v : LogTicks(low_, high_, area.height() / std::log10(high_ / low_), 24)) {
      ticks.append({Engineering(v, quantity_.unit, quantity_.prefix), std::log10(v)});
    }
  } else {
    double low = low_;
    double high = high_;
    double step = 1;
    const int steps = RoundOut(low, high, std::min(tall, 5), step);
    const int decimals = std::clamp(static_cast<int>(std::ceil(-std::log10(step) - 1e-9)), 0, 6);
    y_->setStartValue(low - (high - low));
    y_->setRange(low, high);
    for (int i = 0; i <= steps; ++i) {
      const double v = low + i * step;
      ticks.append({Minus(QString::number(std::fabs(v) < step / 2 ? 0 : v, 'f', decimals)), v});
    }
    const QString prefix =
        quantity_.prefix ? QString::fromUtf8(WindowPrefixOf(scale_).text) : QString();
    title += QStringLiteral(", ") + prefix + quantity_.unit;
  }
  if (y_->titleText() != title) y_->setTitleText(title);
  SetCategories(y_, ticks, y_shown_);
}

void SweepPlot::SetCursor(std::optional<double> frequency) {
  cursor_at_ = frequency;
  if (!frequency) {
    if (cursor_->count() > 0) cursor_->clear();
    return;
  }
  const double x = std::log10(*frequency);
  cursor_->replace(QList<QPointF>{QPointF(x, y_->min()), QPointF(x, y_->max())});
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

void SweepPlot::resizeEvent(QResizeEvent* event) {
  QChartView::resizeEvent(event);
  Relabel();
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
  return x_shown_;
}

QStringList SweepPlot::value_labels() const {
  return y_shown_;
}

QString SweepPlot::value_title() const {
  return y_->titleText();
}

}  // namespace meters::gui
