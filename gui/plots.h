// The plots of the details windows, on Qt Charts: an oscilloscope of a block's channels, a
// trend of readings over the last minutes, an Allan deviation on logarithmic axes, and a
// quantity of an impedance sweep against frequency. Each
// plot keeps the data it was given and reduces it to what its width can show (the lowest and
// highest of each pixel column) before handing it to the chart, so a redraw costs the same
// whether a view holds a thousand frames or a trend an hour of readings; an axis is laid out
// again only when its range changes.
//
// Every plot places its plot area itself, leaving the room its axes' labels take (so that no
// label is cut, the top and bottom ones included), a band above it for its legend whether the
// legend has entries or not (so that the plot does not jump when one comes), and the same left
// and right room as the plots it is aligned with (the sweep's two plots share one frequency
// axis). The ticks are AxisLayout's round values (common/axis_ticks.h), as many as the plot's
// size leaves room for. A plot without data shows its frame and says so, with no ticks made up.
#pragma once

#include <QChartView>
#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "common/sample_block.h"
#include "common/scope_trigger.h"
#include "common/trend.h"

class QCategoryAxis;
class QGraphicsSimpleTextItem;
class QLineSeries;
class QScatterSeries;

namespace meters::gui {

// The design's channel colours: the left channel teal, the right maroon.
QColor LeftChannelColor();
QColor RightChannelColor();

class PlotLegend;

// One axis of a plot, a category axis labelled at round values; a logarithmic one runs in
// decimal logarithms of the values.
struct PlotAxis {
  QCategoryAxis* axis = nullptr;
  bool log = false;
  QStringList shown;  // the labels shown, none without data
  double widest = 0;  // the widest label's width, pixels
};

// What the plots share: the plot area they place themselves, the legend's band above it and the
// word in its middle when there is nothing to show.
class Plot : public QChartView {
 public:
  ~Plot() override;

  // Gives this plot and `other` the same room beside their plot areas, left and right, so that a
  // value along their horizontal axes stands at the same x in both (at equal widths).
  void AlignWith(Plot* other);
  // For tests: the legend's entries shown and where each is drawn, in the chart; the note in
  // the plot area's middle and its second line, empty when there is none.
  QStringList legend_names() const;
  QList<QRectF> legend_rects() const;
  QString note() const;
  QString note_detail() const;

 protected:
  // Room outside the plot area, pixels.
  struct Room {
    double left = 0;
    double right = 0;
    double top = 0;
    double bottom = 0;
  };
  explicit Plot(QWidget* parent);

  PlotLegend& legend() { return *legend_; }
  // The note in the plot area's middle (none: empty) and a second line below it.
  void SetNote(const QString& text, const QString& detail = QString());
  // Lays the plot area out again for the chart's size and the labels' room, and the axes' ticks
  // for the plot area: call after the data's range changes.
  void Layout();
  // The axes' ticks for the present plot area.
  virtual void Relabel() = 0;
  // How far the labels at the ends of the axes reach beyond the room the chart gives the axes
  // (half a label above the plot area, half the last one to its right), and any rows of the
  // plot's own under it.
  virtual Room Overhang() const = 0;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void LayoutOwn();
  void Place();

  PlotLegend* legend_;
  QGraphicsSimpleTextItem* note_;
  QGraphicsSimpleTextItem* detail_;
  QString note_text_, detail_text_;  // as given, before they are broken into lines
  std::vector<Plot*> aligned_;
  bool laying_out_ = false;
  // The room the chart gives the axes at either side and what this plot wants there with its
  // overhang, pixels; the legend's band.
  double axes_left_ = 0, axes_right_ = 0, want_left_ = 0, want_right_ = 0;
  QRectF band_;
};

// An oscilloscope of a block over the view the core found for it (FindScopeView): the time in
// milliseconds from the trigger, each channel on a vertical axis of its own in millivolts at
// the view's full scale (a sample of 32768 reading 1000 mV), each channel's peak in dBFS under
// the plot's right corner with a word when the view runs free, clipped samples marked. A plot of
// both channels can show the right one against the left instead (XY), whose ellipse shows the phase
// between them. The plot only draws: which frames and which scale come with the view.
class ScopePlot : public Plot {
 public:
  enum class Channels { kBoth, kLeft, kRight };
  // A band of levels of the channel, sample units, drawn as two dashed lines across the plot.
  struct Band {
    double low;
    double high;
  };
  explicit ScopePlot(Channels channels, QWidget* parent = nullptr);

  // A block recorded at `rate` Hz and its view, kept until the next.
  void SetBlock(SampleBlock block, double rate, const ScopeView& view);
  // The band of a one-channel plot; none: no lines.
  void SetBand(std::optional<Band> band);
  // The right channel against the left instead of both against time (two-channel plots).
  void SetXY(bool xy);
  bool xy() const { return xy_; }
  // Hands the kept block to the chart at the plot's present width.
  void Redraw();
  // Whether it has a block to show.
  bool empty() const { return frames_.empty(); }
  // The corner's line: the peaks in dBFS, and whether the view runs free.
  QString corner_text() const;
  // The vertical full scale of the n-th channel drawn, millivolts.
  double full_scale_mv(int trace) const;

 private:
  // The index in the block of each drawn channel: 0 left, 1 right.
  int ChannelOf(int trace) const;
  void PlaceCorner();
  void Relabel() override;
  Room Overhang() const override;

  Channels channels_;
  bool xy_ = false;
  std::vector<StereoFrame> frames_;
  double rate_ = 48000;
  ScopeView view_;
  std::optional<Band> band_;
  std::vector<PlotPoint> points_;  // kept between redraws, so that none allocates
  QList<QPointF> list_;
  std::vector<QLineSeries*> traces_;  // one a channel drawn
  QLineSeries* figure_ = nullptr;     // XY
  QScatterSeries* clipped_;
  std::vector<QLineSeries*> band_lines_;
  PlotAxis x_;
  std::vector<PlotAxis> y_;        // one a channel drawn
  double x_low_ = 0, x_high_ = 0;  // the time axis's range, ms, or the left channel's in XY
  std::vector<double> y_full_;     // each channel axis's full scale, mV
  QGraphicsSimpleTextItem* corner_;
  QString corner_shown_;
  int band_entry_ = -1;  // the legend's entries of the band's lines and of the clipped marks
  int clipped_entry_ = -1;
};

// Readings of one or more series against time, the newest at the right edge, in minutes
// before now.
class TrendPlot : public Plot {
 public:
  TrendPlot(const QStringList& names, const QList<QColor>& colors, QWidget* parent = nullptr);

  // The current runs' readings from `since` to `now` (seconds on the trend's clock) in `unit`
  // with the SI prefix that suits them, the axis titled with both ("нФ"); the earlier runs'
  // readings are left out, and a dashed line marks where the latest run began.
  void Show(const std::vector<const Trend*>& trends, const QString& unit, double since, double now);
  // Like Show, with each series shown in ppm from its run's first reading.
  void ShowPpm(const std::vector<const Trend*>& trends, double since, double now);
  int columns() const;
  // Whether no series shows a point.
  bool empty() const;
  // The value axis's title, for tests.
  QString y_title() const;

 private:
  void Put(int index, const std::vector<PlotPoint>& points, double now, double scale, double offset,
           double& low, double& high);
  void Finish(double since, double now, double low, double high, double run_start,
              double least_span);
  void Relabel() override;
  Room Overhang() const override;

  std::vector<QLineSeries*> series_;
  QLineSeries* run_line_;
  PlotAxis x_;
  PlotAxis y_;
  double since_ = -1, low_ = 0, high_ = 0, least_span_ = 0;  // minutes; values shown
  bool ppm_ = false;
};

// Allan deviation against the averaging time, both axes logarithmic.
class AllanPlot : public Plot {
 public:
  AllanPlot(const QStringList& names, const QList<QColor>& colors, QWidget* parent = nullptr);
  // Points (tau in s, deviation in ppm) of each series. While no series has a point yet and
  // `readings_needed` is above 0, the plot says how many more readings its first point needs,
  // and below it `why` the run began again, when given. Points below a millionth of a ppm (the
  // readings did not differ) are left out, and a curve of only such is told as below the
  // resolution.
  void Show(const std::vector<std::vector<PlotPoint>>& series, long readings_needed = 0,
            const QString& why = QString());
  // The note's second line (why the run began again); empty when there is none.
  QString why() const { return note_detail(); }

 private:
  void Relabel() override;
  Room Overhang() const override;

  std::vector<QLineSeries*> series_;
  PlotAxis x_;
  PlotAxis y_;
  double x_low_ = 0, x_high_ = 0, y_low_ = 0, y_high_ = 0;  // the points' ranges; 0: none
};

// One point of a quantity against frequency: a good reading, or one that is drawn apart.
struct SweepSample {
  double frequency = 0;  // Hz
  double value = 0;      // in the unit of the plot
  bool usable = true;
};

// A quantity of an impedance sweep against frequency, on a logarithmic frequency axis labelled
// in hertz and kilohertz at 1, 2 and 5 times the powers of ten (as many as the width has room
// for), its own axis logarithmic (labelled the same way in its unit with an SI prefix: "100 Ом",
// "1 кОм") or linear (the prefix in the title: "X, кОм"). The good points are joined by a line
// with a filled marker each; the others are hollow grey markers, off the line; a sweep before
// it is a faint line behind, for comparison; a dashed upright line marks the cursor. A mouse
// move or a click over the plot tells the frequency under it.
class SweepPlot : public Plot {
 public:
  enum class Scale { kLinear, kLog };
  struct Quantity {
    QString name;  // "|Z|", "фаза"
    QString unit;  // "Ом", "°"
    Scale scale = Scale::kLinear;
    bool prefix = true;  // the unit takes an SI prefix
  };

  // The good points' line and markers in `color`.
  explicit SweepPlot(const QColor& color, QWidget* parent = nullptr);

  // The frequency axis from `from` to `to` Hz.
  void SetSpan(double from, double to);
  // The points of the sweep and of the one before it (a logarithmic axis leaves out the points
  // that are not above 0), and the range that holds them both.
  void Show(const Quantity& quantity, const std::vector<SweepSample>& current,
            const std::vector<SweepSample>& previous);
  // The cursor's frequency, Hz; none: no cursor.
  void SetCursor(std::optional<double> frequency);
  // The frequency at a position in the view, when it lies over the plot area.
  std::optional<double> FrequencyAt(const QPoint& position) const;
  // Called with the frequency under the mouse as it moves or clicks over the plot area.
  std::function<void(double frequency)> on_pointer;

  // For tests: the points drawn as good, as not good and of the sweep before; the labels of
  // the frequency axis and of the other one, and the other's title.
  int good_points() const;
  int other_points() const;
  int previous_points() const;
  QStringList frequency_labels() const;
  QStringList value_labels() const;
  QString value_title() const;

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  // Lays the axes' labels out again for the plot's present size; only what changes is set.
  void Relabel() override;
  Room Overhang() const override;
  void Point(const QPoint& position);

  double from_ = 20;
  double to_ = 20000;
  QLineSeries* previous_;
  QLineSeries* line_;
  QScatterSeries* good_;
  QScatterSeries* other_;
  QLineSeries* cursor_;
  std::optional<double> cursor_at_;
  Quantity quantity_;
  // The range of the points shown, in the quantity's unit; none: no points.
  std::optional<std::pair<double, double>> values_;
  PlotAxis x_;
  PlotAxis y_;
};

}  // namespace meters::gui
