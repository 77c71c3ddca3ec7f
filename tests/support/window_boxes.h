// Boxes for window tests: what a window would show in its message, error and question boxes is
// recorded instead of waiting for a person, each question answered with `answer`; `while_open`
// runs while a message or question box would be open, as the nested loop of a real modal box
// would run posted tasks and timers.
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "gui/error_guard.h"

namespace meters::testing {

struct RecordedBox {
  QString caption;
  QString text;
  QString detail = {};  // the paragraph under the text, if any
};

class BoxRecorder {
 public:
  std::vector<RecordedBox> messages;
  std::vector<RecordedBox> errors;
  std::vector<RecordedBox> questions;
  bool answer = true;  // OK to every question
  std::function<void()> while_open;

  gui::Boxes boxes() {
    gui::Boxes b;
    b.message = [this](QWidget*, const QString& caption, const QString& text) {
      messages.push_back({caption, text});
      if (while_open) while_open();
    };
    b.detailed = [this](QWidget*, const QString& caption, const QString& text,
                        const QString& detail) {
      messages.push_back({caption, text, detail});
      if (while_open) while_open();
    };
    b.error = [this](QWidget*, const QString& caption, const QString& text) {
      errors.push_back({caption, text});
    };
    b.question = [this](QWidget*, const QString& caption, const QString& text) {
      questions.push_back({caption, text});
      if (while_open) while_open();
      return answer;
    };
    return b;
  }
};

}  // namespace meters::testing
