// What the plots share inside gui/: the chart's edge, the axes laid out at round values with
// room for their labels, the lines and the font; each plot's file builds on them.
#pragma once

#include <QChart>
#include <QColor>
#include <QFont>
#include <QLineSeries>
#include <QString>

#include "common/axis_ticks.h"
#include "gui/plots.h"

namespace meters::gui {

// The chart's edge about everything.
inline constexpr double kEdge = 3;

// The round values inside a range kept as it is (the scope's time and full scale, the trend's
// minutes), in the unit of the axis's title.
inline constexpr LinearAxisOptions kKeptRange = {.prefix = false, .widen = false};

// The font at 8 points.
QFont EightPoints(QFont font);

// A line of the chart's, in its colour, one pixel wide.
QLineSeries* AddLine(QChart* chart, const QString& name, const QColor& color,
                     Qt::PenStyle style = Qt::SolidLine);

// The series drawn against the two axes.
void Attach(QAbstractSeries* series, const PlotAxis& x, const PlotAxis& y);

// Columns two pixels wide: the chart works out a hover outline along every line it is given, at
// a cost that grows with its points, and a column's lowest and highest in two pixels look no
// different from one.
int PlotColumns(const QChart& chart);

// An axis whose labels stand on their values, in 8 points.
PlotAxis NewAxis(QChart* chart, Qt::Alignment side, const QString& title, bool log = false);

// The height of a line of the axis's labels.
double LineHeight(const PlotAxis& axis);

// Sets the axis to the layout's range and labels, only what changes. An axis without data keeps
// its range and loses its labels.
void ShowTicks(PlotAxis& axis, const AxisLayout& layout);

// A linear axis `length` pixels long with as many ticks as leave each label its room: the width
// of the widest and a gap across, two lines of text up.
AxisLayout FitLinear(double low, double high, LinearAxisOptions options, double length,
                     const PlotAxis& axis, bool across);

// A logarithmic axis `length` pixels long, its labels as far apart as a wide one across or a
// line and a half up.
AxisLayout FitLog(double low, double high, LogAxisOptions options, double length,
                  const PlotAxis& axis, bool across);

}  // namespace meters::gui
