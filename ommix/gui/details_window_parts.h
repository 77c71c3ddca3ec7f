// The helpers the details window's files share: a reading's label, an angle, and a number the
// operator typed.
#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>
#include <optional>

namespace ommix::gui {

// A reading's label. Its width is reserved for `widest` (when given) and never follows its
// text, so that the window keeps its size from block to block whatever the digits.
QLabel* ValueLabel(QWidget* parent, const QString& widest = {});

// An angle in degrees, three decimals, with a true minus sign.
QString Degrees(double value);

// A number the operator typed, with a decimal point or comma; empty when it is none.
std::optional<double> ParseNumber(QString text);

}  // namespace ommix::gui
