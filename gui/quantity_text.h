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

// A value in `unit` (UTF-8, "" for a bare number) in one of the styles below.
inline QString Format(double value, const char* unit, const QuantityStyle& style) {
  return QString::fromStdString(FormatQuantity({value, 0, unit}, style));
}

// `decimals` places and the true minus, no prefix, the unit after `before_unit`: "−6.0 dBFS",
// "−12.500°".
constexpr QuantityStyle FixedStyle(int decimals, const char* before_unit = " ") {
  return {.prefix = false, .decimals = decimals, .before_unit = before_unit, .window = true};
}

// As the toolkit writes a number in a sentence, to `decimals` places or `digits` significant
// digits, the plain minus: "0.99870", "1.235e+04", "1000".
constexpr QuantityStyle PlainFixedStyle(int decimals) {
  return {.prefix = false, .decimals = decimals, .window = true, .hyphen_minus = true};
}
constexpr QuantityStyle PlainDigitsStyle(int digits) {
  return {.prefix = false, .general = digits, .window = true, .hyphen_minus = true};
}

// D or Q: four digits, the true minus and a power of ten written short ("1.007e−5", "9.926e4"),
// so that both fit one field.
constexpr QuantityStyle kShortPowerStyle = {
    .prefix = false, .general = 4, .short_exponent = true, .window = true};

}  // namespace meters::gui
