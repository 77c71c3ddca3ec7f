// The plots of the details windows, on Qt Charts: a block's waveform of both channels, a
// trend of readings over the last minutes, and an Allan deviation on logarithmic axes. Each
// plot keeps the data it was given and reduces it to what its width can show (the lowest and
// highest of each pixel column) before handing it to the chart, so a redraw costs the same
// whether a block holds four thousand frames or a trend an hour of readings.
#pragma once

#include <QChartView>
#include <QColor>
#include <QList>
#include <QString>
#include <optional>
#include <span>
#include <vector>

#include "common/sample_block.h"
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

class WaveformPlot : public QChartView {
 public:
  // `bands`: the plot shows a band of levels for each channel (SetBands).
  explicit WaveformPlot(bool bands = false, QWidget* parent = nullptr);

  // A block's frames, recorded at `rate` Hz; the x axis is in milliseconds. Samples at full
  // scale are marked.
  void SetBlock(SampleBlock block, double rate);
  // A band of levels of one channel, drawn as two dashed lines across the plot.
  struct Band {
    double low;
    double high;
  };
  // Each channel's band (left, right); none where not given.
  void SetBands(std::optional<Band> left, std::optional<Band> right);
  // Hands the kept block to the chart at the plot's present width.
  void Redraw();

 private:
  std::vector<StereoFrame> frames_;
  double rate_ = 48000;
  std::vector<PlotPoint> left_points_;  // kept between redraws, so none allocates
  std::vector<PlotPoint> right_points_;
  QLineSeries* left_;
  QLineSeries* right_;
  QScatterSeries* clipped_;
  std::vector<QLineSeries*> bands_;  // the left band's two lines, then the right's; or none
  QValueAxis* x_;
  QValueAxis* y_;
};

// Readings of one or more series against time, the newest at the right edge, in minutes
// before now.
class TrendPlot : public QChartView {
 public:
  TrendPlot(const QStringList& names, const QList<QColor>& colors, QWidget* parent = nullptr);

  void SetTitle(const QString& y_title);
  // The series' readings from `since` to `now` (seconds on the trend's clock).
  void Show(const std::vector<const Trend*>& trends, double since, double now);
  // Like Show, with each series shown as its deviation from `reference[i]` in ppm.
  void ShowPpm(const std::vector<const Trend*>& trends, const std::vector<double>& reference,
               double since, double now);
  int columns() const;

 private:
  void Put(int index, const std::vector<PlotPoint>& points, double now, double scale, double offset,
           double& low, double& high);
  void Finish(double since, double now, double low, double high);

  std::vector<QLineSeries*> series_;
  QValueAxis* x_;
  QValueAxis* y_;
};

// Allan deviation against the averaging time, both axes logarithmic.
class AllanPlot : public QChartView {
 public:
  AllanPlot(const QStringList& names, const QList<QColor>& colors, QWidget* parent = nullptr);
  // Points (tau in s, deviation in ppm) of each series. While no series has a point yet and
  // `readings_needed` is above 0, the plot says how many more readings its first point needs.
  void Show(const std::vector<std::vector<PlotPoint>>& series, long readings_needed = 0);
  // The note shown in place of the points; empty when there is none.
  QString note() const;

 private:
  void PlaceNote();

  std::vector<QLineSeries*> series_;
  QGraphicsSimpleTextItem* note_;
  QLogValueAxis* x_;
  QLogValueAxis* y_;
};

}  // namespace meters::gui
