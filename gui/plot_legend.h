#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QGraphicsItem>
#include <QList>
#include <QRectF>
#include <QStringList>
#include <cmath>
#include <vector>

#include "gui/plot_parts.h"

namespace meters::gui {

// The entries of a plot's legend in a band above its plot area: each a sample of the line or the
// marker and its name, laid out by their widths from the left, a row after another as the band's
// width takes them. The band keeps the rows that every entry would take, so that an entry that
// comes or goes moves nothing else.
class PlotLegend : public QGraphicsItem {
 public:
  enum class Mark { kLine, kDash, kDot, kRing, kSquare };

  explicit PlotLegend(QGraphicsItem* parent)
      : QGraphicsItem(parent), font_(EightPoints(QFont())), metrics_(font_) {}

  int Add(const QString& name, const QColor& color, Mark mark, int pen = 1);
  // Whether the entry is shown; true if that changed.
  bool Show(int entry, bool shown);
  // The band's height at `width` pixels: the rows of every entry, shown or not.
  double Height(double width) const;
  void Arrange(const QRectF& band);
  // The widest entry's width.
  double widest() const;
  QStringList names() const;
  QList<QRectF> rects() const { return QList<QRectF>(at_.begin(), at_.end()); }

  QRectF boundingRect() const override { return band_.adjusted(-1, -1, 1, 1); }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;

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
  double Width(const Entry& e) const;

  QFont font_;
  QFontMetricsF metrics_;
  std::vector<Entry> entries_;
  std::vector<QRectF> at_;  // of the shown entries, in order
  QRectF band_;
};

}  // namespace meters::gui
