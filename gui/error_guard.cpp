/*
 * Turns exceptions, notices and questions into boxes through a set of replaceable functions. Run,
 * Message and Ask pass the same parent and title to whichever function they pick. Message and Ask
 * fall back to `message` when an optional function is empty, so `message` and `error` must be set:
 * calling an empty std::function throws.
 */
#include "gui/error_guard.h"

#include <QMessageBox>
#include <QWidget>
#include <cstdio>
#include <exception>

#include "common/error.h"

namespace meters::gui {

Boxes Boxes::Modal() {
  Boxes boxes;
  boxes.message = [](QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
    box.exec();
  };
  boxes.detailed = [](QWidget* parent, const QString& caption, const QString& text,
                      const QString& detail) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
    box.setInformativeText(detail);
    box.exec();
  };
  boxes.error = [](QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
    box.exec();
  };
  boxes.question = [](QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Ok | QMessageBox::Cancel,
                    parent);
    box.setDefaultButton(QMessageBox::Ok);
    // Escape or closing the box counts as Cancel, so only OK gives true.
    return box.exec() == QMessageBox::Ok;
  };
  return boxes;
}

// False means the handler stopped at its throw; what it had done by then stays done. The box is
// opened inside the catch clause, so with modal boxes Run returns only once it is closed.
bool ErrorGuard::Run(const std::function<void()>& handler) const {
  try {
    handler();
    return true;
  } catch (const AppError& e) {
    boxes_.error(parent_, title_, QString::fromStdString(WindowErrorText(e)));
  } catch (const std::exception& e) {
    // Written before the box opens, so the line is out while the box still waits.
    std::fprintf(stderr, "%s: internal error: %s\n", title_.toLocal8Bit().constData(),
                 EscapeForTerminal(e.what()).c_str());
    boxes_.error(parent_, title_, QString::fromStdString(ErrorBoxText(e.what())));
  }
  return false;
}

void ErrorGuard::Message(const QString& text, const QString& detail) const {
  if (detail.isEmpty()) {
    boxes_.message(parent_, title_, text);
  } else if (boxes_.detailed) {
    boxes_.detailed(parent_, title_, text, detail);
  } else {
    boxes_.message(parent_, title_, text + QStringLiteral("\n\n") + detail);
  }
}

bool ErrorGuard::Ask(const QString& text) const {
  if (boxes_.question) return boxes_.question(parent_, title_, text);
  boxes_.message(parent_, title_, text);
  return true;
}

}  // namespace meters::gui
