// The helpers the details window's files share: a reading's label and an angle.
#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

namespace ommix::gui {

// A reading's label. Its width is reserved for `widest` (when given) and never follows its
// text, so that the window keeps its size from block to block whatever the digits.
QLabel* ValueLabel(QWidget* parent, const QString& widest = {});

// An angle in degrees, three decimals, with a true minus sign.
QString Degrees(double value);

}  // namespace ommix::gui
