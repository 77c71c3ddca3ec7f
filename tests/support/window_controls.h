// A table check of a window's controls for the window tests: for each control, by its object
// name, the parent, the place, the caption or text, the hint, the font and the colour.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QWidget>
#include <span>

namespace meters::testing {

struct ControlRow {
  const char* name;
  const char* parent;
  QRect geometry;    // an empty size: the label sizes itself to its text, only the place counts
  const char* text;  // nullptr: not checked
  const char* hint;
  int pixels;  // 0: the font is not checked
  bool bold;
  QColor color;  // as the enabled control draws it; invalid: not checked
};

inline void ExpectControls(const QWidget& window, std::span<const ControlRow> rows) {
  for (const ControlRow& row : rows) {
    SCOPED_TRACE(row.name);
    auto* widget = window.findChild<QWidget*>(QString::fromLatin1(row.name));
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parentWidget()->objectName(), QString::fromLatin1(row.parent));
    if (row.geometry.width() == 0) {
      EXPECT_EQ(widget->pos(), row.geometry.topLeft());
    } else {
      EXPECT_EQ(widget->geometry(), row.geometry);
    }
    EXPECT_EQ(widget->toolTip(), QString::fromUtf8(row.hint));
    QString text;
    QColor color;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      text = label->text();
      color = label->palette().color(QPalette::Active, QPalette::WindowText);
    } else if (auto* button = qobject_cast<QToolButton*>(widget)) {
      text = button->text();
      color = button->palette().color(QPalette::Active, QPalette::ButtonText);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      text = edit->text();
      color = edit->palette().color(QPalette::Active, QPalette::Text);
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      text = combo->currentText();
      color = combo->palette().color(QPalette::Active, QPalette::Text);
    }
    if (row.text != nullptr) {
      EXPECT_EQ(text, QString::fromUtf8(row.text));
    }
    if (row.pixels != 0) {
      EXPECT_EQ(widget->font().pixelSize(), row.pixels);
      EXPECT_EQ(widget->font().bold(), row.bold);
    }
    if (row.color.isValid()) {
      EXPECT_EQ(color, row.color);
    }
  }
}

// The control of `window` named `name`, a test failure when there is none.
template <typename T = QWidget>
T* ChildOf(const QWidget& window, const char* name) {
  auto* widget = window.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

}  // namespace meters::testing
