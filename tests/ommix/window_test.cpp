// The R,C,L meter's windows on Qt's offscreen platform: every control where the layout puts it,
// key preview and the help window, the logo panel, blocks reaching the labels, the mixer
// button, the error box and a failed close, and that no text outgrows its control.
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
namespace {

namespace fs = std::filesystem;
using meters::testing::ChooseFromMenu;
using meters::testing::ReadFile;
using meters::testing::SeriesPoints;
using meters::testing::WriteFile;

// How long a test waits for an event that a quiet machine brings within a second or two: a
// loaded machine brings it late, and the wait ends at the event.
constexpr int kEventWaitMs = 20000;

// Seven CRLF-ended lines, matched to the window by the tests below: the first, 47, shows in Edit6
// as "47.00", the second, 16384, is the volume and puts the track bar at 50, and the last two, 200
// and 1000, fill Edit1 and Edit2. AFailedSettingsWrite compares the first 25 bytes and the logout
// test reads the second line by position, so keep the order and the number format.
constexpr const char* kSettings =
    " 4.70000000000000E+0001\r\n16384\r\n 0.00000000000000E+0000\r\n"
    " 1.00000000000000E+0000\r\n1\r\n200\r\n1000\r\n";

class WindowTest : public ::testing::Test {
 protected:
  // Relative names land in the work folder, because dir_ is made before SetUp runs and is the
  // current folder. A test that needs a file missing or different changes it after SetUp and
  // before Make(), since Create() does the reading.
  void SetUp() override {
    // The per-user choices go to this test's folder, never to the user's own.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(dir_.path().string()));
    WriteFile("ommix.dat", kSettings);
    // The standard series as two-digit values. Decades are applied to them, so 47 can show up as
    // 470.0 or as 4.70 in Label10.
    WriteFile("rang", "10+\r\n22+\r\n47+\r\n");
    // Three reference resistors in kOhm, which become the three entries of ComboBox1. The window
    // starts on entry 1, the 1.0000 one, and the tests expect a stored value at itemText(1).
    WriteFile("ommix_r.dat", "0.0000\r\n1.0000\r\n0.0100\r\n");
    fs::create_directory("help");
    WriteFile("help/ommix.htm",
              "<html><head><title>Помощь ommix</title></head><body>Справка</body></html>");
  }
  // Destroys both windows while the work folder and the box recorder still exist. The form was
  // given callbacks into boxes_ and a raw pointer to the help window.
  void TearDown() override {
    help_.reset();
    form_.reset();
  }

  // A window on a scripted recording device that records only when told.
  TForm1& Make(meters::gui::Launcher launcher = meters::gui::ProcessLauncher(),
               bool output_exists = true, bool input_opens = true) {
    // The raw pointers are taken before the devices are moved into the form, which owns them
    // afterwards. They are good only while the form keeps these devices: a destroyed form, or a
    // switch to another sound card, makes input_ stale.
    auto input = std::make_unique<meters::ScriptedInputDevice>();
    input_ = input.get();
    // Failure is arranged before the device is handed over, because start-up already tries to open
    // it. The error is used only when open_ok is false.
    input->open_ok = input_opens;
    input->open_error = meters::DeviceNotFound("", true);
    auto output = std::make_unique<meters::testing::RecordingOutput>();
    output->exists = output_exists;
    output_ = output.get();
    // form_ is assigned before Create() runs, so a while_open callback fired by a box inside
    // Create() can already reach the form through form_. When a test calls Make() twice it resets
    // form_ and help_ first; otherwise the new form would be built while the old one still lives.
    form_ = std::make_unique<TForm1>(meters::AudioDevices{std::move(input), std::move(output)},
                                     boxes_.boxes(), std::move(launcher));
    form_->Create();
    help_ = std::make_unique<TForm3>();
    form_->set_help(help_.get());
    form_->ShowCentred();
    return *form_;
  }
  // Searches the form's whole widget tree by object name, with T narrowing the type. A miss is
  // recorded by a non-fatal check and null is returned, so a caller that uses the result at once
  // crashes right after the message naming the widget.
  template <typename T = QWidget>
  T* Child(const char* name) {
    auto* widget = form_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  QString Text(const char* name) { return Child<QLabel>(name)->text(); }
  // Records one block and lets the window handle its notification.
  void Record(int pp_left, int pp_right) {
    // The device hands the block over and the window's reaction waits in the event queue, so
    // labels are current only after processEvents(). The ASSERT leaves Record() alone, not the
    // calling test, which goes on with the old texts.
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
  // Declaration order matters: members die in reverse, so the folder outlives the recorder, and
  // both outlive the windows even if TearDown did not run.
  meters::testing::WorkDir dir_{"ommix_window"};
  meters::testing::BoxRecorder boxes_;
  // Not owned; both point into the devices held by the form.
  meters::ScriptedInputDevice* input_ = nullptr;
  meters::testing::RecordingOutput* output_ = nullptr;
  std::unique_ptr<TForm1> form_;
  std::unique_ptr<TForm3> help_;
};

TEST_F(WindowTest, EveryControlIsWhereTheLayoutPutsIt) {
  TForm1& form = Make();
  EXPECT_EQ(form.size(), QSize(337, 330));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Измеритель R,C,L"));
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
  // A default-constructed QColor is invalid and differs from every real colour, black included, so
  // it can mark the rows that name no colour.
  const QColor teal(0, 128, 128), navy(0, 0, 128), maroon(128, 0, 0), gray(128, 128, 128);
  const QColor blue(0, 0, 255), none;
  // Positions are relative to the named parent, as Qt geometry is: Label10 at (5, 4) in Panel6,
  // itself at (200, 2) in Panel3, sits at (205, 248) in the form. Panel5 overlaps on purpose: it
  // spans x 162 to 337 and y 200 to 242, while the track bar, at 176 and 208 in the form, is 150
  // by 28 and lies wholly beneath it.
  const meters::testing::ControlRow rows[] = {
      {"Panel1", "Form1", {0, 2, 337, 199}, "", "", 0, false, none},
      {"Panel2", "Form1", {0, 202, 337, 39}, "", "", 0, false, none},
      {"Panel3", "Form1", {0, 242, 337, 45}, "", "", 0, false, none},
      {"Panel4", "Form1", {0, 288, 115, 42}, "", "", 0, false, none},
      {"Panel8", "Form1", {114, 288, 223, 42}, "", "Панель настройки", 0, false, none},
      {"Panel5", "Form1", {162, 200, 175, 42}, "", "", 0, false, none},
      {"Image1", "Panel1", {9, 8, 318, 185}, "", "", 0, false, none},
      {"Label2", "Panel1", {188, 60, 0, 0}, "Label2", "U1", 16, true, teal},
      {"Label6", "Panel1", {188, 132, 0, 0}, "Label6", "U2", 16, true, teal},
      {"Label11", "Panel1", {228, 99, 0, 0}, "L11", "U1/U2", 13, true, teal},
      {"Label7", "Panel1", {256, 16, 0, 0}, "Label7", "Частота", 16, true, navy},
      {"Label8", "Panel1", {112, 172, 0, 0}, "L8", "R", 16, true, maroon},
      {"Shape5", "Panel1", {21, 96, 20, 65}, "", "Rx", 0, false, none},
      {"Shape6", "Panel1", {53, 96, 20, 65}, "", "Cx", 0, false, none},
      {"Shape7", "Panel1", {85, 96, 20, 65}, "", "Lx", 0, false, none},
      {"Shape1", "Panel1", {27, 100, 8, 8}, "", "", 0, false, none},
      {"Shape3", "Panel1", {58, 100, 8, 8}, "", "", 0, false, none},
      {"Shape2", "Panel1", {90, 100, 8, 8}, "", "", 0, false, none},
      {"RadioButton1", "Panel1", {24, 128, 15, 17}, "", "Rx до 100 кОм", 0, false, none},
      {"RadioButton6", "Panel1", {24, 144, 15, 15}, "", "Rx более 100 кОм", 0, false, none},
      {"RadioButton2", "Panel1", {56, 128, 15, 15}, "", "Cx до 5 мкФ", 0, false, none},
      {"RadioButton5", "Panel1", {56, 144, 15, 15}, "", "Cx более 5 мкФ", 0, false, none},
      {"RadioButton3", "Panel1", {88, 128, 15, 15}, "", "Lx", 0, false, none},
      {"Label1", "Panel2", {8, 8, 0, 0}, "", "", 16, true, maroon},
      {"TrackBar1", "Panel2", {176, 6, 150, 28}, "", "Регулятор громкости", 0, false, none},
      {"Label12", "Panel3", {5, 4, 0, 0}, "", "Единица измерения", 27, true, teal},
      {"Label9", "Panel3", {98, 6, 0, 0}, "", "Измеренное значение", 27, true, gray},
      {"Panel6", "Panel3", {200, 2, 137, 41}, "", "", 0, false, none},
      {"Label10",
       "Panel6",
       {5, 4, 0, 0},
       "",
       "Ближайшее значение из стандартного ряда",
       27,
       true,
       teal},
      {"SpeedButton2",
       "Panel6",
       {108, 8, 23, 22},
       "П",
       "Стандартный ряд Полный / Короткий",
       11,
       true,
       teal},
      {"SpeedButton10", "Panel4", {6, 8, 23, 22}, "", "Настройка ЗК по входу", 0, false, none},
      {"sb3", "Panel4", {31, 8, 23, 22}, "", "Перезапуск генератора", 0, false, none},
      {"SpeedButton1", "Panel4", {58, 8, 25, 22}, "0", "Коррекция нуля", 11, true, gray},
      {"SpeedButton6", "Panel4", {84, 8, 25, 22}, "?", "Помощь (F1)", 11, true, maroon},
      {"ComboBox1", "Panel8", {8, 8, 65, 21}, "1.0000", "Точные значения R, кОм", 11, true, teal},
      {"Edit6",
       "Panel8",
       {76, 8, 41, 21},
       "47.00",
       "Входное сопротивление ЗК, кОм",
       11,
       true,
       teal},
      {"Edit1", "Panel8", {124, 8, 25, 21}, "200", "Частота для Rx, Гц", 11, true, teal},
      {"Edit2", "Panel8", {152, 8, 37, 21}, "1000", "Частота для Lx, Гц", 11, true, teal},
      {"SpeedButton5", "Panel8", {192, 8, 25, 22}, "OK", "Подтверждение", 11, false, blue},
      {"Image2", "Panel5", {8, 4, 105, 25}, "", "", 0, false, none},
      {"Label3", "Panel5", {108, 4, 0, 0}, "ТМ", "", 9, false, teal},
      {"Label5", "Panel5", {120, 18, 0, 0}, "Версия 3.0", "", 9, false, gray},
      {"Label4", "Panel5", {6, 29, 161, 11}, nullptr, "", 9, false, gray},
  };
  meters::testing::ExpectControls(form, rows);
  // Start-up state: Rx checked, its indicator shown, the logo over the track bar.
  EXPECT_TRUE(Child<QRadioButton>("RadioButton1")->isChecked());
  EXPECT_TRUE(Child("Shape1")->isVisible());
  EXPECT_FALSE(Child("Shape3")->isVisible());
  // Label1 holds the volume advice, so it stays hidden until a block gives a reason for it.
  EXPECT_FALSE(Child("Label1")->isVisible());
  // The position follows from the stored volume: 16384 gives 50, just as the logout test's 25
  // gives 8192, which is 327.68 per step.
  EXPECT_EQ(Child<QSlider>("TrackBar1")->value(), 50);
  EXPECT_EQ(Child<QComboBox>("ComboBox1")->count(), 3);
}

TEST_F(WindowTest, BlocksReachTheLabelsAndClippingTurnsAVoltmeterRed) {
  Make();
  EXPECT_EQ(Text("Label9"), QString());
  // Arguments are peak-to-peak levels in sample steps. 20000 reads as 610 mV here and 30000 as 916
  // mV in later tests, both about 0.03052 mV per step.
  Record(20000, 2000);
  EXPECT_EQ(Text("Label2"), QStringLiteral(" 610 мВ"));
  EXPECT_EQ(Text("Label7"), QStringLiteral("200 Гц"));
  EXPECT_EQ(Text("Label12"), QStringLiteral(" кОм"));
  EXPECT_EQ(Child<QLabel>("Label2")->palette().color(QPalette::WindowText), QColor(0, 128, 128));
  // 65534 peak to peak is a swing of 32767 either way, the top of a 16-bit sample. The right
  // channel stays low, so a red Label2 ties the colour to the left voltmeter.
  Record(65534, 2000);  // the left channel reaches full scale
  EXPECT_EQ(Child<QLabel>("Label2")->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  // isVisible() is true for a widget that is merely covered, so this holds although the logo may
  // still lie over that part of the window.
  EXPECT_TRUE(Child("Label1")->isVisible());
  EXPECT_EQ(Text("Label1"), QStringLiteral("Убавьте громкость"));
}

TEST_F(WindowTest, TheResultLineShowsThePreciseReadingOnlyWhenChosenAndRemembersTheChoice) {
  Make();
  EXPECT_FALSE(form_->program().precise_display);
  // 680 ohm through the 1 kOhm reference, and one spike on the right input: the peak-to-peak
  // level takes the spike, the sine fit hardly notices it.
  std::vector<meters::StereoFrame> block(ommix::testing::kFrames);
  for (std::size_t i = 0; i < block.size(); ++i) {
    const double s = 16000 * std::sin(2 * std::numbers::pi * 200 * static_cast<double>(i) / 48000);
    block[i] = {static_cast<std::int16_t>(std::lrint(s)),
                static_cast<std::int16_t>(std::lrint(s * 979.1667 / 1659.1667))};
  }
  block[100].right = 12000;
  for (int i = 0; i < kPreciseSettleBlocks; ++i) {
    ASSERT_TRUE(input_->Record(block));
    QCoreApplication::processEvents();
  }
  const QString design = Text("Label9");
  EXPECT_GT(std::fabs(design.toDouble() - 680), 10) << design.toStdString();
  form_->SetPreciseDisplay(true);
  EXPECT_NEAR(Text("Label9").toDouble(), 680, 0.5) << Text("Label9").toStdString();
  EXPECT_EQ(Text("Label12"), QStringLiteral(" Ом"));
  EXPECT_EQ(Text("Label10"), QStringLiteral(" 470.0"));  // of 10, 22 and 47
  form_->SetPreciseDisplay(false);
  EXPECT_EQ(Text("Label9"), design);
  form_->SetPreciseDisplay(true);
  help_.reset();
  form_.reset();
  Make();
  EXPECT_TRUE(form_->program().precise_display);
}

TEST_F(WindowTest, AModeSwitchWhoseBoxIsOpenWhileBlocksArriveUsesTheOldModeUntilClosed) {
  Make();
  QString value_during_box;
  // Runs inside the click below, while the warning counts as open. It only takes a note of the
  // label; the checks come after the click has returned.
  boxes_.while_open = [&] {
    Record(20000, 2000);
    value_during_box = Text("Label12");
  };
  // The click returns only after the box has been answered, so the new mode can be checked right
  // after it.
  Child<QRadioButton>("RadioButton5")->click();  // Cx above 5 uF needs the 10 Ohm resistor
  ASSERT_EQ(boxes_.messages.size(), 1u);
  EXPECT_EQ(boxes_.messages[0].caption, QStringLiteral("OMMIX"));
  EXPECT_EQ(boxes_.messages[0].text, QStringLiteral("Установите R 10 Ом."));
  // A kOhm unit for a block that arrived before the box was closed proves that the mode changes
  // after the warning, not before it.
  EXPECT_EQ(value_during_box, QStringLiteral(" кОм"));  // still the resistance mode
  EXPECT_EQ(form_->program().meter.state.Mode, MeasureMode::CxHigh);
  EXPECT_TRUE(Child<QRadioButton>("RadioButton5")->isChecked());
  EXPECT_TRUE(Child("Shape3")->isVisible());
  EXPECT_FALSE(Child("Shape1")->isVisible());
  // The switch back brings up a box as well. Left in place, the callback would feed one more block
  // and overwrite the noted text.
  boxes_.while_open = nullptr;
  // A pad press switches back and checks its radio button without a second warning per switch.
  QTest::mousePress(Child("Shape5"), Qt::RightButton);
  // A right-button press on the Rx pad selects RadioButton1, the low range. Checking that button
  // from code must not count as a click of its own.
  EXPECT_TRUE(Child<QRadioButton>("RadioButton1")->isChecked());
  EXPECT_EQ(form_->program().meter.state.Mode, MeasureMode::RxLow);
  // One box for the switch to Cx and one for the switch back. A third would mean that setting the
  // radio button had started the mode change again.
  EXPECT_EQ(boxes_.messages.size(), 2u);
}

TEST_F(WindowTest, SettingsPanelAndListReachTheCoreInItsCodePage) {
  Make();
  auto* edit1 = Child<QLineEdit>("Edit1");
  edit1->setText(QStringLiteral("1000"));
  Child<QToolButton>("SpeedButton5")->click();
  // The core takes 500 where 1000 was asked for. The limit applies to the stored frequency only,
  // so the field and the value in use may differ.
  EXPECT_EQ(form_->program().meter.state.FreqForR, 500);
  EXPECT_EQ(edit1->text(), QStringLiteral("1000"));  // the edit keeps the text as typed

  // Enter in the list stores the value in its entry and is consumed: nothing is inserted.
  auto* combo = Child<QComboBox>("ComboBox1");
  combo->setFocus();
  // Lets the focus change take effect before keys are sent to the list.
  QCoreApplication::processEvents();
  combo->setEditText(QStringLiteral("0.998"));
  QTest::keyClick(combo, Qt::Key_Return);
  // An editable QComboBox adds the typed text as a new entry on Enter unless told otherwise. A
  // fourth entry would also end up as an extra line in ommix_r.dat.
  EXPECT_EQ(combo->count(), 3);
  // The entry is stored with four decimals while the edit line keeps the typed "0.998", so the two
  // texts differ after Enter.
  EXPECT_EQ(combo->itemText(1), QStringLiteral("0.9980"));
  EXPECT_EQ(combo->currentText(), QStringLiteral("0.998"));

  // A Cyrillic text typed into an edit reaches the core, and the file, in code page 1251.
  Child<QLineEdit>("Edit6")->setText(QStringLiteral("Ом"));
  Child<QToolButton>("SpeedButton5")->click();
  // In code page 1251 the two letters are the bytes CE and EC. UTF-8 would give four bytes here.
  EXPECT_EQ(form_->program().meter.controls.Edit6.str(), std::string("\xCE\xEC"));
  combo->setFocus();
  combo->setEditText(QStringLiteral("кОм"));
  // Text put into the list without Enter does not reach the core, which still holds the last value
  // confirmed. That is also why the file below has 0.9980 and no trace of this text.
  EXPECT_EQ(form_->program().meter.controls.ComboBox1Text.str(), std::string("0.998"));
  EXPECT_TRUE(form_->close());
  // Closing writes the list back in its original order with CRLF line ends; only the entry that
  // was edited has changed.
  EXPECT_EQ(ReadFile("ommix_r.dat"), "0.0000\r\n0.9980\r\n0.0100\r\n");
}

TEST_F(WindowTest, ExactValueIsStoredAsTypedEvenWhenAnEntryBeginsWithIt) {
  Make();
  auto* combo = Child<QComboBox>("ComboBox1");
  combo->setFocus();
  QCoreApplication::processEvents();
  combo->setEditText(QStringLiteral("0.998"));
  // Prepares the trap: entry 1 becomes "0.9980", so that a shorter text typed next is a prefix of
  // it.
  QTest::keyClick(combo, Qt::Key_Return);
  ASSERT_EQ(combo->itemText(1), QStringLiteral("0.9980"));

  // Typed key by key, as an operator does: "0.99" is a prefix of the entry "0.9980", and
  // nothing may complete it.
  combo->lineEdit()->clear();
  // Real key events are needed because Qt's inline completion reacts to typing, not to
  // setEditText(). With completion on, "0.99" would grow to "0.9980" and Enter would store that
  // instead.
  QTest::keyClicks(combo->lineEdit(), QStringLiteral("0.99"));
  EXPECT_EQ(combo->currentText(), QStringLiteral("0.99"));
  QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(combo->itemText(1), QStringLiteral("0.9900"));
  EXPECT_TRUE(form_->close());
  EXPECT_EQ(ReadFile("ommix_r.dat"), "0.0000\r\n0.9900\r\n0.0100\r\n");
}

TEST_F(WindowTest, F1OpensHelpFromAnyControlAndTheHelpWindowKeepsItsPlace) {
  Make();
  auto* edit = Child<QLineEdit>("Edit2");
  edit->setFocus();
  QCoreApplication::processEvents();
  // Without the focus on the edit the test would not show that F1 works from inside a text field,
  // so it stops here.
  ASSERT_EQ(QApplication::focusWidget(), edit);
  EXPECT_EQ(help_->windowTitle(), QStringLiteral("Form3"));
  // The modifiers are deliberate: F1 must open help whatever Shift, Ctrl or Alt are doing.
  QTest::keyClick(edit, Qt::Key_F1, Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_TRUE(help_->isVisible());
  EXPECT_EQ(help_->pos(), QPoint(0, 0));
  // The title comes from the page's own title element; until a page is loaded the window carries
  // its design name, Form3.
  EXPECT_EQ(help_->windowTitle(), QStringLiteral("Помощь ommix"));
  EXPECT_TRUE(help_->browser()->toPlainText().contains(QStringLiteral("Справка")));
  // The settings files are opened by relative names, so showing a page from the help folder must
  // not change the current folder.
  EXPECT_EQ(fs::current_path(), dir_.path());

  // Moved and asked again: it stays where it is and shows the page anew.
  help_->move(120, 80);
  // The page is rewritten on disk so that the new title can come only from reading the file again.
  WriteFile("help/ommix.htm", "<html><head><title>Новая</title></head><body>2</body></html>");
  QTest::keyClick(edit, Qt::Key_F1, Qt::AltModifier);
  EXPECT_EQ(help_->pos(), QPoint(120, 80));
  EXPECT_EQ(help_->windowTitle(), QStringLiteral("Новая"));
  // Closed, then asked from the button: back at the top left corner.
  help_->close();
  EXPECT_FALSE(help_->isVisible());
  Child<QToolButton>("SpeedButton6")->click();
  // Closing forgets the moved position: the corner is used when help opens from hidden, while a
  // visible window is left in place.
  EXPECT_EQ(help_->pos(), QPoint(0, 0));
  EXPECT_TRUE(boxes_.errors.empty());
}

TEST_F(WindowTest, AMissingHelpPageShowsAnErrorPageAndNoBox) {
  // Removed before Make(), yet the start is unaffected: the page is looked for only when help is
  // asked for.
  fs::remove("help/ommix.htm");
  Make();
  Child<QToolButton>("SpeedButton6")->click();
  EXPECT_TRUE(help_->isVisible());
  EXPECT_TRUE(help_->browser()->toPlainText().contains(QStringLiteral("not found")));
  EXPECT_TRUE(help_->browser()->toPlainText().contains(QStringLiteral("help/ommix.htm")));
  EXPECT_TRUE(boxes_.errors.empty());
  EXPECT_TRUE(boxes_.messages.empty());
}

TEST_F(WindowTest, TheLogoCoversTheTrackBarUntilTheFirstTickOfTimer2) {
  Make();
  auto* logo = Child("Panel5");
  auto* track = Child("TrackBar1");
  const QPoint centre = track->mapTo(form_.get(), track->rect().center());
  EXPECT_TRUE(logo->isVisible());
  EXPECT_EQ(form_->childAt(centre)->window(), form_.get());
  EXPECT_TRUE(logo->isAncestorOf(form_->childAt(centre)) || form_->childAt(centre) == logo);
  // Until Timer2's first tick, however late a loaded machine brings it, the logo stays.
  auto* timer2 = Child<QTimer>("Timer2");
  ASSERT_TRUE(timer2->isActive());
  EXPECT_EQ(timer2->interval(), 3000);
  QSignalSpy ticks(timer2, &QTimer::timeout);
  bool covered = true;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        if (ticks.empty()) covered = covered && logo->isVisible();
        return !ticks.empty();
      },
      kEventWaitMs));
  EXPECT_TRUE(covered);
  EXPECT_FALSE(logo->isVisible());
  EXPECT_EQ(form_->childAt(centre), track);
}

TEST_F(WindowTest, AStartUpStoppedEarlyShowsItsErrorAndTheLogoStays) {
  fs::remove("ommix.dat");
  Make();
  ASSERT_EQ(boxes_.errors.size(), 1u);
  EXPECT_EQ(boxes_.errors[0].caption, QStringLiteral("OMMIX"));
  EXPECT_EQ(boxes_.errors[0].text, QStringLiteral("ommix.dat: File not found."));
  EXPECT_TRUE(form_->isVisible());
  // Still the design caption: the read failed before any field was filled in.
  EXPECT_EQ(Child<QLineEdit>("Edit6")->text(), QStringLiteral("Edit6"));
  // The wait must outlast Timer2's interval, or a logo that is merely not yet hidden would pass
  // for one that stays.
  QTest::qWait(3300);
  EXPECT_TRUE(Child("Panel5")->isVisible());
  // Nothing was read, so nothing is written, and the close goes through.
  EXPECT_TRUE(form_->close());
  EXPECT_FALSE(fs::exists("ommix.dat"));
}

TEST_F(WindowTest, ACalibrationFileThatIsRefusedIsToldOnceInTheErrorBox) {
  WriteFile("ommix_cal.dat", "1\r\n0\r\n0\r\n1\r\n");
  WriteFile(kFrequencyCalibrationFile, "ommix frequency calibration 2\r\n");
  Make();
  ASSERT_EQ(boxes_.errors.size(), 1u);
  EXPECT_EQ(boxes_.errors[0].caption, QStringLiteral("OMMIX"));
  EXPECT_EQ(boxes_.errors[0].text,
            QStringLiteral("Файл калибровки ommix_cal.dat не прочитан (строка 4: capacitance 1 вне "
                           "допустимых пределов); точные показания идут без его поправок.\nФайл "
                           "калибровки ommix_osl.dat не прочитан (строка 1: версия 2 новее той, "
                           "что читает эта программа (1)); новая калибровка сохранит его рядом "
                           "как ommix_osl.dat.refused-… и начнёт новый файл."));
  EXPECT_EQ(form_->program().precise.calibration(), Calibration{});
  Record(20000, 10000);
  Record(20000, 10000);
  EXPECT_EQ(boxes_.errors.size(), 1u);
}

TEST_F(WindowTest, Timer1TicksWhileABoxOfFormCreateIsOpenAndLosesNothingItRead) {
  int ticks_seen = 0;
  boxes_.while_open = [&] {
    // The operator reads the device box for a while: Timer1 goes on ticking meanwhile.
    form_->program().meter.state.Mode = MeasureMode::LxResistive;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return form_->program().meter.state.Mode != MeasureMode::LxResistive; },
        kEventWaitMs));
    ticks_seen = form_->program().meter.state.Mode == MeasureMode::LxReactive ? 1 : 0;
    form_->program().meter.state.Mode = MeasureMode::RxLow;
  };
  Make(meters::gui::ProcessLauncher(), false);
  ASSERT_EQ(boxes_.messages.size(), 1u);
  EXPECT_EQ(boxes_.messages[0].text, QStringLiteral("Ошибка аудиоустройства"));
  EXPECT_EQ(ticks_seen, 1);
  // What FormCreate read before its box stays, in the record and in the widgets.
  EXPECT_EQ(Child<QLineEdit>("Edit6")->text(), QStringLiteral("47.00"));
  EXPECT_EQ(form_->program().meter.controls.Edit6.str(), "47.00");
}

TEST_F(WindowTest, AFailedSettingsWriteKeepsTheWindowOpenAndTheOldFileWhole) {
  Make();
  // The folder takes the file's name after start-up has read the file, so only the write on
  // closing fails.
  fs::remove("ommix_r.dat");
  fs::create_directory("ommix_r.dat");  // a folder where the file should be
  // close() returns false when the window refuses the close event. The operator keeps the window
  // and can try again.
  EXPECT_FALSE(form_->close());
  EXPECT_TRUE(form_->isVisible());
  ASSERT_EQ(boxes_.errors.size(), 1u);
  EXPECT_EQ(boxes_.errors[0].caption, QStringLiteral("OMMIX"));
  EXPECT_EQ(boxes_.errors[0].text, QStringLiteral("ommix_r.dat: File access denied."));
  // 25 bytes are exactly the first line: a space, 22 characters of number and the CRLF.
  EXPECT_EQ(ReadFile("ommix.dat").substr(0, 25), std::string(kSettings).substr(0, 25));
}

TEST_F(WindowTest, ALogoutSignalClosesAnOpenBoxThenTheWindowAsItsCloseButtonWould) {
  Make();
  meters::gui::SessionEnd session(form_.get(), "ommix", [] {});
  // Changes the volume in memory only: 25 steps of 327.68 are 8192. The file still says 16384, so
  // finding 8192 later proves that the signal led to a normal, saving close.
  Child<QSlider>("TrackBar1")->setValue(25);  // volume 8192, not written yet
  bool box_returned = false;
  // Queued, because exec() blocks until the box is closed; the wait loop below is what gets it
  // started.
  QTimer::singleShot(0, [&] {
    QDialog box(form_.get());
    // Fires from the box's own nested event loop, so the signal arrives while the box is open, 20
    // ms after it was set up.
    QTimer::singleShot(20, [] { std::raise(SIGTERM); });
    box.exec();
    box_returned = true;
  });
  // Both conditions are awaited because the box must return before the window can close. The loop
  // gives up after about 3 seconds and leaves the verdict to the checks.
  for (int i = 0; i < 300 && (form_->isVisible() || !box_returned); ++i) QTest::qWait(10);
  EXPECT_TRUE(box_returned);
  EXPECT_FALSE(form_->isVisible());
  EXPECT_TRUE(boxes_.errors.empty());
  const std::string written = ReadFile("ommix.dat");
  // Skips the first line by its CRLF and takes six characters, the whole second line including its
  // end. A longer number could not pass.
  EXPECT_EQ(written.substr(written.find("\r\n") + 2, 6), "8192\r\n");
}

TEST_F(WindowTest, TheMixerButtonStartsTheMixerOnItsInputPageAndAFailureGivesOneBox) {
  QString program;
  QStringList arguments;
  std::function<void(const meters::gui::MixerFailure&)> report;
  Make([&](const QString& p, const QStringList& a, QObject*,
           std::function<void(const meters::gui::MixerFailure&)> failed) {
    program = p;
    arguments = a;
    report = std::move(failed);
  });
  auto* button = Child<QToolButton>("SpeedButton10");
  button->click();
  EXPECT_EQ(program, QStringLiteral("pavucontrol"));
  EXPECT_EQ(arguments, QStringList{QStringLiteral("--tab=4")});
  EXPECT_TRUE(boxes_.errors.empty());
  report(meters::gui::MixerFailure{true, 0, false});  // as if it were not installed
  ASSERT_EQ(boxes_.errors.size(), 1u);
  EXPECT_EQ(boxes_.errors[0].caption, QStringLiteral("OMMIX"));
  EXPECT_EQ(boxes_.errors[0].text,
            QStringLiteral("Регулятор уровня записи не открывается: программа pavucontrol не "
                           "установлена.\n\nУстановите pavucontrol (например, командой «sudo apt "
                           "install pavucontrol»)."));
  // The real launcher: a mixer that crashes at once is one box, and so is one that is missing.
  if (meters::testing::kUnderThreadSanitizer) return;  // it starts real processes
  boxes_.errors.clear();
  for (const QString& crashing : {QStringLiteral("kill -SEGV $$"), QStringLiteral("exit 139")}) {
    meters::gui::OpenRecordingMixer(
        [&](const QString&, const QStringList&, QObject* context,
            std::function<void(const meters::gui::MixerFailure&)> failed) {
          meters::gui::ProcessLauncher()(QStringLiteral("/bin/sh"),
                                         {QStringLiteral("-c"), crashing}, context,
                                         std::move(failed));
        },
        "ommix", form_->guard(), form_.get());
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return boxes_.errors.size() >= 2; }, kEventWaitMs));
  QTest::qWait(300);
  ASSERT_EQ(boxes_.errors.size(), 2u);
  EXPECT_TRUE(boxes_.errors[0].text.contains(QStringLiteral("pavucontrol завершился")));
  EXPECT_TRUE(boxes_.errors[0].text.contains(QStringLiteral("аварийно")) ||
              boxes_.errors[1].text.contains(QStringLiteral("аварийно")));
}

TEST_F(WindowTest, AStartWithNoRecordingDeviceIsToldOnceAfterTheWindowIsUp) {
  Make(meters::gui::ProcessLauncher(), true, false);
  EXPECT_TRUE(boxes_.errors.empty());  // not before the window is up
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes_.errors.empty(); }, kEventWaitMs));
  ASSERT_EQ(boxes_.errors.size(), 1u);
  EXPECT_TRUE(boxes_.messages.empty());
  EXPECT_EQ(boxes_.errors[0].caption, QStringLiteral("OMMIX"));
  EXPECT_EQ(boxes_.errors[0].text,
            QStringLiteral("Нет звуковой карты, которая может записывать.\n\nПодключите звуковую "
                           "карту и выберите её в меню «Звуковая карта…» (правая кнопка мыши на "
                           "окне) или попробуйте имитацию: «ommix --device sim:r=4.7k»."));
  // The window keeps its design captions; a restart of the generator tells nothing more.
  EXPECT_TRUE(form_->isVisible());
  EXPECT_EQ(Text("Label7"), QStringLiteral("Label7"));
  EXPECT_EQ(Text("Label2"), QStringLiteral("Label2"));
  EXPECT_EQ(Text("Label8"), QStringLiteral("L8"));
  form_->program().restart_pause = std::chrono::milliseconds(10);
  Child<QToolButton>("sb3")->click();
  QTest::qWait(200);
  EXPECT_EQ(boxes_.errors.size(), 1u);
  EXPECT_TRUE(boxes_.messages.empty());
}

TEST_F(WindowTest, ACardThatIsNotThereIsOneBoxTheDeviceCheckNamingTheCardInRussian) {
  form_ = std::make_unique<TForm1>(meters::MakeAudioDevices("nosuchcard"), boxes_.boxes());
  form_->Create();
  form_->ShowCentred();
  QTest::qWait(300);
  // The device check's own box, with what failed and how to go on under its text.
  EXPECT_TRUE(boxes_.errors.empty());
  ASSERT_EQ(boxes_.messages.size(), 1u);
  EXPECT_EQ(boxes_.messages[0].caption, QStringLiteral("OMMIX"));
  EXPECT_EQ(boxes_.messages[0].text,
            QStringLiteral("Ошибка аудиоустройства\nНе найдена звуковая карта «nosuchcard», "
                           "которая может воспроизводить звук."));
  const QString& detail = boxes_.messages[0].detail;
  EXPECT_TRUE(detail.startsWith(
      QStringLiteral("Не найдена звуковая карта «nosuchcard», которая может записывать.")))
      << detail.toStdString();
  EXPECT_TRUE(detail.contains(QStringLiteral("«ommix --device sim:r=4.7k»")));
  EXPECT_FALSE(detail.contains(QStringLiteral("device '"))) << detail.toStdString();
  // The restart button tells the device check again, naming the card; the recording that did not
  // open has been told.
  form_->program().restart_pause = std::chrono::milliseconds(0);
  Child<QToolButton>("sb3")->click();
  EXPECT_TRUE(boxes_.errors.empty());
  ASSERT_EQ(boxes_.messages.size(), 2u);
  EXPECT_EQ(boxes_.messages[1].text, boxes_.messages[0].text);
  EXPECT_TRUE(boxes_.messages[1].detail.isEmpty()) << boxes_.messages[1].detail.toStdString();
}

// A card chosen from the menu that neither plays nor records is one box: the device check's own
// text, the card and why below, and why the recording did not open under it; standard error
// has both in English. The meter stays on its jig, and nothing is remembered of the card.
TEST_F(WindowTest, ACardChosenThatIsNotThereIsNamedWithWhyInTheBoxAndOnStandardError) {
  form_ = std::make_unique<TForm1>(meters::MakeAudioDevices("sim:r=4.7k"), boxes_.boxes());
  form_->Create();
  form_->ShowCentred();
  ::testing::internal::CaptureStderr();
  form_->SwitchSoundCard("USB Audio");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(boxes_.errors.empty());
  ASSERT_EQ(boxes_.messages.size(), 1u);
  EXPECT_EQ(boxes_.messages[0].text,
            QStringLiteral("Ошибка аудиоустройства\nНе найдена звуковая карта «USB Audio», "
                           "которая может воспроизводить звук."));
  EXPECT_EQ(boxes_.messages[0].detail,
            QStringLiteral("Не найдена звуковая карта «USB Audio», которая может записывать."));
  EXPECT_NE(err.find("ommix: playback device 'USB Audio' not found.\n"), std::string::npos) << err;
  EXPECT_NE(err.find("ommix: recording device 'USB Audio' not found.\n"), std::string::npos) << err;
  EXPECT_EQ(form_->program().device_name(), "sim:r=4.7k");
  EXPECT_EQ(meters::gui::RememberedSoundCard("ommix"), "");
  EXPECT_EQ(meters::gui::RecentSoundCards("ommix"), std::vector<std::string>{});
}

TEST_F(WindowTest, QtsOwnButtonsSpeakRussian) {
  // The numbers of a user's Russian locale, where the system has it, as the application takes
  // them from the user's environment.
  std::setlocale(LC_NUMERIC, "ru_RU.UTF-8");
  ASSERT_TRUE(meters::gui::LoadQtRussian(*QCoreApplication::instance()));
  QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
  // Qt's dates are Russian whatever the test's locale; the C library's numbers keep their point.
  EXPECT_EQ(QLocale().language(), QLocale::Russian);
  char number[16];
  std::snprintf(number, sizeof number, "%g", 1.5);
  EXPECT_STREQ(number, "1.5");
}

TEST_F(WindowTest, NoTextOutgrowsItsPlace) {
  Make();
  // A reference to the live record, so the Set() calls below change what the next block's refresh
  // copies to the widgets.
  MeterDisplay& d = form_->program().meter.display;
  // The widest texts the measurement writes.
  d.Label2.Set("2000 мВ");
  d.Label6.Set("2000 мВ");
  d.Label7.Set("20000 Гц");
  d.Label8.Set("1000.0000 кОм");
  d.Label11.Set("9999.99");
  d.Label9.Set("9999.9");
  d.Label12.Set(" мкФ");
  d.Label10.Set("9999.9");
  d.Label1.Set("Добавьте громкость");
  d.Label1.visible = true;
  Record(20000, 2000);  // copies the record, then the block's own texts
  // The block has just replaced several of the texts, so the widest ones are now set on the labels
  // directly. SetText() goes through AutoLabel, whose size follows the text, and the geometry
  // checked below depends on that.
  for (auto& [name, text] :
       std::vector<std::pair<const char*, QString>>{{"Label2", "2000 мВ"},
                                                    {"Label6", "2000 мВ"},
                                                    {"Label7", "20000 Гц"},
                                                    {"Label8", "1000.0000 кОм"},
                                                    {"Label11", "9999.99"},
                                                    {"Label9", "9999.9"},
                                                    {"Label12", " мкФ"},
                                                    {"Label10", "9999.9"},
                                                    {"Label1", "Добавьте громкость"}}) {
    auto* label = Child<meters::gui::AutoLabel>(name);
    label->SetText(text);
  }
  // The right edge in the parent's coordinates. QRect::right() is the last pixel inside, left +
  // width - 1, so a label at 5 that is 90 wide ends at 94.
  auto right = [&](const char* name) {
    QWidget* w = Child(name);
    return w->geometry().right();
  };
  // Each reading stays inside its voltmeter box or its place, and clear of its neighbour.
  EXPECT_LE(right("Label2"), 9 - 2 + 250);
  EXPECT_LE(right("Label6"), 9 - 2 + 250);
  EXPECT_LE(right("Label7"), 337 - 2);
  // The limits are the neighbours' left edges in the layout: 98 is Label9, 200 is Panel6, 108 is
  // SpeedButton2 within Panel6 and 176 is the track bar. Move one of those and its number here
  // must follow.
  EXPECT_LE(right("Label12"), 98);
  EXPECT_LE(right("Label9"), 200);
  EXPECT_LE(right("Label10"), 108);
  EXPECT_LE(right("Label1"), 176);
  // Label8 is the one whose height matters: it sits at the bottom of Panel1, which is 199 high,
  // and two pixels are kept for the edge.
  EXPECT_LE(Child("Label8")->geometry().bottom(), 199 - 2);
  // Fixed-size texts: the notice, and the numbers in the settings panel's fields.
  auto* notice = Child<QLabel>("Label4");
  // The notice has a fixed width of 161 and would be cut off rather than grow, so the text's width
  // is measured with the label's own font.
  EXPECT_LE(notice->fontMetrics().horizontalAdvance(notice->text()), notice->width());
  for (const auto& [name, text] : std::vector<std::pair<const char*, QString>>{
           {"Edit6", "1000.00"}, {"Edit1", "500"}, {"Edit2", "20000"}}) {
    auto* edit = Child<QLineEdit>(name);
    edit->setText(text);
    SCOPED_TRACE(name);
    EXPECT_LE(edit->fontMetrics().horizontalAdvance(text), edit->contentsRect().width() - 2);
  }
  auto* combo = Child<QComboBox>("ComboBox1");
  // Measured against the inner edit line, because the drop-down arrow takes part of the 65 pixels
  // of the list.
  EXPECT_LE(combo->fontMetrics().horizontalAdvance(QStringLiteral("10.0000")),
            combo->lineEdit()->width());
}

TEST_F(WindowTest, ALostDeviceIsToldOnceAndTheRestartMeasuresAgain) {
  Make();
  Record(20000, 2000);
  form_->program().restart_pause = std::chrono::milliseconds(10);
  output_->SetFailed(true);  // the playback device goes away
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes_.errors.empty(); }, 3000));
  // Gives a repeated report time to show up before the boxes are counted.
  QTest::qWait(300);
  ASSERT_EQ(boxes_.errors.size(), 1u);
  EXPECT_EQ(boxes_.errors[0].caption, QStringLiteral("OMMIX"));
  EXPECT_TRUE(form_->isVisible());
  // The device is back; the operator restarts the generator and the window measures again.
  output_->SetFailed(false);
  // The device must already work again at this point, since the restart opens it within the click
  // and the next line expects the loss to be cleared.
  Child<QToolButton>("sb3")->click();
  EXPECT_FALSE(form_->program().device_lost());
  // A different level from the first block, so that 916 mV can only come from a block measured
  // after the restart and not from a label left over.
  Record(30000, 3000);
  EXPECT_EQ(Text("Label2"), QStringLiteral(" 916 мВ"));
  EXPECT_EQ(boxes_.errors.size(), 1u);
}

// A recording device that goes quiet (a sound server that froze, a pipe whose writer stalled)
// is told once in the error box; the window goes on, and the restart records again.
TEST_F(WindowTest, ARecordingDeviceThatGoesQuietIsToldOnceAndTheRestartRecordsAgain) {
  TForm1& form = Make();
  // Lowered so the test need not sit through the normal limit. It is set after start-up and has to
  // take effect on the running window.
  form.silence_limit = std::chrono::milliseconds(500);
  form.program().restart_pause = std::chrono::milliseconds(10);
  Record(20000, 2000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes_.errors.empty(); }, 3000));
  // Three times the limit: the silence goes on, but a loss already told must not be told again.
  QTest::qWait(1500);
  ASSERT_EQ(boxes_.errors.size(), 1u);
  EXPECT_EQ(boxes_.errors[0].text,
            QStringLiteral("Звуковая карта «scripted» ничего не записала за 1 с (48000 Гц)"));
  EXPECT_TRUE(form.program().device_lost());
  Child<QToolButton>("sb3")->click();
  Record(30000, 3000);
  EXPECT_EQ(Text("Label2"), QStringLiteral(" 916 мВ"));
  EXPECT_EQ(boxes_.errors.size(), 1u);
}

// A recording chosen from the menu plays to its end, which the window tells once, in a box and
// in the details. It is not remembered for the next start, nor is a simulated device: the card
// chosen before them stays.
TEST_F(WindowTest, ARecordingThatEndsIsToldOnceAndIsNotRemembered) {
  TForm1& form = Make();
  meters::gui::RememberSoundCard("ommix", "USB Audio");
  meters::testing::WritePcm16("take.wav", 48000, std::vector<short>(2 * 3 * 4096, 1000));
  form.SwitchSoundCard("file:take.wav");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes_.messages.empty(); }, kEventWaitMs));
  QTest::qWait(300);
  ASSERT_EQ(boxes_.messages.size(), 1u);
  EXPECT_TRUE(boxes_.messages[0].text.startsWith(QStringLiteral("Запись «take.wav» закончилась")))
      << boxes_.messages[0].text.toStdString();
  EXPECT_TRUE(boxes_.errors.empty());
  EXPECT_EQ(form.details().findChild<QLabel*>(QStringLiteral("SoundCard"))->text(),
            QStringLiteral("Звуковая карта: file:take.wav — запись закончилась"));
  EXPECT_EQ(meters::gui::RememberedSoundCard("ommix"), "USB Audio");
  form.SwitchSoundCard("sim:r=1k");
  EXPECT_EQ(meters::gui::RememberedSoundCard("ommix"), "USB Audio");
}

// While the meter measures on a simulated device its caption and its details say so, and the
// card it measured on before is the one the next start opens; every name chosen is offered
// again, the newest first.
TEST_F(WindowTest, ASimulatedDeviceIsToldInTheCaptionAndTheDetailsAndIsNotRemembered) {
  form_ = std::make_unique<TForm1>(meters::MakeAudioDevices("sim:r=4.7k"), boxes_.boxes());
  form_->Create();
  form_->ShowCentred();
  const auto card_line = [this] {
    return form_->details().findChild<QLabel*>(QStringLiteral("SoundCard"))->text();
  };
  EXPECT_EQ(form_->windowTitle(), QStringLiteral("Измеритель R,C,L — имитатор"));
  EXPECT_EQ(card_line(), QStringLiteral("Имитатор, без звуковой карты: sim:r=4.7k"));
  meters::ScriptedInputDevice* card = nullptr;
  form_->make_devices = [&](const std::string& name) {
    return meters::IsSimulatedDevice(name) ? meters::MakeAudioDevices(name)
                                           : meters::testing::ScriptedCard(name, card);
  };
  form_->SwitchSoundCard("USB Audio");
  EXPECT_EQ(form_->windowTitle(), QStringLiteral("Измеритель R,C,L"));
  EXPECT_EQ(card_line(), QStringLiteral("Звуковая карта: USB Audio"));
  form_->SwitchSoundCard("sim:r=0");
  EXPECT_EQ(form_->windowTitle(), QStringLiteral("Измеритель R,C,L — имитатор"));
  EXPECT_EQ(card_line(), QStringLiteral("Имитатор, без звуковой карты: sim:r=0"));
  form_->SwitchSoundCard("sim:r=4.7k,c=1e-18");
  EXPECT_TRUE(boxes_.errors.empty());
  EXPECT_EQ(meters::gui::RememberedSoundCard("ommix"), "USB Audio");
  EXPECT_EQ(meters::gui::RecentSoundCards("ommix"),
            (std::vector<std::string>{"sim:r=4.7k,c=1e-18", "sim:r=0", "USB Audio"}));
}

// The sound-card choice: its heading says that the first card is the system's default only when
// it is; the names chosen last are offered, newest first, in the editable line, and the one
// picked there is the choice.
TEST_F(WindowTest, TheSoundCardChoiceOffersTheNamesChosenLast) {
  struct Case {
    meters::SoundCardList cards;
    QString heading;
  };
  const Case cases[] = {
      {{{"HDA Intel PCH", "USB Audio"}, true},
       QStringLiteral("Звуковые карты (первая — системная по умолчанию):")},
      {{{"USB Audio"}, false}, QStringLiteral("Звуковые карты:")},
  };
  const std::vector<std::string> recent = {"sim:r=0", "sim:r=4.7k,c=1e-18", "USB Audio"};
  for (const Case& c : cases) {
    QString heading;
    QStringList offered;
    QString shown;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      heading = dialog->findChild<QLabel*>(QStringLiteral("CardsHeading"))->text();
      auto* name = dialog->findChild<QComboBox*>(QStringLiteral("Device"));
      shown = name->currentText();
      for (int i = 0; i < name->count(); ++i) offered.append(name->itemText(i));
      name->setCurrentIndex(1);
      dialog->accept();
    });
    const std::optional<std::string> chosen =
        meters::gui::AskSoundCard(nullptr, c.cards, recent, "USB Audio");
    EXPECT_EQ(heading, c.heading);
    EXPECT_EQ(shown, QStringLiteral("USB Audio"));
    EXPECT_EQ(offered, (QStringList{"sim:r=0", "sim:r=4.7k,c=1e-18", "USB Audio"}));
    EXPECT_EQ(chosen, "sim:r=4.7k,c=1e-18");
  }
}

TEST_F(WindowTest, TheJigMeasuresInTheWindowFromAnotherThread) {
  form_ = std::make_unique<TForm1>(meters::MakeAudioDevices("sim:r=4.7k"), boxes_.boxes());
  form_->Create();
  form_->ShowCentred();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return Text("Label9").contains(QStringLiteral("4.7")); }, kEventWaitMs))
      << Text("Label9").toStdString();
  EXPECT_EQ(Text("Label12"), QStringLiteral(" кОм"));
  EXPECT_EQ(Text("Label10"), QStringLiteral("  4.70"));
  EXPECT_TRUE(boxes_.errors.empty());
}

TEST_F(WindowTest, TheDetailsOpenFromTheMenuAndF2FollowTheBlocksAndLeaveTheSettingsAlone) {
  TForm1& form = Make();
  Record(20000, 2000);
  const std::string files[] = {ReadFile("ommix.dat"), ReadFile("ommix_r.dat")};
  DetailsWindow& details = form.details();
  EXPECT_FALSE(details.isVisible());
  ChooseFromMenu(Child("Label9"), QStringLiteral("Подробно…"));
  ASSERT_TRUE(details.isVisible());
  EXPECT_EQ(details.windowTitle(), QStringLiteral("Подробно — Измеритель R,C,L"));
  details.close();
  QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
  QApplication::sendEvent(Child("Edit1"), &f2);
  ASSERT_TRUE(details.isVisible());
  const long seen = details.blocks_seen();
  Record(20000, 2000);
  Record(30000, 3000);
  EXPECT_EQ(details.blocks_seen(), seen + 2);
  EXPECT_GT(SeriesPoints(&details, "Waveform", 0), 0);
  EXPECT_GT(SeriesPoints(&details, "Waveform", 1), 0);
  // The menu's check mark is the main window's precise option.
  ChooseFromMenu(Child("Panel1"), QStringLiteral("Точные показания"));
  EXPECT_TRUE(form.program().precise_display);
  details.close();
  EXPECT_EQ(ReadFile("ommix.dat"), files[0]);
  EXPECT_EQ(ReadFile("ommix_r.dat"), files[1]);
  EXPECT_TRUE(boxes_.errors.empty());
}

TEST_F(WindowTest, TheLogWritesARowABlockAndAFailedWriteIsToldOnce) {
  TForm1& form = Make();
  DetailsWindow& details = form.details();
  fs::create_directory("logs");
  details.StartLog("logs/run.csv");
  Record(20000, 2000);
  Record(20000, 2000);
  Record(20000, 2000);
  EXPECT_EQ(details.logged_rows(), 3);
  details.StopLog();
  // Recorded after StopLog(), so a row written late would show in the line count below.
  Record(20000, 2000);
  const std::string text = ReadFile("logs/run.csv");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);  // the header and three rows

  details.StartLog("logs/second.csv");
  Record(20000, 2000);
  // On Linux a file that is already open goes on accepting writes after it has been deleted.
  // Watching for write errors on one open stream would therefore miss this, and the log has to
  // notice that its path is gone.
  fs::remove_all("logs");  // the folder goes away while the log runs
  Record(20000, 2000);
  Record(20000, 2000);
  // Two blocks followed the loss but there is one box: the first failure ends the log, and the
  // next block has nothing to write to.
  ASSERT_EQ(boxes_.errors.size(), 1u);
  EXPECT_FALSE(details.logging());
  EXPECT_TRUE(details.log_status().contains(QStringLiteral("остановлена")))
      << details.log_status().toStdString();
  EXPECT_EQ(Text("Label2"), QStringLiteral(" 610 мВ"));  // measuring goes on
}

TEST_F(WindowTest, TheLogIsNeverOneOfTheProgramsOwnFilesWhateverItsName) {
  TForm1& form = Make();
  DetailsWindow& details = form.details();
  fs::create_directory("sub");
  const std::string rang = ReadFile("rang");
  // The same protection under three spellings: the plain name, a detour through a real subfolder,
  // and an absolute path. Comparing the text of the names would catch only the first.
  for (const std::string& path : {std::string("rang"), std::string("sub/../ommix.dat"),
                                  (fs::current_path() / "ommix_r.dat").string()}) {
    // The refusal comes as an exception from StartLog(), not as a box; showing it is left to the
    // caller.
    EXPECT_THROW(details.StartLog(path), meters::AppError) << path;
    EXPECT_FALSE(details.logging());
  }
  // The files must be intact as well: opening one for writing before the check would already have
  // emptied it.
  EXPECT_EQ(ReadFile("rang"), rang);
  EXPECT_EQ(ReadFile("ommix.dat"), kSettings);
}

TEST_F(WindowTest, AnotherSoundCardMeasuresAtOnceWithEverySettingKeptAndIsRemembered) {
  TForm1& form = Make();
  Record(20000, 2000);
  // Moves the volume away from the file's 50, so that settings read again from disk during the
  // switch would be noticed.
  form.program().TrackBar1Change(35);
  // A copy, not a reference: it has to keep the state from before the switch for the comparisons
  // below.
  const MeterControls controls = form.program().meter.controls;
  const double reference = form.program().meter.state.RefResistance;
  meters::ScriptedInputDevice* second = nullptr;
  meters::ScriptedInputDevice* refused = nullptr;
  // Takes the place of the real device factory. The lambda captures the two pointers by reference,
  // and ScriptedDevices fills them in when the form asks for the card.
  form.make_devices = [&](const std::string& name) {
    return name == "refused" ? meters::testing::ScriptedDevices(refused, false)
                             : meters::testing::ScriptedDevices(second);
  };
  form.SwitchSoundCard("USB Audio");
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(boxes_.errors.empty());
  // Record() must feed the new device from here on, since the form has let go of the one input_
  // pointed to.
  input_ = second;
  Record(30000, 3000);
  EXPECT_EQ(Text("Label2"), QStringLiteral(" 916 мВ"));
  EXPECT_EQ(form.program().meter.controls.TrackBar1, controls.TrackBar1);
  EXPECT_EQ(form.program().meter.controls.Edit1, controls.Edit1);
  EXPECT_EQ(form.program().meter.controls.ComboBox1Items, controls.ComboBox1Items);
  EXPECT_EQ(form.program().meter.state.RefResistance, reference);
  EXPECT_EQ(meters::gui::RememberedSoundCard("ommix"), "USB Audio");

  // A card that does not open: its error is shown, the meter stays where it was, and the
  // choice is not remembered.
  form.SwitchSoundCard("refused");
  ASSERT_EQ(boxes_.errors.size(), 1u);
  EXPECT_EQ(meters::gui::RememberedSoundCard("ommix"), "USB Audio");
  // input_ still points to the second device, and the block gets through only if the failed switch
  // left that device in use. 610 after 916 shows that it was really measured.
  Record(20000, 2000);
  EXPECT_EQ(Text("Label2"), QStringLiteral(" 610 мВ"));
}

// The details window logs the record the console logs: the program's row of the block, the
// wiring check included, only its time being the window's.
TEST_F(WindowTest, OnTheJigTheWindowLogsTheProgramsRowOfEachBlock) {
  form_ = std::make_unique<TForm1>(meters::MakeAudioDevices("sim:r=4.7k"), boxes_.boxes());
  form_->Create();
  DetailsWindow& details = form_->details();
  const BlockResults& results = form_->program().results;
  details.StartLog("run.csv");
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return results.wiring().fault == WiringFault::kNone; }, kEventWaitMs))
      << results.wiring().text;
  const auto after_time = [](const std::string& record) { return record.substr(record.find(',')); };
  const std::string text = ReadFile("run.csv");
  const std::size_t last = text.rfind("\r\n", text.size() - 3);
  ASSERT_NE(last, std::string::npos);
  const std::string expected =
      meters::CsvRecord(form_->program().LogRow(std::chrono::system_clock::now()));
  EXPECT_EQ(after_time(text.substr(last + 2)), after_time(expected));
  EXPECT_NE(expected.find(results.wiring().text), std::string::npos);
  details.StopLog();
  EXPECT_TRUE(boxes_.errors.empty());
}

// The jig's tone on the oscilloscope: held still on the left channel's rise, two to five of its
// periods across, a vertical scale that holds its peak without dwarfing it.
TEST_F(WindowTest, OnTheJigTheScopeShowsAFewPeriodsAtTheTonesScale) {
  form_ = std::make_unique<TForm1>(meters::MakeAudioDevices("sim:r=4.7k"), boxes_.boxes());
  form_->Create();
  form_->ShowCentred();
  form_->OpenDetails();
  const PreciseReading& reading = form_->program().precise.reading();
  ASSERT_TRUE(QTest::qWaitFor([&] { return reading.settled && reading.valid; }, kEventWaitMs));
  QTest::qWait(400);  // a redraw of a settled block
  auto* scope = form_->details().findChild<meters::gui::ScopePlot*>(QStringLiteral("Waveform"));
  ASSERT_NE(scope, nullptr);
  EXPECT_FALSE(scope->corner_text().contains(QStringLiteral("нет синхронизации")))
      << scope->corner_text().toStdString();
  const auto* left = static_cast<QXYSeries*>(scope->chart()->series()[0]);
  ASSERT_GT(left->count(), 0);
  const double ms = left->at(left->count() - 1).x();
  const double period_ms = 1000 / reading.frequency;
  EXPECT_GE(ms, 2 * period_ms - 0.1);
  EXPECT_LE(ms, 5 * period_ms + 0.1);
  const double peak_mv = 1000 * std::pow(10, reading.left_dbfs / 20);
  EXPECT_GE(scope->full_scale_mv(0), peak_mv);
  EXPECT_LE(scope->full_scale_mv(0), 2.5 * peak_mv);
  EXPECT_TRUE(boxes_.errors.empty());
}

// On the jig, as an operator would: the details follow the blocks, crossed inputs are told in
// the details and on the level line, and another card is taken from the menu without a restart.
TEST_F(WindowTest, OnTheJigTheWiringCheckTellsOfCrossedInputs) {
  form_ = std::make_unique<TForm1>(meters::MakeAudioDevices("sim:r=4.7k"), boxes_.boxes());
  form_->Create();
  form_->ShowCentred();
  form_->OpenDetails();
  DetailsWindow& details = form_->details();
  const BlockResults& results = form_->program().results;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return results.wiring().fault == WiringFault::kNone; }, kEventWaitMs))
      << results.wiring().text;
  EXPECT_EQ(Child("Panel2")->toolTip(), QString::fromStdString(results.wiring().text));
  EXPECT_TRUE(details.value_text().contains(QStringLiteral("кОм")))
      << details.value_text().toStdString();
  EXPECT_GT(SeriesPoints(&details, "Trend", 0), 0);
  form_->SwitchSoundCard("sim:r=4.7k,swap=1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return results.wiring().fault == WiringFault::kSwapped; },
                              kEventWaitMs))
      << results.wiring().text;
  EXPECT_EQ(Child("Panel2")->toolTip(), QString::fromStdString(results.wiring().text));
  EXPECT_EQ(details.wiring_text(), QString::fromStdString(results.wiring().text));
  EXPECT_TRUE(boxes_.errors.empty());
}

// A calibration step from the details, on the jig with its leads joined: the operator is asked
// first, a cancelled step leaves nothing behind, and a finished one is written and shown.
TEST_F(WindowTest, TheDetailsCalibrateAShortAfterAskingAndACancelledStepWritesNothing) {
  form_ = std::make_unique<TForm1>(meters::MakeAudioDevices("sim:r=0,ref=1000,noise=2,gain2=1.01"),
                                   boxes_.boxes());
  form_->Create();
  form_->ShowCentred();
  form_->OpenDetails();
  DetailsWindow& details = form_->details();
  auto* button = details.findChild<QPushButton*>(QStringLiteral("Calibrateshort"));
  auto* progress = details.findChild<QProgressBar*>(QStringLiteral("CalibrationProgress"));
  auto* cancel = details.findChild<QPushButton*>(QStringLiteral("CancelCalibration"));
  ASSERT_TRUE(button != nullptr && progress != nullptr && cancel != nullptr);
  EXPECT_EQ(details.standard_text(Standard::kShort), QStringLiteral("не проводилась"));

  // A load without its value is refused before anything is asked.
  details.findChild<QPushButton*>(QStringLiteral("Calibrateload"))->click();
  EXPECT_EQ(boxes_.errors.size(), 1u);
  EXPECT_TRUE(boxes_.questions.empty());
  boxes_.errors.clear();

  boxes_.answer = false;
  button->click();
  EXPECT_EQ(form_->program().calibration_step(), nullptr);
  boxes_.answer = true;
  button->click();
  ASSERT_EQ(boxes_.questions.size(), 2u);
  EXPECT_EQ(boxes_.questions[1].text,
            QStringLiteral("Замкните щупы накоротко.\n\nУстановите R 1 кОм."));
  EXPECT_FALSE(button->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return progress->value() > 0; }, kEventWaitMs));
  EXPECT_TRUE(cancel->isVisible());
  cancel->click();
  EXPECT_EQ(form_->program().calibration_step(), nullptr);
  EXPECT_EQ(details.calibration_message(), QStringLiteral("Калибровка «Замкнуто» отменена"));
  EXPECT_TRUE(button->isEnabled());
  EXPECT_FALSE(progress->isVisible());
  QTest::qWait(200);
  EXPECT_FALSE(fs::exists(kFrequencyCalibrationFile));

  button->click();
  ASSERT_NE(form_->program().calibration_step(), nullptr);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return form_->program().calibration_step() == nullptr; }, 30000));
  EXPECT_TRUE(boxes_.errors.empty()) << boxes_.errors[0].text.toStdString();
  EXPECT_EQ(details.calibration_message(), QStringLiteral("Калибровка «Замкнуто» выполнена"));
  // A long card name is shortened on the line and given whole in its hint.
  const QString line = details.standard_text(Standard::kShort);
  EXPECT_TRUE(line.contains(QRegularExpression(
      QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d, «sim:.*», 48 кГц, 20 Гц – 20.5 кГц$"))))
      << line.toStdString();
  EXPECT_EQ(details.findChild<QLabel*>(QStringLiteral("Calibrationshort"))->toolTip(),
            QStringLiteral("sim:gain2=1.01"));
  EXPECT_TRUE(button->isEnabled());
  EXPECT_FALSE(ReadFrequencyCalibration(kFrequencyCalibrationFile)
                   .Curve(ReferenceSlot::kOneKilohm, Standard::kShort)
                   .empty());
  EXPECT_EQ(details.standard_text(Standard::kOpen), QStringLiteral("не проводилась"));
  // A file damaged since is kept beside by the next step, and a box says where.
  WriteFile(kFrequencyCalibrationFile, "ommix frequency calibration 1\r\ncurve 1k short\r\n");
  button->click();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return form_->program().calibration_step() == nullptr; }, 30000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes_.errors.empty(); }, 2000));
  EXPECT_TRUE(boxes_.errors[0].text.startsWith(
      QStringLiteral("Файл калибровки ommix_osl.dat не прочитан (строка 3: ожидалось «time»); он "
                     "сохранён как ommix_osl.dat.refused-")))
      << boxes_.errors[0].text.toStdString();
  EXPECT_FALSE(ReadFrequencyCalibration(kFrequencyCalibrationFile)
                   .Curve(ReferenceSlot::kOneKilohm, Standard::kShort)
                   .empty());
  // With its frame, the window still fits a screen of 768 lines.
  EXPECT_LE(details.minimumSizeHint().height(), 768 - 30);
}

// On the simulated jig the calibration group puts each standard in the clamps and the part back
// through the device switch, without typing: the card's keys stay, and with them the card the
// calibration is made on; the wiring check follows what the clamps hold, and once the short of
// the walk is measured it tells the joined leads for certain.
TEST_F(WindowTest, OnTheJigTheCalibrationGroupPutsTheStandardsInTheClampsAndThePartBack) {
  const std::string part = "sim:card=typical,r=4.7k,noise=1,hum2=1.6m";
  form_ = std::make_unique<TForm1>(meters::MakeAudioDevices(part), boxes_.boxes());
  form_->Create();
  form_->ShowCentred();
  form_->OpenDetails();
  DetailsWindow& details = form_->details();
  const OmmixProgram& program = form_->program();
  const BlockResults& results = program.results;
  const auto button = [&](const char* name) {
    auto* found = details.findChild<QAbstractButton*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  };
  const auto wiring = [&](WiringFault fault) {
    return QTest::qWaitFor([&] { return results.wiring().fault == fault; }, kEventWaitMs);
  };
  auto* row = details.findChild<QWidget*>(QStringLiteral("JigRow"));
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->isVisible());
  EXPECT_FALSE(button("JigPart")->isEnabled());
  ASSERT_TRUE(wiring(WiringFault::kNone)) << results.wiring().text;

  button("Jigshort")->click();
  EXPECT_EQ(program.device_name(), "sim:card=typical,r=0,noise=1,hum2=1.6m");
  EXPECT_TRUE(button("JigPart")->isEnabled());
  EXPECT_EQ(button("JigPart")->toolTip(), QString::fromStdString(part));
  ASSERT_TRUE(wiring(WiringFault::kShorted)) << results.wiring().text;
  EXPECT_TRUE(
      details.wiring_text().startsWith(QStringLiteral("Выводы замкнуты (или меньше 70 Ом)")))
      << details.wiring_text().toStdString();
  // The whole text is shown, wrapped where the row is too narrow for it, and is its tooltip.
  const auto* line = details.findChild<QLabel*>(QStringLiteral("Wiring"));
  EXPECT_EQ(line->toolTip(), details.wiring_text());
  QTest::qWait(100);  // the layout takes the longer text in
  EXPECT_LE(line->heightForWidth(line->width()), line->height());
  boxes_.answer = true;
  button("Calibrateshort")->click();
  ASSERT_NE(program.calibration_step(), nullptr);
  EXPECT_FALSE(button("Jigopen")->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return program.calibration_step() == nullptr; }, 30000));
  EXPECT_EQ(details.calibration_message(), QStringLiteral("Калибровка «Замкнуто» выполнена"));
  EXPECT_EQ(details.findChild<QLabel*>(QStringLiteral("Calibrationshort"))->toolTip(),
            QStringLiteral("sim:card=typical"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return results.wiring().text == "Выводы замкнуты: правый канал равен левому"; },
      kEventWaitMs))
      << results.wiring().text;

  button("Jigopen")->click();
  EXPECT_EQ(program.device_name(), "sim:card=typical,c=1e-18,noise=1,hum2=1.6m");
  ASSERT_TRUE(wiring(WiringFault::kOpen)) << results.wiring().text;
  // Nothing typed: the load is the reference's own value, which the step then takes too.
  button("Jigload")->click();
  EXPECT_EQ(details.findChild<QLineEdit*>(QStringLiteral("LoadOhms"))->text(),
            QStringLiteral("1k"));
  EXPECT_EQ(program.device_name(), "sim:card=typical,r=1000,noise=1,hum2=1.6m");
  ASSERT_TRUE(wiring(WiringFault::kNone)) << results.wiring().text;

  button("JigPart")->click();
  EXPECT_EQ(program.device_name(), part);
  EXPECT_FALSE(button("JigPart")->isEnabled());
  ASSERT_TRUE(wiring(WiringFault::kNone)) << results.wiring().text;
  EXPECT_TRUE(boxes_.errors.empty()) << boxes_.errors[0].text.toStdString();
  // Another card than the jig has no clamps to set.
  form_->SwitchSoundCard("sim:f1=200,f2=200");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !row->isVisible(); }, kEventWaitMs));
}

// The readings as a bench LCR meter shows them, for a few components on the jig: the circuit
// chosen (or on "auto" the one |Z| calls for), and "—" for what is lost in the noise, such as
// the D, Q, X and phase of a resistor.
TEST_F(WindowTest, TheDetailsShowTheEquivalentCircuitAndDashWhatIsLostInTheNoise) {
  using ommix::testing::Component;
  struct Case {
    const char* name;
    const char* radio;
    Component x;
    int circuit;  // 0 auto, 1 series, 2 parallel
    QString element_name;
    const char* element_unit;  // in the element's text; nullptr: "—"
    QString resistance_name;
    QString loss;  // a regular expression
    bool reactance_shown;
  };
  const QString number = QStringLiteral("[0-9.e+\u2212-]+");
  const Case cases[] = {
      {"4.7 kOhm",
       "RadioButton1",
       {.r = 4700},
       0,
       QStringLiteral("Cs / Ls:"),
       nullptr,
       QStringLiteral("Rs:"),
       QStringLiteral("^D = —, Q = —$"),
       false},
      {"100 nF with 2 Ohm, series",
       "RadioButton2",
       {.r = 2, .c = 100e-9},
       1,
       QStringLiteral("Cs:"),
       "нФ",
       QStringLiteral("Rs:"),
       QStringLiteral("^D = ") + number + QStringLiteral("$"),
       true},
      {"100 nF with 2 Ohm, parallel",
       "RadioButton2",
       {.r = 2, .c = 100e-9},
       2,
       QStringLiteral("Cp:"),
       "нФ",
       QStringLiteral("Rp:"),
       QStringLiteral("^D = ") + number + QStringLiteral("$"),
       true},
  };
  Make();
  form_->OpenDetails();
  DetailsWindow& details = form_->details();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Child<QRadioButton>(c.radio)->click();
    details.ChooseCircuit(c.circuit);
    for (int block = 0; block < 30; ++block) RecordJig(c.x, 1000);
    EXPECT_EQ(details.field_text("ElementName"), c.element_name);
    EXPECT_EQ(details.field_text("ResistanceName"), c.resistance_name);
    const QString element = details.field_text("Element");
    if (c.element_unit == nullptr) {
      EXPECT_EQ(element, QStringLiteral("—"));
    } else {
      EXPECT_TRUE(element.contains(QStringLiteral(" ± ")) &&
                  element.endsWith(QString::fromUtf8(c.element_unit)))
          << element.toStdString();
    }
    EXPECT_TRUE(details.field_text("Resistance").contains(QStringLiteral("Ом")));
    EXPECT_TRUE(details.field_text("Loss").contains(QRegularExpression(c.loss)))
        << details.field_text("Loss").toStdString();
    EXPECT_EQ(details.field_text("Reactance") != QStringLiteral("—"), c.reactance_shown)
        << details.field_text("Reactance").toStdString();
    EXPECT_EQ(details.field_text("Phase") != QStringLiteral("—"), c.reactance_shown)
        << details.field_text("Phase").toStdString();
    EXPECT_EQ(details.field_text("Range").left(11), QStringLiteral("В диапазоне"));
  }
  // The choice is the user's: a new window starts with it.
  EXPECT_EQ(meters::gui::UserSettings("ommix").value(meters::gui::kDetailsCircuitKey).toString(),
            QStringLiteral("parallel"));
}

// The readings keep the widths reserved for them, and every one fits its own, however many
// digits the noiseless jig's tiny uncertainties would ask for: on recorded blocks, then live on
// the jig's capacitor in Rx, whose D and Q both stand clear of the noise, in powers of ten.
TEST_F(WindowTest, TheDetailsReadingsFitTheWidthsKeptForThem) {
  using ommix::testing::Component;
  const auto expect_fit = [](DetailsWindow& details, int least) {
    EXPECT_EQ(details.minimumSizeHint().width(), least);
    details.resize(details.minimumSizeHint());
    details.layout()->activate();
    for (const QLabel* label : details.findChildren<QLabel*>()) {
      if (!label->isVisible() || label->wordWrap()) continue;
      EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
          << label->text().toStdString();
    }
  };
  const struct {
    const char* name;
    const char* radio;
    Component x;
  } cases[] = {
      {"4.7 kOhm", "RadioButton1", {.r = 4700}},
      {"100 nF with 0.2 Ohm in Rx", "RadioButton1", {.r = 0.2, .c = 100e-9}},
      {"100 nF with 2 Ohm in Cx", "RadioButton2", {.r = 2, .c = 100e-9}},
  };
  Make();
  form_->OpenDetails();
  const int least = form_->details().minimumSizeHint().width();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Child<QRadioButton>(c.radio)->click();
    for (int block = 0; block < 30; ++block) RecordJig(c.x, 1000);
    expect_fit(form_->details(), least);
  }
  form_.reset();
  form_ = std::make_unique<TForm1>(meters::MakeAudioDevices("sim:c=100n"), boxes_.boxes());
  form_->Create();
  form_->ShowCentred();
  form_->OpenDetails();
  DetailsWindow& details = form_->details();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return details.field_text("Loss").count(QStringLiteral("e")) == 2; }, 10000))
      << details.field_text("Loss").toStdString();
  expect_fit(details, least);
}

// The headline names the part the phase tells, whatever the mode, and the trend follows it; the
// button beside it turns to the mode's own quantity.
TEST_F(WindowTest, TheDetailsHeadlineNamesTheCapacitorInTheModeForResistors) {
  Make();
  form_->OpenDetails();
  DetailsWindow& details = form_->details();
  const ommix::testing::Component x{.r = 0.08, .c = 100e-9};
  for (int block = 0; block < 10; ++block) RecordJig(x, 1000, 0.5);
  EXPECT_TRUE(details.value_text().endsWith(QStringLiteral("нФ")))
      << details.value_text().toStdString();
  EXPECT_EQ(form_->program().results.trend_kind(), PreciseKind::Capacitance);
  details.ShowModeQuantity(true);
  EXPECT_TRUE(details.value_text().endsWith(QStringLiteral("Ом")))
      << details.value_text().toStdString();
  details.ShowModeQuantity(false);
  EXPECT_TRUE(details.value_text().endsWith(QStringLiteral("нФ")));
}

// The bench group, off until asked for, sorts each part once between open leads against the
// typed nominal, green or red, and counts them; the window still fits the screen.
TEST_F(WindowTest, TheDetailsBenchGroupSortsEachPartOnceAndCountsIt) {
  Make();
  form_->OpenDetails();
  DetailsWindow& details = form_->details();
  EXPECT_FALSE(details.findChild<QWidget*>(QStringLiteral("BenchVerdict"))->isVisible());
  const int height = details.sizeHint().height();
  details.SetBench(true, QStringLiteral("100n"), QStringLiteral("5"), 1);
  EXPECT_TRUE(details.findChild<QWidget*>(QStringLiteral("BenchVerdict"))->isVisible());
  // It takes the calibration's place.
  EXPECT_LE(details.sizeHint().height(), height);
  EXPECT_FALSE(details.findChild<QWidget*>(QStringLiteral("LoadOhms"))->isVisible());
  const ommix::testing::Component open{.r = 1e12};
  const struct {
    ommix::testing::Component part;
    const char* verdict;
    const char* counts;
  } parts[] = {
      {{.r = 0.08, .c = 100e-9}, "годен", "Годен: 1   брак: 0   не ясно: 0"},
      {{.r = 0.08, .c = 120e-9}, "брак", "Годен: 1   брак: 1   не ясно: 0"},
      {{.r = 0.08, .c = 99e-9}, "годен", "Годен: 2   брак: 1   не ясно: 0"},
  };
  for (const auto& p : parts) {
    SCOPED_TRACE(p.verdict);
    for (int block = 0; block < 4; ++block) RecordJig(open, 1000, 0.5);
    for (int block = 0; block < 10; ++block) RecordJig(p.part, 1000, 0.5);
    EXPECT_EQ(details.field_text("BenchVerdict"), QString::fromUtf8(p.verdict))
        << details.field_text("BenchDeviation").toStdString();
    EXPECT_EQ(details.field_text("BenchCounts"), QString::fromUtf8(p.counts));
  }
  details.findChild<QPushButton*>(QStringLiteral("BenchReset"))->click();
  EXPECT_EQ(details.field_text("BenchCounts"), QStringLiteral("Годен: 0   брак: 0   не ясно: 0"));
  details.SetBench(false, QString(), QStringLiteral("5"), 1);
  EXPECT_TRUE(details.findChild<QWidget*>(QStringLiteral("LoadOhms"))->isVisible());
}

// A component far outside the range of the mode's reference is told with the mode, named as the
// main window's radio buttons name it, that measures it well; in that mode the line says so.
TEST_F(WindowTest, TheDetailsTellAComponentOutsideTheReferencesRangeAndTheModeThatFitsIt) {
  Make();
  form_->OpenDetails();
  DetailsWindow& details = form_->details();
  const ommix::testing::Component x{.r = 4.7e6};
  for (int block = 0; block < 10; ++block) RecordJig(x, 1000, 0.5);
  EXPECT_EQ(details.field_text("Range"),
            QStringLiteral("Вне диапазона опорного 1 кОм: для точности выберите «") +
                Child("RadioButton6")->toolTip() + QStringLiteral("»"));
  Child<QRadioButton>("RadioButton6")->click();  // "Уберите R."
  for (int block = 0; block < 10; ++block) RecordJig(x, 0, 0.5);
  EXPECT_EQ(details.field_text("Range"), QStringLiteral("В диапазоне без опорного резистора"));
  EXPECT_TRUE(details.value_text().contains(QStringLiteral("МОм")))
      << details.value_text().toStdString();
}

// In Lx the halves alternate every second: each keeps its reading while the other is measured,
// the levels and the wiring check stay through the blocks after a switch, and no field or row
// changes its size.
TEST_F(WindowTest, InLxEachHalfKeepsItsReadingAndNothingFlashesThroughTheSwitches) {
  Make();
  // The halves switch here after every 12 blocks: the window's own Timer1 would switch them
  // too, at whatever block a loaded machine has reached after a second.
  Child<QTimer>("Timer1")->stop();
  form_->OpenDetails();
  DetailsWindow& details = form_->details();
  const ommix::testing::Component coil{.r = 10, .l = 10e-3};
  Child<QRadioButton>("RadioButton3")->click();
  const char* fields[] = {"PreciseValue", "Element", "Resistance", "Loss",
                          "SecondHalf",   "Range",   "Wiring"};
  auto* left = details.findChild<meters::gui::LevelBar*>(QStringLiteral("LeftLevel"));
  auto* right = details.findChild<meters::gui::LevelBar*>(QStringLiteral("RightLevel"));
  ASSERT_TRUE(left != nullptr && right != nullptr);
  std::vector<QRect> places;
  int shown = 0;
  for (int half = 0; half < 5; ++half) {
    for (int block = 0; block < 12; ++block) {
      RecordJig(coil, 1000);
      if (details.value_text() == QStringLiteral("ожидание…")) continue;  // the first reading
      ++shown;
      details.layout()->activate();
      QStringList texts{left->text(), right->text()};
      std::vector<QRect> now;
      for (const char* field : fields) {
        texts << details.field_text(field);
        now.push_back(details.findChild<QLabel*>(QString::fromLatin1(field))->geometry());
      }
      SCOPED_TRACE(texts.join(QStringLiteral(" | ")).toStdString());
      for (const QString& text : texts) {
        EXPECT_FALSE(text.isEmpty() || text.contains(QStringLiteral("ожидание")) ||
                     text.contains(QStringLiteral("нет значения")) ||
                     text.contains(QStringLiteral("нет сигнала")));
      }
      if (places.empty()) places = now;
      EXPECT_EQ(now, places);
    }
    Timer1Timer(form_->program().meter);
  }
  EXPECT_GT(shown, 24);
  // The reactive half at the frequency for Lx above, the resistive one at that for Rx below.
  EXPECT_EQ(details.field_text("ElementName"), QStringLiteral("Ls:"));
  EXPECT_EQ(details.field_text("Element").left(1), QStringLiteral("1"));
  EXPECT_TRUE(details.field_text("Element").endsWith(QStringLiteral("мГн")));
  EXPECT_TRUE(details.field_text("Loss").startsWith(QStringLiteral("Q = ")));
  EXPECT_TRUE(details.field_text("SecondHalf").startsWith(QStringLiteral("На 200.00 Гц: Ls = ")))
      << details.field_text("SecondHalf").toStdString();
  EXPECT_TRUE(boxes_.errors.empty());
}

// --desktop without its per-user folder: a program started from the menu has no terminal, so
// the error is shown in a box as well as on standard error, and no window opens.
// The impedance sweep window on the jig's loudspeaker, a fast sweep of a few points (each takes
// about two seconds of real time).
constexpr const char* kLoudspeaker = "sim:net=r6.2+l0.4m+(r40|l20m|c400u)";

void SetUpSweep(SweepWindow& window, int from, int to, int points, bool fast) {
  window.findChild<QSpinBox*>(QStringLiteral("SweepFrom"))->setValue(from);
  window.findChild<QSpinBox*>(QStringLiteral("SweepTo"))->setValue(to);
  window.findChild<QSpinBox*>(QStringLiteral("SweepPoints"))->setValue(points);
  window.findChild<QComboBox*>(QStringLiteral("SweepKind"))->setCurrentIndex(fast ? 1 : 0);
}

TEST_F(WindowTest, TheSweepWindowSweepsALoudspeakerShowsItsResonanceAndWritesItsPoints) {
  form_ = std::make_unique<TForm1>(meters::MakeAudioDevices(kLoudspeaker), boxes_.boxes());
  form_->Create();
  form_->ShowCentred();
  ChooseFromMenu(Child("Label9"), QStringLiteral("Частотная характеристика…"));
  SweepWindow& window = form_->sweep_window();
  ASSERT_TRUE(window.isVisible());
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Частотная характеристика — Измеритель R,C,L"));
  EXPECT_EQ(window.reference_text().toStdString(),
            "Режим «Rx до 100 кОм»: через опорный резистор 1.000 кОм (с входом карты 979.2 Ом)");
  SetUpSweep(window, 20, 2000, 25, true);
  // The seconds the fast sweep averages, 1 to 100.
  auto* averages = window.findChild<QSpinBox*>(QStringLiteral("SweepAverages"));
  ASSERT_NE(averages, nullptr);
  EXPECT_EQ(averages->value(), 1);
  EXPECT_EQ(averages->maximum(), 100);
  auto* start = window.findChild<QPushButton*>(QStringLiteral("SweepStart"));
  start->click();
  ASSERT_TRUE(window.running());
  EXPECT_FALSE(start->isEnabled());
  EXPECT_FALSE(averages->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.running(); }, 15000));
  EXPECT_TRUE(boxes_.errors.empty());
  EXPECT_EQ(form_->program().sweep(), nullptr);
  EXPECT_TRUE(window.status_text().startsWith(QStringLiteral("Готово: 25 точек")))
      << window.status_text().toStdString();

  // |Z| on log-log axes above the phase, every point good, the axes in engineering units.
  meters::gui::SweepPlot& upper = window.upper_plot();
  meters::gui::SweepPlot& lower = window.lower_plot();
  EXPECT_EQ(upper.good_points(), 25);
  EXPECT_EQ(lower.good_points(), 25);
  EXPECT_EQ(upper.other_points(), 0);
  EXPECT_EQ(upper.previous_points(), 0);
  EXPECT_TRUE(upper.frequency_labels().contains(QStringLiteral("100 Гц")));
  EXPECT_TRUE(upper.frequency_labels().contains(QStringLiteral("1 кГц")));
  EXPECT_TRUE(upper.value_labels().contains(QStringLiteral("10 Ом")))
      << upper.value_labels().join(' ').toStdString();
  EXPECT_EQ(lower.value_title(), QStringLiteral("фаза, °"));
  // The resonance and the loudspeaker's parameters, within a few per cent of the model's.
  const QString resonances = window.resonance_text();
  const auto number_after = [&](const QString& name) {
    const QRegularExpressionMatch m =
        QRegularExpression(QRegularExpression::escape(name) + QStringLiteral(" = ([0-9.]+)"))
            .match(resonances);
    return m.hasMatch() ? m.captured(1).toDouble() : NAN;
  };
  EXPECT_NEAR(number_after(QStringLiteral("fs")), 56.27, 1.5) << resonances.toStdString();
  EXPECT_NEAR(number_after(QStringLiteral("Re")), 6.2, 0.1);
  EXPECT_NEAR(number_after(QStringLiteral("Qts")), 0.76, 0.1);
  EXPECT_TRUE(resonances.contains(QStringLiteral("Максимум |Z|: 56.")));
  EXPECT_TRUE(resonances.contains(QStringLiteral(" Гц, |Z| ")) &&
              resonances.contains(QStringLiteral(" ± ")))
      << resonances.toStdString();
  EXPECT_TRUE(resonances.contains(QStringLiteral("Zmax = 4")));

  // The cursor reads out the nearest point; the equivalents' view plots C and L.
  window.PointAt(1000);
  const QString cursor = window.cursor_text();
  EXPECT_TRUE(cursor.startsWith(QStringLiteral("f = 928.0 Гц\n|Z| = "))) << cursor.toStdString();
  EXPECT_TRUE(cursor.contains(QStringLiteral("Ls = ")));
  EXPECT_TRUE(cursor.contains(QStringLiteral("Надёжная точка")));
  window.SetView(SweepWindow::View::kSeries);
  EXPECT_EQ(upper.value_title(), QStringLiteral("Cs"));
  EXPECT_GT(upper.good_points(), 0);  // above the resonance the speaker is capacitive
  EXPECT_GT(lower.good_points(), 0);
  EXPECT_EQ(upper.good_points() + lower.good_points(), 25);

  // The points as ommix --sweep --csv writes them, never over the program's own files.
  window.ExportCsv("sweep.csv");
  const std::string csv = ReadFile("sweep.csv");
  std::istringstream lines(csv);
  std::string header, first;
  std::getline(lines, header);
  std::getline(lines, first);
  EXPECT_EQ(header,
            "\xEF\xBB\xBF"
            "frequency_hz,resistance_ohm,reactance_ohm,magnitude_ohm,phase_deg,"
            "sigma_ohm,phase_sigma_deg,usable,issue,better_mode,blocks,left_dbfs,right_dbfs,"
            "calibration,scale\r");
  EXPECT_EQ(first.substr(0, 3), "20,");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 26);
  EXPECT_THROW(window.ExportCsv("ommix.dat"), meters::AppError);
  EXPECT_EQ(ReadFile("ommix.dat"), kSettings);
  window.ExportPng("sweep.png");
  EXPECT_EQ(ReadFile("sweep.png").substr(1, 3), "PNG");

  // A second sweep keeps the first behind it, faint.
  start->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.running(); }, 15000));
  EXPECT_EQ(window.previous_points().size(), 25u);
  EXPECT_EQ(upper.previous_points(), upper.good_points())
      << window.status_text().toStdString()
      << ", the first point: " << SweepIssueText(window.points()[0].issue);
  EXPECT_TRUE(boxes_.errors.empty());

  // Four points cannot locate the peak: it is told where it is and why, with no value.
  SetUpSweep(window, 20, 2000, 4, true);
  start->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.running(); }, 15000));
  const QString coarse = window.resonance_text();
  EXPECT_TRUE(coarse.contains(QStringLiteral("не определён: "))) << coarse.toStdString();
  EXPECT_FALSE(coarse.contains(QStringLiteral(" ± "))) << coarse.toStdString();
  EXPECT_FALSE(coarse.contains(QStringLiteral("Громкоговоритель"))) << coarse.toStdString();
}

// The loudspeaker's model of the whole curve with its sigmas, a sweep kept as the first for
// Vas, and a second sweep with nothing changed, which gives no Vas and says why.
TEST_F(WindowTest, TheSweepWindowFitsTheLoudspeakersModelAndKeepsAFirstSweepForVas) {
  form_ = std::make_unique<TForm1>(meters::MakeAudioDevices(kLoudspeaker), boxes_.boxes());
  form_->Create();
  form_->ShowCentred();
  ChooseFromMenu(Child("Label9"), QStringLiteral("Частотная характеристика…"));
  SweepWindow& window = form_->sweep_window();
  SetUpSweep(window, 15, 2000, 61, true);
  auto* start = window.findChild<QPushButton*>(QStringLiteral("SweepStart"));
  auto* keep = window.findChild<QPushButton*>(QStringLiteral("SweepVasKeep"));
  EXPECT_FALSE(keep->isEnabled());
  start->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.running(); }, 15000));
  const QString model = window.speaker_text();
  const QRegularExpressionMatch fs =
      QRegularExpression(QStringLiteral("fs = ([0-9.]+) ± ([0-9.]+) Гц")).match(model);
  ASSERT_TRUE(fs.hasMatch()) << model.toStdString();
  EXPECT_NEAR(fs.captured(1).toDouble(), 56.27, 0.05);
  EXPECT_GT(fs.captured(2).toDouble(), 0);
  for (const char* name : {"Re = 6.", "Le = 0.", "Qms = 5.6", "Qes = 0.87", "Qts = 0.75",
                           "r0 = 7.4", "f1 = ", "f2 = ", "Zmax = 46."}) {
    EXPECT_TRUE(model.contains(QString::fromUtf8(name))) << name << "\n" << model.toStdString();
  }
  ASSERT_TRUE(keep->isEnabled());
  keep->click();
  EXPECT_TRUE(window.findChild<QLabel*>(QStringLiteral("SweepVas"))
                  ->text()
                  .startsWith(QStringLiteral("Первая развёртка: fs = 56.")));
  start->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.running(); }, 15000));
  EXPECT_TRUE(window.speaker_text().contains(QStringLiteral("Не определён: ")))
      << window.speaker_text().toStdString();
  EXPECT_TRUE(boxes_.errors.empty());
}

TEST_F(WindowTest, ClosingTheSweepWindowMidSweepStopsItAndTimer1AndTheMeterGoOnAsBefore) {
  form_ = std::make_unique<TForm1>(meters::MakeAudioDevices("sim:r=4.7k"), boxes_.boxes());
  form_->Create();
  form_->ShowCentred();
  Child<QRadioButton>("RadioButton3")->click();  // Lx: Timer1 switches the halves every second
  MeterState& s = form_->program().meter.state;
  form_->OpenSweep();
  SweepWindow& window = form_->sweep_window();
  SetUpSweep(window, 20, 20000, 61, false);  // 21 s
  const MeasureMode mode = s.Mode;
  const std::int32_t frequency = s.TestFrequency.load();
  window.Start();
  ASSERT_NE(form_->program().sweep(), nullptr);
  // Timer1 rests while the sweep sets the frequency: no switch of the halves at any tick.
  for (int i = 0; i < 23; ++i) {
    QTest::qWait(100);
    ASSERT_EQ(s.Mode, mode) << i;
  }
  ASSERT_TRUE(window.running());
  EXPECT_GT(window.findChild<QProgressBar*>(QStringLiteral("SweepProgress"))->value(), 0);
  window.close();
  EXPECT_EQ(form_->program().sweep(), nullptr);
  EXPECT_FALSE(window.running());
  EXPECT_TRUE(window.status_text().startsWith(QStringLiteral("Остановлено: измерено ")));
  EXPECT_EQ(s.TestFrequency.load(), frequency);
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return s.ToneSettleCount >= kPreciseSettleBlocks; }, kEventWaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return s.Mode != mode; }, kEventWaitMs));  // Timer1 again
  EXPECT_TRUE(boxes_.errors.empty());
}

// The program ends a sweep whose points would not belong together and tells the window why: a
// mode of another reference, a calibration step.
TEST_F(WindowTest, TheSweepWindowIsToldWhyTheProgramEndedItsSweep) {
  form_ = std::make_unique<TForm1>(meters::MakeAudioDevices("sim:r=4.7k"), boxes_.boxes());
  form_->Create();
  form_->ShowCentred();
  form_->OpenSweep();
  SweepWindow& window = form_->sweep_window();
  SetUpSweep(window, 20, 20000, 61, false);
  window.Start();
  ASSERT_TRUE(window.running());
  Child<QRadioButton>("RadioButton5")->click();  // the 10 Ohm reference
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.running(); }, kEventWaitMs));
  EXPECT_EQ(form_->program().sweep(), nullptr);
  EXPECT_EQ(window.status_text(), QStringLiteral("Режим изменён: развёртка остановлена"));
  window.Start();
  ASSERT_TRUE(window.running());
  form_->program().StartCalibration(Standard::kShort);
  EXPECT_FALSE(window.running());
  EXPECT_TRUE(window.status_text().startsWith(QStringLiteral("Развёртка прервана: измерено ")))
      << window.status_text().toStdString();
  form_->program().CancelCalibration();
}

// A calibration made on another card: a red line from the start, and each point's readout and
// the count of good points at the end say so.
TEST_F(WindowTest, TheSweepWindowTellsACalibrationOfAnotherCard) {
  FrequencyCalibration calibration;
  StandardCurve& short_ = calibration.Curve(ReferenceSlot::kOneKilohm, Standard::kShort);
  short_.card = "sim:gain2=1.0001";
  short_.rate = 48000;
  for (const double f : {20.0, 200.0, 2000.0, 20480.0}) short_.points.push_back({f, 1.0, 1e-12});
  meters::WriteDataFile(kFrequencyCalibrationFile, FrequencyCalibrationLines(calibration));
  form_ = std::make_unique<TForm1>(meters::MakeAudioDevices("sim:r=4.7k"), boxes_.boxes());
  form_->Create();
  form_->ShowCentred();
  form_->OpenSweep();
  SweepWindow& window = form_->sweep_window();
  EXPECT_EQ(window.calibration_text(), QString());
  SetUpSweep(window, 100, 2000, 5, true);
  window.Start();
  // Only a short: the scale rests on the typed shunt, and that is told too.
  const QString other = QStringLiteral(
      "алибровка сделана на другой звуковой карте; без нагрузки: масштаб по введённому шунту");
  EXPECT_EQ(window.calibration_text(),
            QStringLiteral("К") + other + QStringLiteral(": точки могут быть неточны"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.running(); }, 15000));
  EXPECT_TRUE(window.status_text().endsWith(QStringLiteral(", надёжных 5, но к") + other))
      << window.status_text().toStdString();
  window.PointAt(1000);
  EXPECT_TRUE(window.cursor_text().endsWith(QStringLiteral("\nК") + other +
                                            QStringLiteral(": точка может быть неточна")))
      << window.cursor_text().toStdString();
  EXPECT_FALSE(window.cursor_text().contains(QStringLiteral("Надёжная точка")));
  EXPECT_TRUE(boxes_.errors.empty());
}

TEST_F(WindowTest, ASweepThatCannotStartShowsWhyInTheErrorBox) {
  TForm1& form = Make();
  SweepWindow& window = form.sweep_window();
  window.Open(&form);
  SetUpSweep(window, 20, 2000, 10, true);
  const auto refused = [&](const QString& text) {
    boxes_.errors.clear();
    window.Start();
    EXPECT_FALSE(window.running());
    EXPECT_EQ(form.program().sweep(), nullptr);
    ASSERT_EQ(boxes_.errors.size(), 1u) << text.toStdString();
    EXPECT_EQ(boxes_.errors[0].text.toStdString(), text.toStdString());
  };
  form.program().StartCalibration(Standard::kShort);
  refused(QStringLiteral("Идёт калибровка: развёртка подождёт её окончания."));
  form.program().CancelCalibration();
  form.program().TrackBar1Change(0);
  refused(QStringLiteral("Громкость на нуле: сигнал развёртки не звучит."));
  form.program().TrackBar1Change(50);
  SetUpSweep(window, 2000, 200, 10, true);
  refused(QStringLiteral("Начальная частота развёртки должна быть ниже конечной."));
  SetUpSweep(window, 20, 2000, 10, true);
  meters::testing::WritePcm16("take.wav", 48000, std::vector<short>(2 * 3 * 4096, 1000));
  form.SwitchSoundCard("file:take.wav");
  refused(
      QStringLiteral("Запись не может следовать за частотами развёртки; нужна звуковая карта."));
}

TEST(DesktopStartTest, AFolderThatCannotBeMadeIsShownInABox) {
  meters::testing::WorkDir dir("ommix_desktop_start");
  WriteFile("home", "a file where the home folder should be");
  const std::string home = (dir.path() / "home").string();
  const std::string folder = home + "/.local/share/ommix";
  struct Case {
    const char* home;  // nullptr: not set
    QString box;
    std::string line;
  };
  const Case cases[] = {
      {nullptr, QStringLiteral("Нет домашней папки (переменная HOME не задана)"),
       "ommix: no home folder (HOME is not set)\n"},
      {home.c_str(), QString::fromStdString(folder + ": Invalid filename."),
       "ommix: " + folder + ": Invalid filename.\n"},
  };
  const char* old_home = std::getenv("HOME");
  const std::string saved = old_home != nullptr ? old_home : "";
  unsetenv("XDG_DATA_HOME");
  for (const Case& c : cases) {
    if (c.home != nullptr) {
      setenv("HOME", c.home, 1);
    } else {
      unsetenv("HOME");
    }
    meters::testing::BoxRecorder boxes;
    bool opened = false;
    int argc = 1;
    char name[] = "ommix";
    char* argv[] = {name, nullptr};
    std::ostringstream out;
    std::ostringstream err;
    const std::vector<std::string> args = {"--desktop", "--device", "sim:r=1k"};
    const int status = RunOmmix(
        args, out, err,
        [&](meters::AudioDevices, const meters::WindowOptions&) {
          opened = true;
          return 0;
        },
        [&](const meters::AppError& e) { ShowStartError(argc, argv, e, boxes.boxes()); });
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(opened);
    EXPECT_EQ(err.str(), c.line);
    ASSERT_EQ(boxes.errors.size(), 1u) << c.line;
    EXPECT_EQ(boxes.errors[0].caption, QStringLiteral("OMMIX"));
    EXPECT_EQ(boxes.errors[0].text, c.box);
  }
  if (old_home != nullptr) setenv("HOME", saved.c_str(), 1);
}

}  // namespace
}  // namespace ommix::gui
