// The fixture of the R,C,L meter's window tests: a window on a scripted recording device in a
// test folder of its own, with the settings, the ranges, the calibration and a help page that
// a start reads, and the errors and messages its boxes would have shown.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <random>
#include <sstream>
#include <thread>

#include "common/audio/device_errors.h"
#include "common/audio/scripted_input.h"
#include "common/csv_log.h"
#include "common/data_file.h"
#include "common/device_choice.h"
#include "gui/level_bar.h"
#include "gui/mixer.h"
#include "gui/plots.h"
#include "gui/session_end.h"
#include "gui/sound_card_choice.h"
#include "gui/user_settings.h"
#include "gui/widgets.h"
#include "gui/window_setup.h"
#include "ommix/app/command_line.h"
#include "ommix/core/calibration.h"
#include "ommix/core/operations.h"
#include "ommix/gui/details_window.h"
#include "ommix/gui/main_window.h"
#include "ommix/gui/sweep_window.h"
#include "ommix/gui/window_app.h"
#include "tests/ommix/block_helpers.h"
#include "tests/ommix/jig_helpers.h"
#include "tests/support/fake_output.h"
#include "tests/support/files.h"
#include "tests/support/sanitizer.h"
#include "tests/support/wav_writer.h"
#include "tests/support/window_boxes.h"
#include "tests/support/window_controls.h"
#include "tests/support/window_menu.h"

namespace ommix::gui {

namespace fs = std::filesystem;
using meters::testing::ChooseFromMenu;
using meters::testing::ReadFile;
using meters::testing::SeriesPoints;
using meters::testing::WriteFile;

// How long a test waits for an event that a quiet machine brings within a second or two: a
// loaded machine brings it late, and the wait ends at the event.
inline constexpr int kEventWaitMs = 20000;

inline constexpr const char* kSettings =
    " 4.70000000000000E+0001\r\n16384\r\n 0.00000000000000E+0000\r\n"
    " 1.00000000000000E+0000\r\n1\r\n200\r\n1000\r\n";

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The per-user choices go to this test's folder, never to the user's own.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(dir_.path().string()));
    WriteFile("ommix.dat", kSettings);
    WriteFile("rang", "10+\r\n22+\r\n47+\r\n");
    WriteFile("ommix_r.dat", "0.0000\r\n1.0000\r\n0.0100\r\n");
    fs::create_directory("help");
    WriteFile("help/ommix.htm",
              "<html><head><title>Помощь ommix</title></head><body>Справка</body></html>");
  }
  void TearDown() override {
    help_.reset();
    form_.reset();
  }

  // A window on a scripted recording device that records only when told.
  TForm1& Make(meters::gui::Launcher launcher = meters::gui::ProcessLauncher(),
               bool output_exists = true, bool input_opens = true) {
    auto input = std::make_unique<meters::ScriptedInputDevice>();
    input_ = input.get();
    input->open_ok = input_opens;
    input->open_error = meters::DeviceNotFound("", true);
    auto output = std::make_unique<meters::testing::RecordingOutput>();
    output->exists = output_exists;
    output_ = output.get();
    form_ = std::make_unique<TForm1>(meters::AudioDevices{std::move(input), std::move(output)},
                                     boxes_.boxes(), std::move(launcher));
    form_->Create();
    help_ = std::make_unique<TForm3>();
    form_->set_help(help_.get());
    form_->ShowCentred();
    return *form_;
  }
  template <typename T = QWidget>
  T* Child(const char* name) {
    return meters::testing::ChildOf<T>(*form_, name);
  }
  QString Text(const char* name) { return Child<QLabel>(name)->text(); }
  // Records one block and lets the window handle its notification.
  void Record(int pp_left, int pp_right) {
    ASSERT_TRUE(input_->Record(ommix::testing::LevelBlock(pp_left, pp_right)));
    QCoreApplication::processEvents();
  }

  // One block of the jig with `x` in its clamps through `ref` ohm (0: none), at the test
  // frequency the meter now plays, with noise of `noise` counts RMS on each input.
  void RecordJig(const ommix::testing::Component& x, double ref, double noise = 2) {
    using ommix::testing::kAmplitude;
    const double f = form_->program().meter.state.TestFrequency.load();
    const std::complex<double> h = ommix::testing::Divider(x, ref, f);
    std::normal_distribution<double> n(0, noise);
    std::vector<meters::StereoFrame> block(ommix::testing::kBlock);
    for (std::size_t i = 0; i < block.size(); ++i) {
      const double p = 2 * std::numbers::pi * f * static_cast<double>(i) / ommix::testing::kRate;
      block[i] = {static_cast<std::int16_t>(std::lrint(kAmplitude * std::sin(p) + n(noise_))),
                  static_cast<std::int16_t>(std::lrint(
                      kAmplitude * std::abs(h) * std::sin(p + std::arg(h)) + n(noise_)))};
    }
    ASSERT_TRUE(input_->Record(block));
    QCoreApplication::processEvents();
  }

  std::mt19937 noise_{12345};
  meters::testing::WorkDir dir_{"ommix_window"};
  meters::testing::BoxRecorder boxes_;
  meters::ScriptedInputDevice* input_ = nullptr;
  meters::testing::RecordingOutput* output_ = nullptr;
  std::unique_ptr<TForm1> form_;
  std::unique_ptr<TForm3> help_;
};

}  // namespace ommix::gui
