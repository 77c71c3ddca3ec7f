/*
 * Draws three kinds of chart: a block of two-channel samples, trends over time, and curves on
 * logarithmic axes. WaveformPlot keeps the block given to SetBlock, and Redraw and SetBands work
 * from that copy, so SetBlock must come before them. TrendPlot passes each series through Put,
 * which widens a range shared by all of them, and Finish then sets both axes from it. Waveforms
 * and trends are thinned to the width of the plot before they reach the chart, since its cost
 * grows with the number of points.
 */
#include "gui/plots.h"

#include <QChart>
#include <QGraphicsSimpleTextItem>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPen>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>

namespace meters::gui {
namespace {

constexpr int kFullScale = 32767;

QChart* NewChart() {
  auto* chart = new QChart();
  chart->setMargins(QMargins(2, 2, 2, 2));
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

QValueAxis* AddValueAxis(QChart* chart, Qt::Alignment side, const QString& title) {
  auto* axis = new QValueAxis(chart);
  axis->setTitleText(title);
  QFont font = axis->labelsFont();
  font.setPointSize(8);
  axis->setLabelsFont(font);
  axis->setTitleFont(font);
  chart->addAxis(axis, side);
  return axis;
}

// The series and both axes must already belong to the same chart, so callers add them before they
// come here.
void Attach(QAbstractSeries* series, QAbstractAxis* x, QAbstractAxis* y) {
  series->attachAxis(x);
  series->attachAxis(y);
}

// Gathers the points in one list so that a series can take them in a single replace, which updates
// the chart once instead of once per point.
QList<QPointF> ToPoints(const std::vector<PlotPoint>& points) {
  QList<QPointF> list;
  list.reserve(static_cast<qsizetype>(points.size()));
  for (const PlotPoint& p : points) {
    list.append(QPointF(p.x, p.y));
  }
  return list;
}

// A range a little wider than the values, never empty.
void Pad(double& low, double& high) {
  // Written as a negation so that it also catches NaN. When no point was seen, low is still plus
  // infinity and high minus infinity, and the range becomes -1 to 1.
  if (!(low <= high)) {
    low = -1;
    high = 1;
    return;
  }
  double margin = (high - low) * 0.05;
  // Equal values have no spread, so the margin comes from their size: 1000 gets 0.001 and 0 gets
  // 1e-12. RoundOut needs a width above zero for its logarithm.
  if (margin == 0) margin = std::max(std::fabs(high) * 1e-6, 1e-12);
  low -= margin;
  high += margin;
}

// The range widened to whole steps of 1, 2 or 5 times a power of ten, about four steps across,
// so that the axis labels read as round numbers; returns how many steps across.
int RoundOut(double& low, double& high) {
  // For 0.95 to 2.05 the rough step is 0.275 and the power 0.1. The steps 0.1 and 0.2 are too
  // small, so 0.5 is taken; the range becomes 0.5 to 2.5 and the result is 4.
  const double rough = (high - low) / 4;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  double step = power;
  for (const double factor : {2.0, 5.0, 10.0}) {
    if (step >= rough) break;
    step = factor * power;
  }
  // Without a usable step the range is left as it came.
  if (!std::isfinite(step) || step <= 0) return 4;
  low = std::floor(low / step) * step;
  high = std::ceil(high / step) * step;
  // Rounded rather than cut off, because the division may land just under a whole number.
  return static_cast<int>(std::lround((high - low) / step));
}

// Columns two pixels wide: the chart works out a hover outline along every line it is given, at
// a cost that grows with its points, and a column's lowest and highest in two pixels look no
// different from one.
int PlotColumns(const QChart& chart) {
  // A plot 1000 pixels wide gets 500 columns. The floor of 16 covers a chart not yet laid out, and
  // keeps the divisor columns / 4 in Redraw above zero.
  return std::max(16, static_cast<int>(chart.plotArea().width() / 2));
}

}  // namespace

QColor LeftChannelColor() {
  return QColor(0x00, 0x80, 0x80);
}

QColor RightChannelColor() {
  return QColor(0x80, 0x00, 0x00);
}

// Each view owns the chart it is made with (a view made without one makes a chart of its own
// that a later setChart would orphan).
WaveformPlot::WaveformPlot(bool bands, QWidget* parent) : QChartView(NewChart(), parent) {
  QChart* chart = this->chart();
  left_ = AddLine(chart, QStringLiteral("Левый"), LeftChannelColor());
  right_ = AddLine(chart, QStringLiteral("Правый"), RightChannelColor());
  clipped_ = new QScatterSeries(chart);
  clipped_->setName(QStringLiteral("Перегрузка"));
  clipped_->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
  clipped_->setMarkerSize(5);
  clipped_->setColor(Qt::red);
  clipped_->setBorderColor(Qt::red);
  chart->addSeries(clipped_);
  x_ = AddValueAxis(chart, Qt::AlignBottom, QStringLiteral("мс"));
  y_ = AddValueAxis(chart, Qt::AlignLeft, QString());
  // One past full scale on each side makes the span divide evenly: the five ticks fall on -32768,
  // -16384, 0, 16384 and 32768.
  y_->setRange(-kFullScale - 1, kFullScale + 1);
  y_->setLabelFormat(QStringLiteral("%d"));
  y_->setTickCount(5);
  Attach(left_, x_, y_);
  Attach(right_, x_, y_);
  Attach(clipped_, x_, y_);
  if (bands) {
    // The bands' lines have colours of their own, so that they stand out from the waveforms
    // they cross: navy for the left channel's, orange for the right's. The first line of a
    // band names it in the legend.
    const QColor colors[] = {QColor(0x00, 0x00, 0x80), QColor(0xE0, 0x70, 0x00)};
    const QString names[] = {QStringLiteral("Порог левого"), QStringLiteral("Порог правого")};
    // The order is left low, left high, right low, right high: i / 2 is the channel and i % 2 the
    // edge. SetBands relies on the same order.
    for (std::size_t i = 0; i < 4; ++i) {
      const std::size_t channel = i / 2;
      QLineSeries* line =
          AddLine(chart, i % 2 == 0 ? names[channel] : QString(), colors[channel], Qt::DashLine);
      QPen pen = line->pen();
      pen.setWidth(2);
      line->setPen(pen);
      Attach(line, x_, y_);
      // The legend has a marker for a line only once the line is in the chart, so the upper line's
      // marker can be hidden only after AddLine.
      if (i % 2 != 0) {
        for (QLegendMarker* marker : chart->legend()->markers(line)) marker->setVisible(false);
      }
      bands_.push_back(line);
    }
  }
  setMinimumHeight(160);
}

// Stores the frames without drawing them; the waveform changes at the next Redraw.
void WaveformPlot::SetBlock(SampleBlock block, double rate) {
  frames_.assign(block.begin(), block.end());
  // rate_ is a divisor in SetBands and Redraw, so a rate of zero or less is replaced here.
  rate_ = rate > 0 ? rate : 48000;
}

void WaveformPlot::SetBands(std::optional<Band> left, std::optional<Band> right) {
  if (bands_.empty()) return;
  const std::optional<Band> bands[] = {left, right};
  // The same length in milliseconds as in Redraw, so that the lines span the whole axis: 4800
  // frames at 48000 per second give 100. Called before SetBlock, this would use the length of the
  // previous block.
  const double end = frames_.empty() ? 1 : 1000.0 * static_cast<double>(frames_.size()) / rate_;
  for (std::size_t i = 0; i < bands_.size(); ++i) {
    const std::optional<Band>& band = bands[i / 2];
    if (!band) {
      // A channel without a band loses both its lines but keeps its place in bands_.
      bands_[i]->clear();
      continue;
    }
    const double level = i % 2 == 0 ? band->low : band->high;
    bands_[i]->replace(QList<QPointF>{QPointF(0, level), QPointF(end, level)});
  }
}

void WaveformPlot::Redraw() {
  const int columns = PlotColumns(*chart());
  const double ms = 1000.0 / rate_;
  const double end = frames_.empty() ? 1 : static_cast<double>(frames_.size()) * ms;
  // The members serve as scratch buffers, so their memory is reused from one block to the next.
  std::vector<PlotPoint>& left = left_points_;
  std::vector<PlotPoint>& right = right_points_;
  left.resize(frames_.size());
  right.resize(frames_.size());
  // A marker where a channel reaches either end of the range, once a run of such samples:
  // the converter could not follow the signal there.
  QList<QPointF> clipped;
  // The limit is the same on both sides, so -32767 counts as well as -32768.
  const auto at_limit = [](int v) { return v >= kFullScale || v <= -kFullScale; };
  bool left_run = false;
  bool right_run = false;
  for (std::size_t i = 0; i < frames_.size(); ++i) {
    const double t = static_cast<double>(i) * ms;
    left[i] = {t, static_cast<double>(frames_[i].left)};
    right[i] = {t, static_cast<double>(frames_[i].right)};
    const bool left_clips = at_limit(frames_[i].left);
    const bool right_clips = at_limit(frames_[i].right);
    // Only the first sample of a run is marked: 100, 32767, 32767, 200, 32767 gives two markers,
    // at the second and the fifth sample.
    if (left_clips && !left_run) clipped.append(QPointF(t, frames_[i].left));
    if (right_clips && !right_run) clipped.append(QPointF(t, frames_[i].right));
    left_run = left_clips;
    right_run = right_clips;
  }
  if (clipped.size() > columns / 4) {  // a marker every few columns is all the eye can take
    QList<QPointF> fewer;
    // With 400 columns at most 100 markers stay. For 250 of them the step is 2.5, which picks
    // indexes 0, 2, 5, 7 and so on up to 247.
    const double step = static_cast<double>(clipped.size()) / (columns / 4);
    for (int c = 0; c < columns / 4; ++c) fewer.append(clipped[static_cast<qsizetype>(c * step)]);
    clipped = fewer;
  }
  // The lines are thinned only now, after the search for clipping has gone through every sample.
  left_->replace(ToPoints(ReduceToColumns(left, 0, end, columns)));
  right_->replace(ToPoints(ReduceToColumns(right, 0, end, columns)));
  clipped_->replace(clipped);
  if (x_->max() != end) x_->setRange(0, end);
}

TrendPlot::TrendPlot(const QStringList& names, const QList<QColor>& colors, QWidget* parent)
    : QChartView(NewChart(), parent) {
  QChart* chart = this->chart();
  x_ = AddValueAxis(chart, Qt::AlignBottom, QStringLiteral("мин"));
  y_ = AddValueAxis(chart, Qt::AlignLeft, QString());
  for (qsizetype i = 0; i < names.size(); ++i) {
    // A name without a matching colour is drawn in black.
    QLineSeries* series = AddLine(chart, names[i], colors.value(i, Qt::black));
    Attach(series, x_, y_);
    series_.push_back(series);
  }
  if (names.size() < 2) chart->legend()->hide();
  setMinimumHeight(140);
}

void TrendPlot::SetTitle(const QString& y_title) {
  if (y_->titleText() != y_title) y_->setTitleText(y_title);
}

int TrendPlot::columns() const {
  return PlotColumns(*chart());
}

// Converts seconds to minutes before now, so 540 at a now of 600 becomes -1, and widens low and
// high by each value drawn. With an offset of 1000 and a scale of 1000, a value of 1000.5 becomes
// 500. The index must be that of an existing series; an empty list of points clears its line.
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

void TrendPlot::Finish(double since, double now, double low, double high) {
  Pad(low, high);
  const int steps = RoundOut(low, high);
  // A new range lays the axes out again: only when it changes.
  const double start = (since - now) / 60;
  if (x_->min() != start || x_->max() != 0) x_->setRange(start, 0);
  if (y_->min() != low || y_->max() != high) {
    y_->setRange(low, high);
    // One tick more than there are steps puts each tick on a round value: 4 steps need 5 ticks.
    y_->setTickCount(steps + 1);
  }
}

void TrendPlot::Show(const std::vector<const Trend*>& trends, double since, double now) {
  // The range starts inside out so that the first point sets both ends; if none comes, Pad
  // recognises this state.
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  // Goes through the plot's own series, not the trends given, so that a line without a trend is
  // emptied and keeps no old points.
  for (std::size_t i = 0; i < series_.size(); ++i) {
    const std::vector<PlotPoint> points =
        i < trends.size() ? trends[i]->PlotSince(since, columns()) : std::vector<PlotPoint>{};
    Put(static_cast<int>(i), points, now, 1, 0, low, high);
  }
  Finish(since, now, low, high);
}

void TrendPlot::ShowPpm(const std::vector<const Trend*>& trends,
                        const std::vector<double>& reference, double since, double now) {
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  for (std::size_t i = 0; i < series_.size(); ++i) {
    std::vector<PlotPoint> points;
    double scale = 1;
    double offset = 0;
    // A reference that is absent or zero cannot be divided by, so that line is left empty and does
    // not affect the range.
    if (i < trends.size() && i < reference.size() && reference[i] != 0) {
      points = trends[i]->PlotSince(since, columns());
      scale = 1e6 / reference[i];
      offset = reference[i];
    }
    Put(static_cast<int>(i), points, now, scale, offset, low, high);
  }
  Finish(since, now, low, high);
}

AllanPlot::AllanPlot(const QStringList& names, const QList<QColor>& colors, QWidget* parent)
    : QChartView(NewChart(), parent) {
  QChart* chart = this->chart();
  // Made here and not by AddValueAxis, which creates linear axes.
  x_ = new QLogValueAxis(chart);
  x_->setTitleText(QStringLiteral("τ, с"));
  x_->setLabelFormat(QStringLiteral("%g"));
  y_ = new QLogValueAxis(chart);
  y_->setTitleText(QStringLiteral("σ, ppm"));
  y_->setLabelFormat(QStringLiteral("%g"));
  for (QLogValueAxis* axis : {x_, y_}) {
    QFont font = axis->labelsFont();
    font.setPointSize(8);
    axis->setLabelsFont(font);
    axis->setTitleFont(font);
  }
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
  // The plot area changes with the layout, such as when the window is resized, and the note has to
  // be centred again.
  connect(chart, &QChart::plotAreaChanged, this, [this] { PlaceNote(); });
  setMinimumHeight(140);
}

void AllanPlot::Show(const std::vector<std::vector<PlotPoint>>& series, long readings_needed) {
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
  // With nothing to draw the axes keep their former range. The margins are factors because equal
  // ratios are equal distances on a logarithmic axis; they also give a single point a range, so
  // that x = 10 alone shows about 6.7 to 15.
  if (x_high > 0) {
    x_->setRange(x_low / 1.5, x_high * 1.5);
    y_->setRange(y_low / 2, y_high * 2);
  }
  // x_high is still 0 only if no point was drawn, since points at zero or below were skipped.
  const bool waiting = x_high == 0 && readings_needed > 0;
  if (waiting) {
    const long tens = readings_needed % 100;
    const long ones = readings_needed % 10;
    // Picks the Russian plural form: 1 and 21 take the first, 3 and 22 the second, 5 and 20 the
    // third. The tens test sends 11 to 14, and likewise 112, to the third.
    const QString noun = tens / 10 != 1 && ones == 1 ? QStringLiteral("показание")
                         : tens / 10 != 1 && ones >= 2 && ones <= 4 ? QStringLiteral("показания")
                                                                    : QStringLiteral("показаний");
    note_->setText(QStringLiteral("нужно ещё %1 %2").arg(readings_needed).arg(noun));
    // A new text has a new width, so it is centred again.
    PlaceNote();
  }
  note_->setVisible(waiting);
}

QString AllanPlot::note() const {
  // A hidden item still holds its last text, so visibility decides.
  return note_->isVisible() ? note_->text() : QString();
}

void AllanPlot::PlaceNote() {
  const QRectF area = chart()->plotArea();
  const QRectF text = note_->boundingRect();
  // The note is a child of the chart, so its position uses the same coordinates as the plot area.
  // Subtracting the centre of its own rectangle puts its middle, not its corner, on the centre.
  note_->setPos(area.center() - text.center());
}

}  // namespace meters::gui
