// The one place where the windows show an error: every handler and every posted task runs
// through ErrorGuard::Run, which catches meters::AppError and shows it in the modal error box
// (caption: the application title; text: the error's text with the full-stop rule, led by
// the file it names) and ends that handler. Any other exception is a programming fault: it is
// reported on standard error and in the box, and never escapes into Qt's loop.
//
// The boxes are injectable so that tests can see what a window would show without a person to
// close them.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace meters::gui {

struct Boxes {
  // A modal message box with one OK button: (parent, caption, text). It returns when closed;
  // Qt's loop goes on dispatching posted tasks and timers meanwhile.
  std::function<void(QWidget*, const QString&, const QString&)> message;
  // The error box, with an error icon: (parent, caption, text).
  std::function<void(QWidget*, const QString&, const QString&)> error;
  // A message box that adds a paragraph under its text: (parent, caption, text, detail).
  // Without it, `message` shows the detail after the text, a blank line between.
  std::function<void(QWidget*, const QString&, const QString&, const QString&)> detailed;
  // A modal question with OK and Cancel: (parent, caption, text); true for OK. Without it the
  // question is shown as a message and taken as answered OK.
  std::function<bool(QWidget*, const QString&, const QString&)> question;

  // The real boxes (QMessageBox).
  static Boxes Modal();
};

class ErrorGuard {
 public:
  ErrorGuard(QString title, Boxes boxes) : title_(std::move(title)), boxes_(std::move(boxes)) {}

  // Runs `handler`; returns whether it completed. The box's parent is `parent_`.
  bool Run(const std::function<void()>& handler) const;
  // Shows a message box with the application title; a `detail` goes under the text.
  void Message(const QString& text, const QString& detail = {}) const;
  // Asks the operator in a box with OK and Cancel, with the application title; true for OK.
  bool Ask(const QString& text) const;
  void set_parent(QWidget* parent) { parent_ = parent; }
  const QString& title() const { return title_; }
  Boxes& boxes() { return boxes_; }

 private:
  QString title_;
  Boxes boxes_;
  QWidget* parent_ = nullptr;
};

}  // namespace meters::gui
