#include "gui/level_bar.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "common/quantity.h"

namespace meters::gui {
namespace {

constexpr double kBarFloor = -60;  // dBFS at the bar's left end

// A level in decibels to a tenth, in the windows' form.
QString Decibels(double value, const char* unit) {
  return QString::fromStdString(
      FormatQuantity({value, 0, unit}, {.prefix = false, .decimals = 1, .window = true}));
}

}  // namespace

LevelBar::LevelBar(QWidget* parent) : QWidget(parent) {
  setMinimumSize(160, 18);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LevelBar::SetLevel(double dbfs, bool clipped) {
  const bool known = std::isfinite(dbfs);
  if (known == known_ && clipped == clipped_ && (!known || std::fabs(dbfs - dbfs_) < 0.05)) return;
  dbfs_ = dbfs;
  clipped_ = clipped;
  known_ = known;
  update();
}

QString LevelBar::text() const {
  if (!known_) return QStringLiteral("нет сигнала");
  if (clipped_) return Decibels(dbfs_, "dBFS") + QStringLiteral(" — перегрузка");
  return Decibels(dbfs_, "dBFS") + QStringLiteral(", запас ") + Decibels(-dbfs_, "дБ");
}

void LevelBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect frame = rect().adjusted(0, 0, -1, -1);
  painter.fillRect(frame, palette().color(QPalette::Base));
  if (known_) {
    const double share = std::clamp((dbfs_ - kBarFloor) / -kBarFloor, 0.0, 1.0);
    QRect bar = frame.adjusted(1, 1, 0, 0);
    bar.setWidth(static_cast<int>(std::lround(share * (frame.width() - 1))));
    painter.fillRect(bar, clipped_ ? QColor(0xE0, 0x20, 0x20) : QColor(0x40, 0xA0, 0xA0));
  }
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(frame);
  painter.setPen(palette().color(QPalette::Text));
  painter.drawText(frame.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace meters::gui
