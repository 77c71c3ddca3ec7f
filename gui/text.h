// The one place where the windows' two encodings meet: texts that the operator types into
// edits and lists, and that the data files hold, are code page 1251 ShortTexts in the cores;
// captions, hints, labels and errors are UTF-8. Widgets hold QStrings.
#pragma once

#include <QString>
#include <string>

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

}  // namespace meters::gui
