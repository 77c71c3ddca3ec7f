// The plots of the details windows, on Qt Charts: an oscilloscope of a block's channels, a
// trend of readings over the last minutes, and an Allan deviation on logarithmic axes. Each
// plot keeps the data it was given and reduces it to what its width can show (the lowest and
// highest of each pixel column) before handing it to the chart, so a redraw costs the same
// whether a view holds a thousand frames or a trend an hour of readings; an axis is laid out
// again only when its range changes. The axes' ticks follow the plot's size, so that in a narrow
// window no label is cut short to "…".
#pragma once

#include <QChartView>
#include <QColor>
#include <QList>
#include <QString>
#include <optional>
#include <span>
#include <vector>

#include "common/sample_block.h"
#include "common/scope_trigger.h"
#include "common/trend.h"

class QGraphicsSimpleTextItem;
class QLineSeries;
class QScatterSeries;
class QValueAxis;
class QLogValueAxis;

namespace meters::gui {

// The design's channel colours: the left channel teal, the right maroon.
QColor LeftChannelColor();
QColor RightChannelColor();

// An oscilloscope of a block over the view the core found for it (FindScopeView): the time in
// milliseconds from the trigger, each channel on a vertical axis of its own in millivolts at
// the view's full scale (a sample of 32768 reading 1000 mV), each channel's peak in dBFS under
// the plot's right corner with a word when the view runs free, clipped samples marked. A plot of
// both channels can show the right one against the left instead (XY), whose ellipse shows the phase
// between them. The plot only draws: which frames and which scale come with the view.
class ScopePlot : public QChartView {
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
  // The axes' ticks as the plot's size leaves room for their labels.
  void FollowArea();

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
  QValueAxis* x_;
  std::vector<QValueAxis*> y_;  // one a channel drawn
  QGraphicsSimpleTextItem* corner_;
  QString corner_shown_;
};

// Readings of one or more series against time, the newest at the right edge, in minutes
// before now.
class TrendPlot : public QChartView {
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
  void Finish(double since, double now, double low, double high, double run_start);

  std::vector<QLineSeries*> series_;
  QLineSeries* run_line_;
  QValueAxis* x_;
  QValueAxis* y_;
};

// Allan deviation against the averaging time, both axes logarithmic.
class AllanPlot : public QChartView {
 public:
  AllanPlot(const QStringList& names, const QList<QColor>& colors, QWidget* parent = nullptr);
  // Points (tau in s, deviation in ppm) of each series. While no series has a point yet and
  // `readings_needed` is above 0, the plot says how many more readings its first point needs,
  // and below it `why` the run began again, when given.
  void Show(const std::vector<std::vector<PlotPoint>>& series, long readings_needed = 0,
            const QString& why = QString());
  // The note shown in place of the points, and its second line; empty when there is none.
  QString note() const;
  QString why() const;

 private:
  void PlaceNote();
  // The axes' labels as the plot's size leaves room for them.
  void FollowArea();

  std::vector<QLineSeries*> series_;
  QGraphicsSimpleTextItem* note_;
  QGraphicsSimpleTextItem* why_;
  QLogValueAxis* x_;
  QLogValueAxis* y_;
};

}  // namespace meters::gui
