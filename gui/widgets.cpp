/*
 * Draws and drives the small controls that the windows are built from, with colours given as
 * 0x00BBGGRR and turned into Qt colours by FromBgr. Painted controls keep their own state and draw
 * it afresh in paintEvent, while labels and buttons put their colours into the palette and let Qt
 * draw. User input leaves through the optional callbacks on_press and on_click, which run directly
 * inside the event handler. Pictures come from SVG resources, so InitSharedArt has to run before
 * any of the shared ones is loaded.
 */
#include "gui/widgets.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>

namespace meters::gui {

// Red is in the lowest byte, the reverse of the usual RRGGBB: 0x800000 gives red 0, green 0, blue
// 128, which is navy. The top byte is ignored.
QColor FromBgr(std::uint32_t bgr) {
  return QColor(static_cast<int>(bgr & 0xff), static_cast<int>((bgr >> 8) & 0xff),
                static_cast<int>((bgr >> 16) & 0xff));
}

QColor FaceColor() {
  return QColor(0xf0, 0xf0, 0xf0);
}

void Place(QWidget* widget, int left, int top, int width, int height) {
  widget->setGeometry(left, top, width, height);
}

BevelPanel::BevelPanel(QWidget* parent, bool bevels) : QFrame(parent), bevels_(bevels) {
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, FaceColor());
  setPalette(palette);
  setAutoFillBackground(true);
}

// The base class paints first, so the bevels lie on top of it. Lines drawn later win the shared
// corner pixels: the top right and bottom left corners are light in the outer bevel and shadowed
// in the inner one.
void BevelPanel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  if (!bevels_) return;
  QPainter painter(this);
  const QColor shadow(0xa0, 0xa0, 0xa0);
  const QColor light(0xff, 0xff, 0xff);
  const int w = width() - 1;
  const int h = height() - 1;
  // Outer bevel, lowered: shadow at the top and left, light at the bottom and right.
  painter.setPen(shadow);
  painter.drawLine(0, 0, w, 0);
  painter.drawLine(0, 0, 0, h);
  painter.setPen(light);
  painter.drawLine(0, h, w, h);
  painter.drawLine(w, 0, w, h);
  // Inner bevel, raised.
  painter.setPen(light);
  painter.drawLine(1, 1, w - 1, 1);
  painter.drawLine(1, 1, 1, h - 1);
  painter.setPen(shadow);
  painter.drawLine(1, h - 1, w - 1, h - 1);
  painter.drawLine(w - 1, 1, w - 1, h - 1);
}

AutoLabel::AutoLabel(QWidget* parent, int left, int top, const QFont& font, std::uint32_t color)
    : QLabel(parent), color_(color) {
  setFont(font);
  move(left, top);
  setContentsMargins(0, 0, 0, 0);
  setMargin(0);
  setTextFormat(Qt::PlainText);
  SetColor(color);
}

// An unchanged text returns early, so a caller may set it on every update without a new layout or
// repaint. The label keeps its top left corner and grows to the right and down.
void AutoLabel::SetText(const QString& value) {
  if (value == text()) return;
  setText(value);
  adjustSize();
}

void AutoLabel::SetColor(std::uint32_t value) {
  color_ = value;
  QPalette palette = this->palette();
  // Active and Inactive are both set, so the label keeps its colour when its window loses the
  // focus.
  palette.setColor(QPalette::Active, QPalette::WindowText, FromBgr(value));
  palette.setColor(QPalette::Inactive, QPalette::WindowText, FromBgr(value));
  // A disabled label is greyed, whatever its own colour.
  palette.setColor(QPalette::Disabled, QPalette::WindowText, FromBgr(kGray));
  setPalette(palette);
}

void AutoLabel::SetOpaque(bool opaque) {
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);
  setAutoFillBackground(opaque);
}

SpeedButton::SpeedButton(QWidget* parent, int left, int top, int width, int height)
    : QToolButton(parent) {
  setAutoRaise(true);
  setFocusPolicy(Qt::NoFocus);  // speed buttons never take the keyboard focus
  Place(this, left, top, width, height);
  setIconSize(QSize(16, 16));
}

void SpeedButton::SetCaption(const QString& caption, const QFont& font, std::uint32_t color) {
  setText(caption);
  setFont(font);
  QPalette palette = this->palette();
  // Without a colour group this sets the colour for all groups, so a disabled button's caption
  // keeps it too.
  palette.setColor(QPalette::ButtonText, FromBgr(color));
  setPalette(palette);
}

ShapeWidget::ShapeWidget(QWidget* parent, std::uint32_t fill, std::uint32_t outline)
    : QWidget(parent), fill_(fill), outline_(outline) {}

void ShapeWidget::SetFill(std::uint32_t fill) {
  if (fill == fill_) return;
  fill_ = fill;
  update();
}

void ShapeWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(FromBgr(outline_));
  painter.setBrush(FromBgr(fill_));
  // A one-pixel pen draws a rectangle one pixel larger than its given size, hence the minus one:
  // at width 20 the outline runs from column 0 to 19.
  painter.drawRect(0, 0, width() - 1, height() - 1);
}

void ShapeWidget::mousePressEvent(QMouseEvent* event) {
  // Accepting the press keeps it from going on to the parent widget.
  event->accept();
  if (on_press) on_press();
}

UpDown::UpDown(QWidget* parent, int minimum, int maximum, int position)
    : QWidget(parent), minimum_(minimum), maximum_(maximum), position_(position) {
  setFocusPolicy(Qt::TabFocus);
  auto make = [this](Qt::ArrowType arrow, int delta) {
    auto* button = new QToolButton(this);
    button->setArrowType(arrow);
    button->setFocusPolicy(Qt::NoFocus);
    // A held arrow button repeats its clicks, and each one makes a step.
    button->setAutoRepeat(true);
    connect(button, &QToolButton::clicked, this, [this, delta] { Step(delta); });
    return button;
  };
  left_ = make(Qt::LeftArrow, -1);
  right_ = make(Qt::RightArrow, +1);
}

void UpDown::resizeEvent(QResizeEvent*) {
  const int half = width() / 2;
  left_->setGeometry(0, 0, half, height());
  // The right button takes the odd pixel: width 33 gives 16 and 17.
  right_->setGeometry(half, 0, width() - half, height());
}

void UpDown::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Down) {
    Step(-1);
  } else if (event->key() == Qt::Key_Right || event->key() == Qt::Key_Up) {
    Step(+1);
  } else {
    QWidget::keyPressEvent(event);
  }
}

// Clamps to the range and does not run on_click, so the program can set the position without
// hearing its own change back.
void UpDown::SetPosition(int position) {
  position_ = std::clamp(position, minimum_, maximum_);
}

void UpDown::Step(int delta) {
  const int next = std::clamp(position_ + delta, minimum_, maximum_);
  // At an end of the range nothing changes and on_click stays silent: with a maximum of 10, a step
  // up from 10 is clamped back to 10.
  if (next == position_) return;
  position_ = next;
  if (on_click) on_click(position_);
}

SvgPicture::SvgPicture(QWidget* parent, const QString& resource)
    : QWidget(parent), resource_(resource) {}

void SvgPicture::paintEvent(QPaintEvent*) {
  QSvgRenderer renderer(resource_);
  const QSize size = renderer.defaultSize();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Half the spare space goes on each side: a picture 40 wide in a control 100 wide starts at 30.
  // A larger picture overhangs equally and is clipped.
  renderer.render(&painter, QRectF((width() - size.width()) / 2.0, (height() - size.height()) / 2.0,
                                   size.width(), size.height()));
}

QPixmap SvgPixmap(const QString& resource, QSize size, qreal ratio) {
  // The pixmap holds physical pixels: 16 by 16 at ratio 2 is 32 by 32, which still measures 16 by
  // 16 once the ratio is set.
  QPixmap pixmap(size * ratio);
  pixmap.fill(Qt::transparent);
  QSvgRenderer renderer(resource);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter);
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

QIcon SvgIcon(const QString& resource, const QString& disabled) {
  QIcon icon;
  for (const int side : {16, 32, 48, 64}) {
    icon.addPixmap(SvgPixmap(resource, QSize(side, side), 1.0), QIcon::Normal);
    if (!disabled.isEmpty()) {
      icon.addPixmap(SvgPixmap(disabled, QSize(side, side), 1.0), QIcon::Disabled);
    }
  }
  return icon;
}

void FixClientSize(QWidget* window, int width, int height) {
  window->setFixedSize(width, height);
}

}  // namespace meters::gui

// Resources of a static library are registered by name, outside any namespace.
static void InitGuiArtResource() {
  Q_INIT_RESOURCE(gui_art);
}

namespace meters::gui {
void InitSharedArt() {
  InitGuiArtResource();
}
}  // namespace meters::gui
