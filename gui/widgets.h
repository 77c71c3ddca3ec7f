// Small widgets that both main windows are made of, in the classic look that their fixed
// layouts were drawn for: panels with a raised inner and a lowered outer bevel, flat speed
// buttons, labels that size to their text, filled shapes, and the colours written 0x00BBGGRR.
#pragma once

#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QToolButton>
#include <cstdint>
#include <functional>

namespace meters::gui {

// Colours that both layouts use, 0x00BBGGRR.
inline constexpr std::uint32_t kNavy = 0x800000;
inline constexpr std::uint32_t kMaroon = 0x000080;
inline constexpr std::uint32_t kGray = 0x808080;

// 0x00BBGGRR, as the layouts give colours.
QColor FromBgr(std::uint32_t bgr);

// Gives a control its layout name and its hint, shown as a tooltip.
template <typename T>
T* Named(T* widget, const char* name, const QString& hint = {}) {
  widget->setObjectName(QString::fromLatin1(name));
  widget->setToolTip(hint);
  return widget;
}
template <typename T>
T* Named(T* widget, const char* name, const char* hint) {
  return Named(widget, name, QString::fromUtf8(hint));
}
// The face colour of panels and buttons.
QColor FaceColor();

// Places `widget` at left, top, width and height within its parent.
void Place(QWidget* widget, int left, int top, int width, int height);

// A panel; with `bevels` a lowered outer and a raised inner bevel, one pixel each.
class BevelPanel : public QFrame {
 public:
  BevelPanel(QWidget* parent, bool bevels = true);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool bevels_;
};

// A label that sizes itself to its text, like the layouts' auto-sized labels; its colour while
// enabled, grey while disabled.
class AutoLabel : public QLabel {
 public:
  AutoLabel(QWidget* parent, int left, int top, const QFont& font, std::uint32_t color);
  void SetText(const QString& text);
  void SetColor(std::uint32_t color);
  // White background behind the text.
  void SetOpaque(bool opaque);
  std::uint32_t color() const { return color_; }

 private:
  std::uint32_t color_;
};

// A flat button that raises its face only under the mouse.
class SpeedButton : public QToolButton {
 public:
  SpeedButton(QWidget* parent, int left, int top, int width, int height);
  void SetCaption(const QString& caption, const QFont& font, std::uint32_t color);
};

// A filled rectangle with an outline; optionally reacting to a press of any mouse button.
class ShapeWidget : public QWidget {
 public:
  ShapeWidget(QWidget* parent, std::uint32_t fill, std::uint32_t outline);
  void SetFill(std::uint32_t fill);
  std::uint32_t fill() const { return fill_; }
  std::function<void()> on_press;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::uint32_t fill_;
  std::uint32_t outline_;
};

// A horizontal up-down: two arrow buttons that step a position within a range, without
// wrapping; `on_click` runs with the new position after each step.
class UpDown : public QWidget {
 public:
  UpDown(QWidget* parent, int minimum, int maximum, int position);
  void SetPosition(int position);
  int position() const { return position_; }
  std::function<void(int)> on_click;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Step(int delta);

  QToolButton* left_;
  QToolButton* right_;
  int minimum_;
  int maximum_;
  int position_;
};

// A picture drawn from an SVG resource at its own size, centred in the control; crisp at any
// scale of the screen.
class SvgPicture : public QWidget {
 public:
  SvgPicture(QWidget* parent, const QString& resource);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString resource_;
};

// A picture of an SVG resource at `size` device-independent pixels, for a window icon or a
// button; `size` pixels per unit of the device pixel ratio.
QPixmap SvgPixmap(const QString& resource, QSize size, qreal ratio = 2.0);
// An icon with the picture in every size; `disabled`, when given, for the disabled state.
QIcon SvgIcon(const QString& resource, const QString& disabled = {});

// Makes the pictures shared by both programs available.
void InitSharedArt();

// Sets a window's client size once and forbids resizing it.
void FixClientSize(QWidget* window, int width, int height);

}  // namespace meters::gui
