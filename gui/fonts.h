// The fonts of the windows. The windows were laid out for a few classic desktop fonts; these
// map them to free fonts that the set-up installs: "Arial" to the metric-compatible Liberation
// Sans, "MS Sans Serif" and "Small Fonts" to a free sans at the stated size (numbers in "Small
// Fonts" to a wider face than its texts, so that every digit stays legible). Sizes are in
// pixels where the layout gives pixels, so the text fits its fixed positions at any screen
// resolution.
#pragma once

#include <QFont>

namespace meters::gui {

// "Arial" of `pixels`-high characters (bold when asked).
QFont ArialFont(int pixels, bool bold);
// "MS Sans Serif" of 8 points, the windows' default font (11 pixels at 96 dpi).
QFont SansSerif8(bool bold = false);
// "Small Fonts" of `pixels`-high characters, for texts: a narrow face, so that the texts fit
// the places the layouts give them.
QFont SmallFonts(int pixels);
// "Small Fonts" of `pixels`-high characters, for numbers: at 9 pixels the narrow face draws its
// digits 4 pixels wide, and 5 then reads as 6 ("256" as "266"); this face gives them 5.
QFont SmallFontsDigits(int pixels);

}  // namespace meters::gui
