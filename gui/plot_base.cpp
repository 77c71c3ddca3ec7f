// What every plot of plots.h shares, the base Plot: its frame, the margins that align two plots,
// the legend band, the word of an empty plot and the ticks laid out from the axis module.
#include <QCategoryAxis>
#include <QChart>
#include <QFontMetricsF>
#include <QGraphicsItem>
#include <QGraphicsLayout>
#include <QGraphicsSimpleTextItem>
#include <QLegend>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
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
namespace {

// The gap between neighbouring labels.
constexpr double kLabelGap = 8;

QChart* NewChart() {
  auto* chart = new QChart();
  chart->setMargins(QMargins(0, 0, 0, 0));
  // No frame of its own about the chart's background: in a narrow window every pixel goes to the
  // axes and the plot.
  chart->layout()->setContentsMargins(0, 0, 0, 0);
  chart->setBackgroundRoundness(0);
  // The plots draw a legend of their own, in a band the plot area never takes.
  chart->legend()->hide();
  // Redraws come with every block: no animation, no antialiasing.
  chart->setAnimationOptions(QChart::NoAnimation);
  return chart;
}

double WidestLabel(const QFont& font, const AxisLayout& layout) {
  const QFontMetricsF metrics(font);
  double widest = 0;
  for (const AxisTick& tick : layout.ticks) {
    widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(tick.label)));
  }
  return widest;
}

}  // namespace

QFont EightPoints(QFont font) {
  font.setPointSize(8);
  return font;
}

QLineSeries* AddLine(QChart* chart, const QString& name, const QColor& color, Qt::PenStyle style) {
  auto* series = new QLineSeries(chart);
  series->setName(name);
  QPen pen(color);
  pen.setWidth(1);
  pen.setStyle(style);
  series->setPen(pen);
  chart->addSeries(series);
  return series;
}

void Attach(QAbstractSeries* series, const PlotAxis& x, const PlotAxis& y) {
  series->attachAxis(x.axis);
  series->attachAxis(y.axis);
}

int PlotColumns(const QChart& chart) {
  return std::max(16, static_cast<int>(chart.plotArea().width() / 2));
}

PlotAxis NewAxis(QChart* chart, Qt::Alignment side, const QString& title, bool log) {
  PlotAxis axis;
  axis.axis = new QCategoryAxis(chart);
  axis.axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  axis.axis->setLabelsFont(EightPoints(axis.axis->labelsFont()));
  axis.axis->setTitleFont(EightPoints(axis.axis->titleFont()));
  axis.axis->setTitleText(title);
  // The ticks are chosen to leave each label its room (FitLinear, FitLog); the chart's own rule,
  // an equal share of the axis for every category and its start, would cut them to "…" on a
  // low plot.
  axis.axis->setTruncateLabels(false);
  axis.log = log;
  chart->addAxis(axis.axis, side);
  return axis;
}

double LineHeight(const PlotAxis& axis) {
  return QFontMetricsF(axis.axis->labelsFont()).height();
}

void ShowTicks(PlotAxis& axis, const AxisLayout& layout) {
  QStringList labels;
  for (const AxisTick& tick : layout.ticks) labels << QString::fromStdString(tick.label);
  double low = axis.axis->min();
  double high = axis.axis->max();
  if (!layout.empty()) {
    low = axis.log ? std::log10(layout.low) : layout.low;
    high = axis.log ? std::log10(layout.high) : layout.high;
  }
  if (labels != axis.shown || axis.axis->count() == 0) {
    for (const QString& label : axis.axis->categoriesLabels()) axis.axis->remove(label);
    // Below the first label: a category reaches from the one before it.
    axis.axis->setStartValue(low - (high - low) - 1);
    for (const AxisTick& tick : layout.ticks) {
      axis.axis->append(QString::fromStdString(tick.label),
                        axis.log ? std::log10(tick.value) : tick.value);
    }
    // An axis without labels is laid out by the chart as one without room for them, its title
    // out of place: a blank label at the end of its range keeps the room (its grid line is the
    // plot area's edge).
    if (layout.empty()) axis.axis->append(QStringLiteral(" "), high);
    axis.shown = labels;
    axis.widest = WidestLabel(axis.axis->labelsFont(), layout);
  }
  if (axis.axis->min() != low || axis.axis->max() != high) axis.axis->setRange(low, high);
}

AxisLayout FitLinear(double low, double high, LinearAxisOptions options, double length,
                     const PlotAxis& axis, bool across) {
  AxisLayout layout;
  for (int most = std::clamp(static_cast<int>(length / 14), 2, 11); most >= 2; --most) {
    options.most_ticks = most;
    layout = LinearAxis(low, high, options);
    if (layout.ticks.size() < 2 || !(layout.high > layout.low)) return layout;
    const double step = layout.ticks[1].value - layout.ticks[0].value;
    const double apart = length * step / (layout.high - layout.low);
    const double room =
        across ? WidestLabel(axis.axis->labelsFont(), layout) + kLabelGap : 2 * LineHeight(axis);
    if (apart >= room) return layout;
  }
  return layout;
}

AxisLayout FitLog(double low, double high, LogAxisOptions options, double length,
                  const PlotAxis& axis, bool across) {
  const QFontMetricsF metrics(axis.axis->labelsFont());
  options.length = length;
  options.label_room = across ? metrics.horizontalAdvance(QStringLiteral("500 кГц")) + kLabelGap
                              : 1.5 * metrics.height();
  return LogAxis(low, high, options);
}

QColor LeftChannelColor() {
  return QColor(0x00, 0x80, 0x80);
}

QColor RightChannelColor() {
  return QColor(0x80, 0x00, 0x00);
}

// Each view owns the chart it is made with (a view made without one makes a chart of its own
// that a later setChart would orphan).
Plot::Plot(QWidget* parent) : QChartView(NewChart(), parent) {
  legend_ = new PlotLegend(chart());
  for (QGraphicsSimpleTextItem** item : {&note_, &detail_}) {
    *item = new QGraphicsSimpleTextItem(chart());
    (*item)->setBrush(palette().color(QPalette::PlaceholderText));
    (*item)->setFont(EightPoints((*item)->font()));
    (*item)->setVisible(false);
  }
}

Plot::~Plot() {
  for (Plot* other : aligned_) std::erase(other->aligned_, this);
}

void Plot::AlignWith(Plot* other) {
  aligned_.push_back(other);
  other->aligned_.push_back(this);
  Layout();
}

QStringList Plot::legend_names() const {
  return legend_->names();
}

QList<QRectF> Plot::legend_rects() const {
  return legend_->rects();
}

QString Plot::note() const {
  return note_text_;
}

QString Plot::note_detail() const {
  return note_text_.isEmpty() ? QString() : detail_text_;
}

void Plot::SetNote(const QString& text, const QString& detail) {
  note_text_ = text;
  detail_text_ = detail;
  note_->setVisible(!text.isEmpty());
  detail_->setVisible(!text.isEmpty() && !detail.isEmpty());
  Place();
}

void Plot::resizeEvent(QResizeEvent* event) {
  QChartView::resizeEvent(event);
  Layout();
}

void Plot::Layout() {
  if (laying_out_) return;
  laying_out_ = true;
  // Twice over the aligned plots: each one's labels follow its area, the areas the widest labels.
  for (int round = 0; round < (aligned_.empty() ? 1 : 2); ++round) {
    LayoutOwn();
    for (Plot* other : aligned_) {
      other->laying_out_ = true;
      other->LayoutOwn();
      other->laying_out_ = false;
    }
  }
  laying_out_ = false;
}

void Plot::LayoutOwn() {
  QChart* chart = this->chart();
  const double width = chart->size().width();
  for (int pass = 0; pass < 4; ++pass) {
    Relabel();
    // The chart's own layout gives each axis the room its labels and title take; the margins
    // about it add the room the labels on the ends of the axes take beyond them, the legend's
    // band, and the room that makes aligned plots' areas meet.
    chart->layout()->activate();
    qreal l = 0, t = 0, r = 0, b = 0;
    chart->layout()->getContentsMargins(&l, &t, &r, &b);
    const QMarginsF margins = QMarginsF(chart->margins()) + QMarginsF(l, t, r, b);
    const QRectF area = chart->plotArea();
    const Room over = Overhang();
    axes_left_ = area.left() - margins.left();
    axes_right_ = width - area.right() - margins.right();
    want_left_ = kEdge + axes_left_;
    want_right_ = kEdge + std::max(axes_right_, over.right);
    double left = want_left_;
    double right = want_right_;
    for (const Plot* other : aligned_) {
      left = std::max(left, other->want_left_);
      right = std::max(right, other->want_right_);
    }
    left = std::ceil(left);
    right = std::ceil(right);
    // The band over the plot area, or across the whole chart where that takes fewer rows or
    // an entry is wider than the plot.
    band_ = QRectF(left, kEdge, width - left - right, legend_->Height(width - left - right));
    const double across = legend_->Height(width - 2 * kEdge);
    if (across < band_.height() || legend_->widest() > band_.width()) {
      band_ = QRectF(kEdge, kEdge, width - 2 * kEdge, across);
    }
    // Fractions of a pixel too: the aligned plots' axes take rooms of their own widths.
    const QMarginsF wanted(left - axes_left_, std::ceil(kEdge + band_.height() + over.top),
                           right - axes_right_, std::ceil(kEdge + over.bottom));
    if (wanted == margins) break;
    // The chart's margins, in whole pixels, lie inside its background; the fraction left goes
    // to its layout's, outside it.
    const QMargins whole(static_cast<int>(wanted.left()), static_cast<int>(wanted.top()),
                         static_cast<int>(wanted.right()), static_cast<int>(wanted.bottom()));
    chart->setMargins(whole);
    chart->layout()->setContentsMargins(wanted.left() - whole.left(), wanted.top() - whole.top(),
                                        wanted.right() - whole.right(),
                                        wanted.bottom() - whole.bottom());
    chart->layout()->activate();
  }
  legend_->Arrange(band_);
  Place();
}

namespace {

// The text broken at its blanks into lines no wider than `width` pixels (a word wider stays
// whole).
QString Wrapped(const QString& text, const QFont& font, double width) {
  const QFontMetricsF metrics(font);
  QStringList lines;
  QString line;
  for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
    if (!line.isEmpty() && metrics.horizontalAdvance(longer) > width) {
      lines << line;
      line = word;
    } else {
      line = longer;
    }
  }
  if (!line.isEmpty()) lines << line;
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

void Plot::Place() {
  // In the plot area's middle, in lines no wider than it (a word wider than it stays whole) and
  // never out of the chart.
  const QRectF area = chart()->plotArea();
  const double width = chart()->size().width();
  const auto place = [&](QGraphicsSimpleTextItem* item, const QString& text, double top) {
    const QString wrapped = Wrapped(text, item->font(), area.width() - 4);
    if (item->text() != wrapped) item->setText(wrapped);
    const QRectF box = item->boundingRect();
    const double x = std::clamp(area.center().x() - box.width() / 2, kEdge,
                                std::max(kEdge, width - kEdge - box.width()));
    item->setPos(x, top);
    return box.height();
  };
  const double height = place(note_, note_text_, 0);
  const double below = detail_->isVisible() ? place(detail_, detail_text_, 0) + 2 : 0;
  const double top = std::max(area.top(), area.center().y() - (height + below) / 2);
  note_->setY(top);
  detail_->setY(top + height + 2);
}

}  // namespace meters::gui
