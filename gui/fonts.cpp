/*
 * Maps the layouts' classic fonts to two Liberation families. One helper builds them all, so size,
 * weight and hinting are set in one place.
 */
#include "gui/fonts.h"

namespace meters::gui {
namespace {

QFont Family(const QString& family, int pixels, bool bold) {
  QFont font(family);
  font.setPixelSize(pixels);
  font.setBold(bold);
  // Steers Qt's choice of substitute when the family is not installed.
  font.setStyleHint(QFont::SansSerif);
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

}  // namespace

QFont ArialFont(int pixels, bool bold) {
  return Family(QStringLiteral("Liberation Sans"), pixels, bold);
}

QFont SansSerif8(bool bold) {
  return Family(QStringLiteral("Liberation Sans"), 11, bold);
}

QFont SmallFonts(int pixels) {
  return Family(QStringLiteral("Liberation Sans Narrow"), pixels, false);
}

QFont SmallFontsDigits(int pixels) {
  return Family(QStringLiteral("Liberation Sans"), pixels, false);
}

}  // namespace meters::gui
