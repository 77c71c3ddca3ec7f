// The fixture of the frequency meter's window tests: a window on a scripted recording device in a
// test folder of its own, with the settings and a help page that a start reads, and the errors
// and messages its boxes would have shown; and a block of two tones.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QScreen>
#include <QSettings>
#include <QSlider>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <optional>
#include <random>
#include <string>

#include "common/audio/audio_device.h"
#include "common/audio/scripted_input.h"
#include "gui/plots.h"
#include "gui/sound_card_choice.h"
#include "gui/widgets.h"
#include "hertzo/gui/details_window.h"
#include "hertzo/gui/main_window.h"
#include "tests/support/fake_output.h"
#include "tests/support/files.h"
#include "tests/support/sanitizer.h"
#include "tests/support/wav_writer.h"
#include "tests/support/window_boxes.h"
#include "tests/support/window_controls.h"
#include "tests/support/window_menu.h"

namespace hertzo::gui {

namespace fs = std::filesystem;
using meters::testing::ReadFile;
using meters::testing::WriteFile;

inline constexpr const char* kSettings =
    "48000\r\n10\r\n 1.00000000000000E+0003\r\n 1.00000000000000E+0000\r\n8\r\n";

// A block of sines: `left` Hz and `right` Hz at the rate, amplitude 10000.
inline std::vector<meters::StereoFrame> Tones(double left, double right, int rate) {
  std::vector<meters::StereoFrame> block(12000);
  for (std::size_t i = 0; i < block.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    block[i].left = static_cast<std::int16_t>(10000 * std::sin(2 * std::numbers::pi * left * t));
    block[i].right = static_cast<std::int16_t>(10000 * std::sin(2 * std::numbers::pi * right * t));
  }
  return block;
}

class HertzoWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The per-user choices go to this test's folder, never to the user's own nor to another
    // test's running beside it.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(dir_.path().string()));
    WriteFile("hz.dat", kSettings);
    fs::create_directory("help");
    WriteFile("help/hz.htm", "<html><head><title>Помощь hz</title></head><body>1</body></html>");
  }
  void TearDown() override {
    help_.reset();
    form_.reset();
  }
  // A window on a scripted recording device, or on `devices` when given.
  TForm1& Make(
      meters::AudioDevices devices = {},
      meters::gui::Launcher launcher = [](const QString&, const QStringList&, QObject*,
                                          std::function<void(const meters::gui::MixerFailure&)>) {
      }) {
    if (!devices.input) {
      auto input = std::make_unique<meters::ScriptedInputDevice>();
      input_ = input.get();
      devices = {std::move(input), std::make_unique<meters::testing::RecordingOutput>()};
    }
    form_ = std::make_unique<TForm1>(std::move(devices), boxes_.boxes(), std::move(launcher));
    form_->Create();
    help_ = std::make_unique<TForm2>();
    form_->set_help(help_.get());
    form_->ShowAndPlace();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    return *form_;
  }
  template <typename T = QWidget>
  T* Child(const char* name) {
    return meters::testing::ChildOf<T>(*form_, name);
  }
  QString Text(const char* name) { return Child<QLabel>(name)->text(); }
  QColor Indicator() {
    return meters::gui::FromBgr(Child<meters::gui::ShapeWidget>("Shape1")->fill());
  }
  void Record(double left, double right, int rate = 48000) {
    ASSERT_TRUE(input_->Record(Tones(left, right, rate)));
    QCoreApplication::processEvents();
  }
  // The operator opens the rate list and picks `text` from it.
  void ChooseFromList(const QString& text) {
    auto* combo = Child<QComboBox>("ComboBox1");
    combo->showPopup();
    combo->view()->setCurrentIndex(combo->model()->index(combo->findText(text), 0));
    QTest::keyClick(combo->view(), Qt::Key_Return);
  }

  meters::testing::WorkDir dir_{"hertzo_window"};
  meters::testing::BoxRecorder boxes_;
  meters::ScriptedInputDevice* input_ = nullptr;
  std::unique_ptr<TForm1> form_;
  std::unique_ptr<TForm2> help_;
};

}  // namespace hertzo::gui
