// The windows' texts of measured quantities: the common formatter in the windows' form (the
// true minus sign, "—" for a value that is not finite), as QStrings for the labels.
#pragma once

#include <QString>
#include <QStringList>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "common/quantity.h"

namespace meters::gui {

// The text of an SI unit ("Ом").
inline QString UnitLabel(Unit unit) {
  return QString::fromUtf8(meters::UnitText(unit));
}

// A value in its unit with a decimal prefix ("4.70123 ± 0.00012 кОм"), as many decimals as
// two significant digits of the uncertainty need (four without one), or as `most_significant`
// digits of the value allow, for a field of a fixed width; "—" when not finite.
inline QString WithUncertainty(double value, double sd, const QString& unit,
                               std::optional<int> most_significant = std::nullopt) {
  return QString::fromStdString(
      FormatQuantity({value, sd, unit.toStdString()}, {.most_significant = most_significant,
                                                       .plus_minus = " ± ",
                                                       .no_number = "—",
                                                       .window = true}));
}

// A value with a decimal prefix and `digits` significant digits ("12.3 мкОм").
inline QString WithPrefix(double value, const QString& unit, int digits = 4) {
  return QString::fromStdString(FormatQuantity(
      {value, 0, unit.toStdString()}, {.significant = digits, .no_number = "—", .window = true}));
}

// Values of one quantity shown on one line, as WithPrefix writes them but all in the prefix of
// the largest ("0.99999 кОм", "1.0000 кОм").
inline QStringList WithSharedPrefix(std::initializer_list<double> values, const QString& unit,
                                    int digits = 4) {
  const std::string unit_text = unit.toStdString();
  std::vector<Quantity> quantities;
  for (double value : values) quantities.push_back({value, 0, unit_text});
  QStringList texts;
  for (const std::string& text :
       FormatQuantities(quantities, {.significant = digits, .no_number = "—", .window = true})) {
    texts << QString::fromStdString(text);
  }
  return texts;
}

}  // namespace meters::gui
