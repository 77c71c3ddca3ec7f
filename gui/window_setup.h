// What both programs check and set before they open a window.
#pragma once

class QCoreApplication;

namespace meters::gui {

// Loads Qt's own Russian texts (the buttons of its dialogs and message boxes) into `app`,
// whatever the user's locale: the instruments speak Russian. Qt's translations come with the
// system's Qt (the package qt6-translations-l10n); returns whether they were found.
bool LoadQtRussian(QCoreApplication& app);

// Whether a window system can be reached: an X or Wayland display, or a Qt platform chosen
// explicitly (such as "offscreen").
bool HaveDisplay();

}  // namespace meters::gui
