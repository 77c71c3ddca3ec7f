#include "gui/plots.h"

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
#include "gui/quantity_text.h"

namespace meters::gui {
namespace {

constexpr int kFullScale = 32767;
// The chart's edge about everything, and the gap between neighbouring labels.
constexpr double kEdge = 3;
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

QFont EightPoints(QFont font) {
  font.setPointSize(8);
  return font;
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

void Attach(QAbstractSeries* series, const PlotAxis& x, const PlotAxis& y) {
  series->attachAxis(x.axis);
  series->attachAxis(y.axis);
}

// Columns two pixels wide: the chart works out a hover outline along every line it is given, at
// a cost that grows with its points, and a column's lowest and highest in two pixels look no
// different from one.
int PlotColumns(const QChart& chart) {
  // A plot 1000 pixels wide gets 500 columns. The floor of 16 covers a chart not yet laid out, and
  // keeps the divisor columns / 4 in Redraw above zero.
  return std::max(16, static_cast<int>(chart.plotArea().width() / 2));
}

// An axis whose labels stand on their values, in 8 points.
PlotAxis NewAxis(QChart* chart, Qt::Alignment side, const QString& title, bool log = false) {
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

double WidestLabel(const QFont& font, const AxisLayout& layout) {
  const QFontMetricsF metrics(font);
  double widest = 0;
  for (const AxisTick& tick : layout.ticks) {
    widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(tick.label)));
  }
  return widest;
}

// Sets the axis to the layout's range and labels, only what changes. An axis without data keeps
// its range and loses its labels.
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

// A linear axis `length` pixels long with as many ticks as leave each label its room: the width
// of the widest and a gap across, two lines of text up.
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

// A logarithmic axis `length` pixels long, its labels as far apart as a wide one across or a
// line and a half up.
AxisLayout FitLog(double low, double high, LogAxisOptions options, double length,
                  const PlotAxis& axis, bool across) {
  const QFontMetricsF metrics(axis.axis->labelsFont());
  options.length = length;
  options.label_room = across ? metrics.horizontalAdvance(QStringLiteral("500 кГц")) + kLabelGap
                              : 1.5 * metrics.height();
  return LogAxis(low, high, options);
}

}  // namespace

QColor LeftChannelColor() {
  return QColor(0x00, 0x80, 0x80);
}

QColor RightChannelColor() {
  return QColor(0x80, 0x00, 0x00);
}

// The entries of a plot's legend in a band above its plot area: each a sample of the line or the
// marker and its name, laid out by their widths from the left, a row after another as the band's
// width takes them. The band keeps the rows that every entry would take, so that an entry that
// comes or goes moves nothing else.
class PlotLegend : public QGraphicsItem {
 public:
  enum class Mark { kLine, kDash, kDot, kRing, kSquare };

  explicit PlotLegend(QGraphicsItem* parent)
      : QGraphicsItem(parent), font_(EightPoints(QFont())), metrics_(font_) {}

  int Add(const QString& name, const QColor& color, Mark mark, int pen = 1) {
    entries_.push_back({name, color, mark, pen, false});
    return static_cast<int>(entries_.size()) - 1;
  }
  // Whether the entry is shown; true if that changed.
  bool Show(int entry, bool shown) {
    Entry& e = entries_[static_cast<std::size_t>(entry)];
    if (e.shown == shown) return false;
    e.shown = shown;
    Arrange(band_);
    return true;
  }
  // The band's height at `width` pixels: the rows of every entry, shown or not.
  double Height(double width) const {
    if (entries_.empty()) return 0;
    int rows = 1;
    double x = 0;
    for (const Entry& e : entries_) {
      const double w = Width(e);
      if (x > 0 && x + w > width) {
        ++rows;
        x = 0;
      }
      x += w + kSpacing;
    }
    return rows * Line();
  }
  void Arrange(const QRectF& band) {
    prepareGeometryChange();
    band_ = band;
    at_.clear();
    double x = band.left();
    double y = band.top();
    for (const Entry& e : entries_) {
      if (!e.shown) continue;
      const double w = Width(e);
      if (x > band.left() && x + w > band.right()) {
        x = band.left();
        y += Line();
      }
      at_.push_back(QRectF(x, y, w, Line()));
      x += w + kSpacing;
    }
    update();
  }
  // The widest entry's width.
  double widest() const {
    double out = 0;
    for (const Entry& e : entries_) out = std::max(out, Width(e));
    return out;
  }
  QStringList names() const {
    QStringList out;
    for (const Entry& e : entries_) {
      if (e.shown) out << e.name;
    }
    return out;
  }
  QList<QRectF> rects() const { return QList<QRectF>(at_.begin(), at_.end()); }

  QRectF boundingRect() const override { return band_.adjusted(-1, -1, 1, 1); }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
    painter->setFont(font_);
    std::size_t i = 0;
    for (const Entry& e : entries_) {
      if (!e.shown) continue;
      const QRectF& at = at_[i++];
      const double middle = at.center().y();
      QPen pen(e.color);
      pen.setWidth(e.pen);
      pen.setStyle(e.mark == Mark::kDash ? Qt::DashLine : Qt::SolidLine);
      painter->setPen(pen);
      painter->setBrush(Qt::NoBrush);
      const QPointF mark(at.left() + kSample / 2, middle);
      switch (e.mark) {
        case Mark::kLine:
        case Mark::kDash:
          painter->drawLine(QPointF(at.left(), middle), QPointF(at.left() + kSample, middle));
          break;
        case Mark::kDot:
          painter->drawLine(QPointF(at.left(), middle), QPointF(at.left() + kSample, middle));
          painter->setBrush(e.color);
          painter->drawEllipse(mark, 2.5, 2.5);
          break;
        case Mark::kRing:
          painter->drawEllipse(mark, 3.5, 3.5);
          break;
        case Mark::kSquare:
          painter->setBrush(e.color);
          painter->drawRect(QRectF(mark - QPointF(2.5, 2.5), QSizeF(5, 5)));
          break;
      }
      painter->setPen(QPen(Qt::black));
      painter->drawText(QRectF(at.left() + kSample + kGap, at.top(), at.width(), at.height()),
                        Qt::AlignLeft | Qt::AlignVCenter, e.name);
    }
  }

 private:
  struct Entry {
    QString name;
    QColor color;
    Mark mark;
    int pen;
    bool shown;
  };
  static constexpr double kSample = 16;   // the sample's length
  static constexpr double kGap = 4;       // between the sample and the name
  static constexpr double kSpacing = 14;  // between entries

  double Line() const { return std::ceil(metrics_.height()) + 2; }
  double Width(const Entry& e) const {
    return kSample + kGap + std::ceil(metrics_.horizontalAdvance(e.name));
  }

  QFont font_;
  QFontMetricsF metrics_;
  std::vector<Entry> entries_;
  std::vector<QRectF> at_;  // of the shown entries, in order
  QRectF band_;
};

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

namespace {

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

// The round values inside a range kept as it is (the scope's time and full scale), in the unit
// of the axis's title.
constexpr LinearAxisOptions kKeptRange = {.prefix = false, .widen = false};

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
