#include "gui/plot_legend.h"

#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>

namespace meters::gui {

int PlotLegend::Add(const QString& name, const QColor& color, Mark mark, int pen) {
  entries_.push_back({name, color, mark, pen, false});
  return static_cast<int>(entries_.size()) - 1;
}

bool PlotLegend::Show(int entry, bool shown) {
  Entry& e = entries_[static_cast<std::size_t>(entry)];
  if (e.shown == shown) return false;
  e.shown = shown;
  Arrange(band_);
  return true;
}

double PlotLegend::Height(double width) const {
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

void PlotLegend::Arrange(const QRectF& band) {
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

double PlotLegend::widest() const {
  double out = 0;
  for (const Entry& e : entries_) out = std::max(out, Width(e));
  return out;
}

QStringList PlotLegend::names() const {
  QStringList out;
  for (const Entry& e : entries_) {
    if (e.shown) out << e.name;
  }
  return out;
}

void PlotLegend::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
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

double PlotLegend::Width(const Entry& e) const {
  return kSample + kGap + std::ceil(metrics_.horizontalAdvance(e.name));
}

}  // namespace meters::gui
