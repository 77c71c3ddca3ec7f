// What both programs check and set before they open a window.
#pragma once

#include <QString>

#include "common/error.h"
#include "gui/error_guard.h"

class QCoreApplication;

namespace meters::gui {

// Loads Qt's own Russian texts (the buttons of its dialogs and message boxes) into `app` and
// makes Russian the default locale (the file dialogs' dates), whatever the user's locale: the
// instruments speak Russian. The C library's numbers go back to the C locale that the
// application took from the user, so that every number written keeps its decimal point. Called
// once, right after the application is made. Qt's translations come with the system's Qt (the
// package qt6-translations-l10n); returns whether they were found.
bool LoadQtRussian(QCoreApplication& app);

// Whether a window system can be reached: an X or Wayland display, or a Qt platform chosen
// explicitly (such as "offscreen").
bool HaveDisplay();

// Shows an error that stopped the start before any window opened in the error box, captioned
// `title`, as the windows show their errors, when a display can be reached; the application
// the box needs is made for it when there is none yet. `boxes` are replaceable for tests.
void ShowStartError(int& argc, char** argv, const QString& title, const AppError& error,
                    const Boxes& boxes = Boxes::Modal());

}  // namespace meters::gui
