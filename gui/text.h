// The one place where the windows' two encodings meet: texts that the operator types into
// edits and lists, and that the data files hold, are code page 1251 ShortTexts in the cores;
// captions, hints, labels and errors are UTF-8. Widgets hold QStrings.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "common/plural.h"
#include "common/short_text.h"

namespace meters::gui {

inline QString FromShortText(const ShortText& text) {
  return QString::fromStdString(Cp1251ToUtf8(text.str()));
}
inline ShortText ToShortText(const QString& text) {
  return ShortText(Utf8ToCp1251(text.toStdString()));
}
inline QString FromUtf8(const std::string& text) {
  return QString::fromStdString(text);
}

// The noun after the count `n` in the form the count takes ("точка", "точки", "точек"), and its
// genitive after "из n" or "после n" ("точки", "точек"): common/plural.h as QStrings.
inline QString Plural(long long n, std::string_view one, std::string_view few,
                      std::string_view many) {
  const std::string_view form = RussianPlural(n, one, few, many);
  return QString::fromUtf8(form.data(), static_cast<qsizetype>(form.size()));
}
inline QString Genitive(long long n, std::string_view one, std::string_view many) {
  const std::string_view form = RussianGenitive(n, one, many);
  return QString::fromUtf8(form.data(), static_cast<qsizetype>(form.size()));
}

}  // namespace meters::gui
