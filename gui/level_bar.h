// The level of one input in a details window: a bar from -60 to 0 dBFS with the level and the
// headroom written on it, red while the input clips.
#pragma once

#include <QWidget>

namespace meters::gui {

class LevelBar : public QWidget {
 public:
  explicit LevelBar(QWidget* parent = nullptr);
  void SetLevel(double dbfs, bool clipped);
  QSize sizeHint() const override { return {220, 20}; }
  QString text() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double dbfs_ = -120;
  bool clipped_ = false;
  bool known_ = false;
};

}  // namespace meters::gui
