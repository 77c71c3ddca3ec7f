#include "gui/window_setup.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <clocale>
#include <cstdlib>
#include <initializer_list>
#include <optional>

namespace meters::gui {

bool HaveDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as missing.
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

bool LoadQtRussian(QCoreApplication& app) {
  // Dates and Qt's own number fields follow the default locale; the numbers the windows write
  // themselves keep their decimal point, since they never go through a locale.
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  // The application took the user's locale for the C library too: under ru_RU.UTF-8 printf
  // would write "1,5" into the data files and the texts. Numbers stay in the C locale.
  std::setlocale(LC_NUMERIC, "C");
  auto* translator = new QTranslator(&app);
  if (!translator->load(QStringLiteral("qtbase_ru"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

void ShowStartError(int& argc, char** argv, const QString& title, const AppError& error,
                    const Boxes& boxes) {
  if (!HaveDisplay()) return;  // the line on standard error is all there can be
  // Declared outside the condition so that a temporary application outlives the error box; an
  // existing one is used as it is.
  std::optional<QApplication> app;
  if (QCoreApplication::instance() == nullptr) {
    app.emplace(argc, argv);
    LoadQtRussian(*app);
  }
  ErrorGuard(title, boxes).Run([&] { throw error; });
}

}  // namespace meters::gui
