// The frequency meter's windows on Qt's offscreen platform: every control where the layout puts
// it, key preview (F1, Esc, Enter in the edit), the help window beside the main window, the rate
// switch while capture runs (a rate chosen again, a rate the card refuses), the divider factor's
// greyed look, a calibration on a negative period, and the error box at start-up and at close.
// The windows' outer frames need a window manager: window_placement_test.sh checks them.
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
namespace {

namespace fs = std::filesystem;
using meters::testing::ReadFile;
using meters::testing::WriteFile;

constexpr const char* kSettings =
    "48000\r\n10\r\n 1.00000000000000E+0003\r\n 1.00000000000000E+0000\r\n8\r\n";

// A block of sines: `left` Hz and `right` Hz at the rate, amplitude 10000.
std::vector<meters::StereoFrame> Tones(double left, double right, int rate) {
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
    auto* widget = form_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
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

TEST_F(HertzoWindowTest, EveryControlIsWhereTheLayoutPutsIt) {
  TForm1& form = Make();
  EXPECT_EQ(form.size(), QSize(250, 97));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Частотомер"));
  EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_EQ(form.pos(), QPoint(463, 0));
  const QColor green(0, 128, 0), maroon(128, 0, 0), navy(0, 0, 128), gray(128, 128, 128), none;
  const meters::testing::ControlRow rows[] = {
      {"Panel2", "Form1", {0, 4, 249, 93}, "", "", 0, false, none},
      {"Panel4", "Panel2", {8, 4, 137, 39}, "", "Левый канал стерео входа", 0, false, none},
      {"Label2", "Panel4", {4, 12, 0, 0}, "L2", "Левый канал стерео входа", 21, true, green},
      {"Label4", "Panel4", {76, 1, 0, 0}, "L4", "Левый канал стерео входа", 11, false, green},
      {"Panel1", "Panel2", {8, 44, 137, 39}, "", "Правый канал стерео входа", 0, false, none},
      {"Label1", "Panel1", {4, 12, 0, 0}, "L1", "Правый канал стерео входа", 21, true, maroon},
      {"Label9", "Panel1", {76, 1, 0, 0}, "L9", "Правый канал стерео входа", 11, false, maroon},
      {"Panel3", "Panel2", {8, 44, 137, 39}, "", "", 0, false, none},
      {"Edit1", "Panel3", {8, 8, 69, 21}, "", "Фактически, Гц", 0, false, navy},
      {"SpeedButton6", "Panel3", {84, 2, 25, 20}, "ok", "Подтверждаю", 0, false, maroon},
      {"SpeedButton5", "Panel3", {115, 2, 17, 20}, "X", "Закрыть (Esc)", 13, false, navy},
      {"TrackBar1", "Panel2", {146, 1, 16, 89}, "", "Чувствительность", 0, false, none},
      {"SpeedButton2", "Panel2", {170, 7, 23, 22}, "", "Настройка по входам ЗК", 0, false, none},
      {"SpeedButton4", "Panel2", {193, 7, 23, 22}, "", "Коррекция", 0, false, none},
      {"SpeedButton1", "Panel2", {216, 7, 23, 22}, "?", "Помощь (F1)", 13, true, maroon},
      {"SpeedButton7", "Panel2", {168, 32, 15, 19}, ">", "Подключить делитель", 13, true, maroon},
      {"Label6", "Panel2", {190, 37, 0, 0}, "256", "Коэффициент", 9, false, maroon},
      {"UpDown1", "Panel2", {216, 33, 24, 16}, "", "Изменить коэффициент", 0, false, none},
      {"SpeedButton3",
       "Panel2",
       {168, 52, 15, 19},
       ">",
       "Изменить частоту дискретизации",
       13,
       true,
       navy},
      {"ComboBox1", "Panel2", {184, 52, 57, 19}, "48000", "Частота дискретизации", 9, false, navy},
      {"Shape1", "Panel2", {170, 78, 10, 10}, "", "Измерение идет непрерывно", 0, false, none},
      {"Label3", "Panel2", {4, 81, 142, 10}, nullptr, "", 8, false, gray},
      {"Label5", "Panel2", {212, 81, 29, 10}, "Вер. 1.2", "", 8, false, gray},
  };
  meters::testing::ExpectControls(form, rows);
  EXPECT_FALSE(Child("Panel3")->isVisible());
  EXPECT_FALSE(Child("ComboBox1")->isEnabled());
  EXPECT_FALSE(Child("Label6")->isEnabled());
  EXPECT_EQ(Child<QSlider>("TrackBar1")->value(), 10);
  EXPECT_EQ(Indicator(), QColor(0, 255, 0));
  // The tab order of the controls that take the keyboard focus.
  QStringList order{QStringLiteral("ComboBox1")};
  for (QWidget* w = Child("ComboBox1")->nextInFocusChain(); w != Child("ComboBox1");
       w = w->nextInFocusChain()) {
    if ((w->focusPolicy() & Qt::TabFocus) && !w->objectName().isEmpty()) order << w->objectName();
  }
  EXPECT_EQ(order, (QStringList{"ComboBox1", "TrackBar1", "Edit1", "UpDown1"}));
  // "192000" fits the narrow rate selector.
  auto* combo = Child<QComboBox>("ComboBox1");
  EXPECT_LE(combo->fontMetrics().horizontalAdvance(QStringLiteral("192000")),
            combo->lineEdit()->width());
  auto* rights = Child<QLabel>("Label3");
  EXPECT_LE(rights->fontMetrics().horizontalAdvance(rights->text()), rights->width());
}

TEST_F(HertzoWindowTest, KeysReachTheCalibrationFromAnyControl) {
  Make();
  Record(1000, 440);
  Child<QToolButton>("SpeedButton4")->click();
  auto* edit = Child<QLineEdit>("Edit1");
  EXPECT_TRUE(Child("Panel3")->isVisible());
  EXPECT_FALSE(Child("Panel1")->isVisible());
  EXPECT_EQ(edit->text(), QStringLiteral(" 1000.000"));
  EXPECT_EQ(QApplication::focusWidget(), edit);

  // Esc from another control closes the panel and changes nothing else.
  const double correction = form_->program().meter.state.Correction;
  Child("TrackBar1")->setFocus();
  QTest::keyClick(Child("TrackBar1"), Qt::Key_Escape);
  EXPECT_FALSE(Child("Panel3")->isVisible());
  EXPECT_TRUE(Child("Panel1")->isVisible());
  EXPECT_EQ(form_->program().meter.state.Correction, correction);
  EXPECT_EQ(Child<QSlider>("TrackBar1")->value(), 10);

  // Enter in the edit confirms; the edit keeps its text.
  Child<QToolButton>("SpeedButton4")->click();
  edit->setText(QStringLiteral("1001"));
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(edit->text(), QStringLiteral("1001"));
  EXPECT_FALSE(Child("Panel3")->isVisible());
  EXPECT_NEAR(form_->program().meter.state.Correction, 0.999001, 1e-6);

  // A refused confirmation shows the box under the program's title; the panel stays open.
  Child<QToolButton>("SpeedButton4")->click();
  edit->clear();
  QTest::keyClick(edit, Qt::Key_Enter);
  ASSERT_EQ(boxes_.errors.size(), 1u);
  EXPECT_EQ(boxes_.errors[0].caption, QStringLiteral("Частотомер"));
  EXPECT_EQ(boxes_.errors[0].text, QStringLiteral("Floating point division by zero."));
  EXPECT_TRUE(Child("Panel3")->isVisible());
}

TEST_F(HertzoWindowTest, F1OpensHelpBesideTheMainWindowAndGivesTheFocusBack) {
  TForm1& form = Make();
  Child<QToolButton>("SpeedButton4")->click();
  auto* edit = Child<QLineEdit>("Edit1");
  ASSERT_EQ(QApplication::focusWidget(), edit);
  QTest::keyClick(edit, Qt::Key_F1, Qt::ShiftModifier);
  ASSERT_TRUE(help_->isVisible());
  EXPECT_EQ(help_->windowTitle(), QStringLiteral("Помощь"));  // not the page's title
  EXPECT_TRUE(help_->browser()->toPlainText().contains(QStringLiteral("1")));
  // Its outer size, frame included, once the frame is known (the platform tells it after
  // the window is shown); beside or below the main window, whole on the screen.
  for (int i = 0; i < 100 && help_->frameGeometry().size() != QSize(481, 466); ++i)
    QTest::qWait(20);
  EXPECT_EQ(help_->frameGeometry().size(), QSize(481, 466));
  const QRect main = form.frameGeometry(), help = help_->frameGeometry();
  EXPECT_TRUE(help.top() == main.top() || help.top() == main.bottom() + 1) << help.top();
  EXPECT_FALSE(help.intersects(main));
  EXPECT_TRUE(form.screen()->availableGeometry().contains(help));
  EXPECT_EQ(edit->text(), QStringLiteral(" 1000.000"));  // F1 typed nothing

  WriteFile("help/hz.htm", "<html><head><title>Снова</title></head><body>2</body></html>");
  Child<QToolButton>("SpeedButton1")->click();
  EXPECT_EQ(help_->windowTitle(), QStringLiteral("Помощь"));
  EXPECT_TRUE(help_->browser()->toPlainText().contains(QStringLiteral("2")));
}

// Where the help window goes for a main window at (463, 0) with a frame as openbox draws it
// (252 x 118 outside): beside it where the screen is wide enough, else below it.
TEST(HertzoHelpPlace, BesideTheMainWindowOrBelowItWholeOnTheScreen) {
  const QRect main(463, 0, 252, 118);
  struct Case {
    QSize screen;
    QPoint corner;
  };
  const Case cases[] = {
      {{1280, 1024}, {715, 0}},   // beside: 463 + 252
      {{1196, 768}, {715, 0}},    // beside, up to the last column
      {{1195, 768}, {463, 118}},  // below, as far left as the main window
      {{800, 600}, {319, 118}},   // below, moved left to keep the right edge on the screen
      {{640, 480}, {159, 14}},    // too low for below: moved up to keep the bottom on it
  };
  for (const Case& c : cases) {
    const QRect place = TForm2::OuterRect(main, QRect(QPoint(0, 0), c.screen));
    EXPECT_EQ(place, QRect(c.corner, QSize(481, 466))) << c.screen.width();
  }
}

TEST_F(HertzoWindowTest, TheRateSwitchReopensCaptureAndTheIndicatorStepsWithEveryBlock) {
  Make();
  Record(1500, 440);
  EXPECT_EQ(Text("Label2"), QStringLiteral("1.5000 кГц"));
  const QColor first = Indicator();
  Record(1500, 440);
  EXPECT_NE(Indicator(), first);

  Child<QToolButton>("SpeedButton3")->click();
  auto* combo = Child<QComboBox>("ComboBox1");
  ASSERT_TRUE(combo->isEnabled());
  combo->setCurrentIndex(1);  // "96000", chosen from the list
  QCoreApplication::processEvents();
  EXPECT_EQ(input_->rate(), 96000);
  EXPECT_FALSE(combo->isEnabled());
  EXPECT_EQ(form_->program().meter.state.SampleRate, 96000);
  // The blocks at the new rate reach the labels, and the indicator goes on stepping.
  QColor before = Indicator();
  for (int i = 0; i < 4; ++i) {
    Record(3000, 880, 96000);
    EXPECT_NE(Indicator(), before);
    before = Indicator();
  }
  EXPECT_EQ(Text("Label2"), QStringLiteral("3.0000 кГц"));
  EXPECT_TRUE(Text("Label1").startsWith(QStringLiteral("880.0"))) << Text("Label1").toStdString();

  // Text that is not a number: the error box; the selector stays unlocked.
  Child<QToolButton>("SpeedButton3")->click();
  combo->setEditText(QStringLiteral("abc"));
  ASSERT_EQ(boxes_.errors.size(), 1u);
  EXPECT_EQ(boxes_.errors[0].text, QStringLiteral("'abc' is not a valid integer value."));
  EXPECT_TRUE(combo->isEnabled());
}

// Off at first; --precise turns it on for this and every later start (the choice is the
// user's, kept in Qt's settings, here those of Qt's test mode), --no-precise off again. On, a
// 50 Hz sine 40 dB above its noise reads 50 Hz where the edge count counts the noise too.
TEST_F(HertzoWindowTest, ThePreciseOptionIsRememberedAndReadsSlowNoisySignals) {
  QSettings(QStringLiteral("hertzo"), QStringLiteral("hertzo")).remove(QStringLiteral("precise"));
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0, 70.7);
  std::vector<meters::StereoFrame> block(12000);
  for (std::size_t i = 0; i < block.size(); ++i) {
    const double v = 10000 * std::sin(2 * std::numbers::pi * 50 * static_cast<double>(i) / 48000);
    block[i] = {static_cast<std::int16_t>(std::lround(v + noise(random))),
                static_cast<std::int16_t>(std::lround(v + noise(random)))};
  }
  TForm1& form = Make();
  const auto label = [&](std::optional<bool> given) {
    form.SetPreciseDisplay(given);
    EXPECT_TRUE(input_->Record(block));
    QCoreApplication::processEvents();
    return Text("Label2");
  };
  EXPECT_NE(label(std::nullopt), QStringLiteral("50.000 Гц"));
  EXPECT_EQ(label(true), QStringLiteral("50.000 Гц"));
  EXPECT_EQ(label(std::nullopt), QStringLiteral("50.000 Гц"));  // remembered
  EXPECT_NE(label(false), QStringLiteral("50.000 Гц"));
  EXPECT_NE(label(std::nullopt), QStringLiteral("50.000 Гц"));
}

TEST_F(HertzoWindowTest, AStartUpWithoutItsSettingsShowsTheBoxThenTheDesignTexts) {
  fs::remove("hz.dat");
  TForm1& form = Make();
  ASSERT_EQ(boxes_.errors.size(), 1u);
  EXPECT_EQ(boxes_.errors[0].caption, QStringLiteral("Частотомер"));
  EXPECT_EQ(boxes_.errors[0].text, QStringLiteral("hz.dat: File not found."));
  EXPECT_TRUE(form.isVisible());
  for (const char* name : {"Label2", "Label4", "Label1", "Label9"}) {
    EXPECT_EQ(Text(name), QString::fromLatin1(name).replace(QStringLiteral("abel"), QString()));
  }
  EXPECT_TRUE(form.close());  // nothing was read, so nothing is written
  EXPECT_FALSE(fs::exists("hz.dat"));
}

TEST_F(HertzoWindowTest, AFailedWriteOnCloseKeepsTheWindowOpenWithCaptureRunning) {
  TForm1& form = Make();
  fs::remove("hz.dat");
  fs::create_directory("hz.dat");
  EXPECT_FALSE(form.close());
  EXPECT_TRUE(form.isVisible());
  ASSERT_EQ(boxes_.errors.size(), 1u);
  EXPECT_EQ(boxes_.errors[0].caption, QStringLiteral("Частотомер"));
  EXPECT_TRUE(form_->program().capture().is_open());
  Record(1500, 440);
  EXPECT_EQ(Text("Label2"), QStringLiteral("1.5000 кГц"));
}

TEST_F(HertzoWindowTest, TheDetailsOpenFromTheMenuAndF2AndFollowTheBlocks) {
  TForm1& form = Make();
  const std::string settings = ReadFile("hz.dat");
  DetailsWindow& details = form.details();
  meters::testing::ChooseFromMenu(Child("Label2"), QStringLiteral("Подробно…"));
  ASSERT_TRUE(details.isVisible());
  EXPECT_EQ(details.windowTitle(), QStringLiteral("Подробно — Частотомер"));
  details.close();
  QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
  QApplication::sendEvent(form.focusWidget() != nullptr ? form.focusWidget() : &form, &f2);
  ASSERT_TRUE(details.isVisible());
  for (int block = 0; block < 4; ++block) Record(1500, 440);
  // Each reads its tone to a few parts in 10^9, in as many digits as that takes.
  EXPECT_NEAR(details.frequency_text(0).section(QLatin1Char(' '), 0, 0).toDouble(), 1500, 1e-5)
      << details.frequency_text(0).toStdString();
  EXPECT_NEAR(details.frequency_text(1).section(QLatin1Char(' '), 0, 0).toDouble(), 440, 1e-5)
      << details.frequency_text(1).toStdString();
  EXPECT_EQ(form.program().results.run(0).readings(), 4);
  const auto* allan = details.findChild<meters::gui::AllanPlot*>(QStringLiteral("Allan"));
  ASSERT_NE(allan, nullptr);
  // Exact tones read the same every block: a deviation of 0, below what the plot can show.
  EXPECT_EQ(allan->note(), QStringLiteral("отклонение ниже разрешения"));
  EXPECT_GT(meters::testing::SeriesPoints(&details, "Waveform", 0), 0);
  EXPECT_GT(meters::testing::SeriesPoints(&details, "Trend", 1), 0);
  // A longer gate starts a new run of readings.
  details.SetGate(GateTime::kOneSecond);
  EXPECT_EQ(form.program().precise.gate(), GateTime::kOneSecond);
  for (int block = 0; block < 4; ++block) Record(1500, 440);
  EXPECT_EQ(form.program().results.run(0).readings(), 1);
  // Until the new run has a point, the Allan plot counts down the readings it needs.
  EXPECT_EQ(allan->note(), QStringLiteral("нужно ещё 2 показания"));
  for (int block = 0; block < 4; ++block) Record(1500, 440);
  EXPECT_EQ(allan->note(), QStringLiteral("нужно ещё 1 показание"));
  // The level of a channel below the sensitivity: the waveform shows why it reads "<<".
  ASSERT_TRUE(input_->Record(std::vector<meters::StereoFrame>(12000, meters::StereoFrame{0, 0})));
  QCoreApplication::processEvents();
  details.close();
  EXPECT_EQ(ReadFile("hz.dat"), settings);
  EXPECT_TRUE(boxes_.errors.empty());
}

// The two channels together, the clock line of the last calibration, and the clock measured
// against a reference typed in the details, kept for the user's next start.
TEST_F(HertzoWindowTest, TheDetailsShowBothChannelsTogetherAndMeasureTheClock) {
  QSettings(QStringLiteral("hertzo"), QStringLiteral("hertzo")).remove(QStringLiteral("details"));
  TForm1& form = Make();
  DetailsWindow& details = form.details();
  details.Open();
  ASSERT_TRUE(details.isVisible());
  const auto text = [&](const char* name) {
    return details.findChild<QLabel*>(QString::fromLatin1(name))->text();
  };
  Record(1000, 1000);
  EXPECT_TRUE(text("Ratio").startsWith(QStringLiteral("1.0000"))) << text("Ratio").toStdString();
  EXPECT_TRUE(text("Phase").startsWith(QStringLiteral("+0.000"))) << text("Phase").toStdString();
  EXPECT_TRUE(text("Phase").endsWith(QStringLiteral("°")));
  EXPECT_TRUE(text("Delay").endsWith(QStringLiteral("с"))) << text("Delay").toStdString();
  EXPECT_EQ(text("ClockError"),
            QStringLiteral("Поправка часов по последней калибровке: +0.000 ppm"));
  EXPECT_EQ(text("MeasuredClock"),
            QStringLiteral("Измеренная погрешность часов: подайте на вход сигнал известной "
                           "частоты и введите её"));
  Record(1500, 440);
  EXPECT_TRUE(text("Ratio").startsWith(QStringLiteral("3.409"))) << text("Ratio").toStdString();
  EXPECT_EQ(text("Phase"), QStringLiteral("—"));
  EXPECT_EQ(text("Delay"), QStringLiteral("—"));

  auto* reference = details.findChild<QLineEdit*>(QStringLiteral("ReferenceFrequency"));
  auto* channel = details.findChild<QComboBox*>(QStringLiteral("ReferenceChannel"));
  ASSERT_TRUE(reference != nullptr && channel != nullptr);
  QTest::keyClicks(reference, QStringLiteral("1500"));
  const QString measured = QStringLiteral("Измеренная погрешность часов: ");
  EXPECT_TRUE(text("MeasuredClock").startsWith(measured + QStringLiteral("+0.0")) ||
              text("MeasuredClock").startsWith(measured + QStringLiteral("−0.0")))
      << text("MeasuredClock").toStdString();
  EXPECT_TRUE(text("MeasuredClock").endsWith(QStringLiteral(" ppm")));
  // 1500 Hz is not what the right input reads.
  channel->setCurrentIndex(1);
  emit channel->activated(1);
  EXPECT_EQ(text("MeasuredClock"),
            measured + QStringLiteral("— (частота на входе далека от опорной)"));
  reference->clear();
  QTest::keyClicks(reference, QStringLiteral("440,0"));
  Record(1500, 440);
  EXPECT_TRUE(text("MeasuredClock").endsWith(QStringLiteral(" ppm")))
      << text("MeasuredClock").toStdString();
  QTest::keyClicks(reference, QStringLiteral("x"));
  EXPECT_EQ(text("MeasuredClock"),
            measured + QStringLiteral("опорная частота — не положительное число"));
  QTest::keyClick(reference, Qt::Key_Backspace);
  details.close();
  // The next start has the reference as it was left.
  form_.reset();
  TForm1& again = Make();
  EXPECT_EQ(again.details().findChild<QLineEdit*>(QStringLiteral("ReferenceFrequency"))->text(),
            QStringLiteral("440,0"));
  EXPECT_EQ(
      again.details().findChild<QComboBox*>(QStringLiteral("ReferenceChannel"))->currentIndex(), 1);
  ASSERT_TRUE(again.program().clock_reference);
  EXPECT_EQ(again.program().clock_reference->frequency, 440);
  EXPECT_TRUE(boxes_.errors.empty());
}

// The details window keeps its least width whatever its readings say, narrow enough to open
// left of the main window on a 1024 px screen; at that width every reading fits unclipped, the
// wrapped lines within the height kept for them.
TEST_F(HertzoWindowTest, TheDetailsKeepTheirLeastWidthWhateverTheReadingsAndFitThem) {
  QSettings(QStringLiteral("hertzo"), QStringLiteral("hertzo")).remove(QStringLiteral("details"));
  TForm1& form = Make();
  DetailsWindow& details = form.details();
  details.Open();
  ASSERT_TRUE(details.isVisible());
  const int before = details.minimumSizeHint().width();
  EXPECT_LE(before, 450);
  EXPECT_LE(details.minimumSizeHint().height(), 768 - 30);  // a title bar's room on the screen
  auto* reference = details.findChild<QLineEdit*>(QStringLiteral("ReferenceFrequency"));
  ASSERT_NE(reference, nullptr);
  // Both channels on one frequency (the phase and the delay with their digits), then on two
  // (no phase), each with and without a reference for the clock.
  for (const auto& [left, right] : {std::pair{1000.0, 1000.0}, std::pair{1500.0, 440.0}}) {
    for (const QString& typed : {QString(), QStringLiteral("1000")}) {
      reference->clear();
      QTest::keyClicks(reference, typed);
      for (int block = 0; block < 3; ++block) Record(left, right);
      const QSize least = details.minimumSizeHint();
      EXPECT_LE(least.width(), before) << left << " Hz, " << right << " Hz";
      details.resize(least);
      details.layout()->activate();
      for (const char* name : {"Frequency1", "Uncertainty1", "Frequency2", "Uncertainty2", "Ratio",
                               "Phase", "Delay", "ClockError", "LogStatus"}) {
        const auto* label = details.findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_NE(label, nullptr) << name;
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
            << name << ": " << label->text().toStdString();
      }
      for (const char* name : {"MeasuredClock", "TrendStats"}) {
        const auto* label = details.findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_NE(label, nullptr) << name;
        EXPECT_LE(label->heightForWidth(label->width()), label->height())
            << name << ": " << label->text().toStdString();
      }
    }
  }
  EXPECT_TRUE(boxes_.errors.empty());
}

TEST_F(HertzoWindowTest, AnotherSoundCardMeasuresAtOnceWithEverySettingKept) {
  TForm1& form = Make();
  Record(1500, 440);
  const FreqControls controls = form.program().meter.controls;
  meters::ScriptedInputDevice* second = nullptr;
  form.make_devices = [&](const std::string&) { return meters::testing::ScriptedDevices(second); };
  form.SwitchSoundCard("USB Audio");
  ASSERT_NE(second, nullptr);
  input_ = second;
  Record(1000, 250);
  EXPECT_EQ(Text("Label2"), QStringLiteral("1000.00 Гц"));
  EXPECT_EQ(form.program().meter.controls.ComboBox1Text, controls.ComboBox1Text);
  EXPECT_EQ(form.program().meter.controls.TrackBar1, controls.TrackBar1);
  EXPECT_EQ(meters::gui::RememberedSoundCard("hertzo"), "USB Audio");
  EXPECT_TRUE(boxes_.errors.empty());
}

// A recording device that goes quiet (a sound server that froze, a pipe whose writer stalled)
// is told once in the error box; the window goes on, and a rate switch records again.
TEST_F(HertzoWindowTest, ARecordingDeviceThatGoesQuietIsToldOnceAndARateSwitchRecordsAgain) {
  TForm1& form = Make();
  form.silence_limit = std::chrono::milliseconds(500);
  Record(1500, 440);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes_.errors.empty(); }, 3000));
  QTest::qWait(1500);
  ASSERT_EQ(boxes_.errors.size(), 1u);
  EXPECT_EQ(boxes_.errors[0].text,
            QStringLiteral("Звуковая карта «scripted» ничего не записала за 1 с (48000 Гц)"));
  EXPECT_TRUE(form.program().device_lost());
  Child<QToolButton>("SpeedButton3")->click();
  Child<QComboBox>("ComboBox1")->setCurrentIndex(1);  // "96000"
  QCoreApplication::processEvents();
  EXPECT_FALSE(form.program().device_lost());
  Record(3000, 880, 96000);
  EXPECT_EQ(Text("Label2"), QStringLiteral("3.0000 кГц"));
  EXPECT_EQ(boxes_.errors.size(), 1u);
}

// On a simulated device the caption and the details say so; it is not remembered for the next
// start, and the window measures on it all the same.
TEST_F(HertzoWindowTest, ASimulatedDeviceIsToldInTheCaptionAndTheDetailsAndIsNotRemembered) {
  TForm1& form = Make(meters::MakeAudioDevices("sim:f1=1500,f2=440"));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Частотомер — имитатор"));
  EXPECT_EQ(form.details().findChild<QLabel*>(QStringLiteral("SoundCard"))->text(),
            QStringLiteral("Имитатор, без звуковой карты: sim:f1=1500,f2=440"));
  form.SwitchSoundCard("sim:f1=1000");
  EXPECT_TRUE(boxes_.errors.empty());
  EXPECT_EQ(meters::gui::RememberedSoundCard("hertzo"), "");
  EXPECT_EQ(meters::gui::RecentSoundCards("hertzo"), std::vector<std::string>{"sim:f1=1000"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return Text("Label2") == QStringLiteral("1000.00 Гц"); }, 5000))
      << Text("Label2").toStdString();
}

// A recording chosen from the menu plays to its end, which the window tells once, in a box and
// in the details. It is not remembered for the next start; the card chosen before it stays.
TEST_F(HertzoWindowTest, ARecordingThatEndsIsToldOnceAndIsNotRemembered) {
  TForm1& form = Make();
  meters::gui::RememberSoundCard("hertzo", "USB Audio");
  meters::testing::WritePcm16("take.wav", 48000, std::vector<short>(2 * 3 * 12000, 1000));
  form.SwitchSoundCard("file:take.wav");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes_.messages.empty(); }, 5000));
  QTest::qWait(300);
  ASSERT_EQ(boxes_.messages.size(), 1u);
  EXPECT_TRUE(boxes_.messages[0].text.startsWith(QStringLiteral("Запись «take.wav» закончилась")))
      << boxes_.messages[0].text.toStdString();
  EXPECT_TRUE(boxes_.errors.empty());
  EXPECT_EQ(form.details().findChild<QLabel*>(QStringLiteral("SoundCard"))->text(),
            QStringLiteral("Звуковая карта: file:take.wav — запись закончилась"));
  EXPECT_EQ(meters::gui::RememberedSoundCard("hertzo"), "USB Audio");
}

TEST_F(HertzoWindowTest, AStartOnACardThatIsNotThereIsToldOnceInRussianNamingTheCard) {
  TForm1& form = Make(meters::MakeAudioDevices("nosuchcard"));
  // One box, once the window is up: what failed, by the card's name, and how to go on.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes_.errors.empty(); }, 3000));
  QTest::qWait(100);
  ASSERT_EQ(boxes_.errors.size(), 1u);
  EXPECT_TRUE(boxes_.messages.empty());
  const QString& text = boxes_.errors[0].text;
  EXPECT_EQ(boxes_.errors[0].caption, QStringLiteral("Частотомер"));
  EXPECT_TRUE(text.startsWith(
      QStringLiteral("Не найдена звуковая карта «nosuchcard», которая может записывать.")))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("«Звуковая карта…»"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("hertzo --device sim:f1=1500,f2=440")));
  EXPECT_FALSE(text.contains(QStringLiteral("device '"))) << text.toStdString();
  // The window keeps its design texts, and a retry at another rate tells nothing more.
  EXPECT_TRUE(form.isVisible());
  for (const char* name : {"Label2", "Label4", "Label1", "Label9"}) {
    EXPECT_EQ(Text(name), QString::fromLatin1(name).replace(QStringLiteral("abel"), QString()));
  }
  Child<QToolButton>("SpeedButton3")->click();
  Child<QComboBox>("ComboBox1")->setCurrentIndex(1);
  QTest::qWait(100);
  EXPECT_EQ(boxes_.errors.size(), 1u);
}

TEST_F(HertzoWindowTest, AMixerThatIsMissingOrCrashesAtOnceGivesOneBoxPerClick) {
  if (meters::testing::kUnderThreadSanitizer) GTEST_SKIP() << "starts real processes";
  // The real process launcher, on a program that is not there and on one that kills itself.
  QString program;
  QStringList arguments;
  Make({}, [&](const QString& p, const QStringList& a, QObject* context,
               std::function<void(const meters::gui::MixerFailure&)> failed) {
    meters::gui::ProcessLauncher()(program, arguments, context, std::move(failed));
    EXPECT_EQ(p, QStringLiteral("pavucontrol"));
    EXPECT_EQ(a, QStringList{QStringLiteral("--tab=4")});
  });
  struct Case {
    QString program;
    QStringList arguments;
    QString says;  // a part of the box's text; empty: no box
  };
  const Case cases[] = {
      {QStringLiteral("/nonexistent/pavucontrol"), {}, QStringLiteral("Установите pavucontrol")},
      {QStringLiteral("/bin/sh"),
       {QStringLiteral("-c"), QStringLiteral("kill -SEGV $$")},
       QStringLiteral("завершился аварийно сразу после запуска")},
      {QStringLiteral("/bin/sh"),
       {QStringLiteral("-c"), QStringLiteral("exit 3")},
       QStringLiteral("завершился с кодом 3")},
      {QStringLiteral("/bin/true"), {}, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program.toStdString() + " " + c.arguments.join(' ').toStdString());
    boxes_.errors.clear();
    program = c.program;
    arguments = c.arguments;
    Child<QToolButton>("SpeedButton2")->click();
    if (c.says.isEmpty()) {
      QTest::qWait(1000);
      EXPECT_TRUE(boxes_.errors.empty());
      continue;
    }
    // A loaded machine starts and ends the process late; the box comes within the watch.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes_.errors.empty(); }, 3000));
    QTest::qWait(300);
    ASSERT_EQ(boxes_.errors.size(), 1u);
    EXPECT_TRUE(boxes_.errors[0].text.contains(c.says)) << boxes_.errors[0].text.toStdString();
  }
  EXPECT_TRUE(boxes_.messages.empty());
}

// Choosing from the list always switches: once, also for the rate in use (each open queues
// buffers 0 and 1 anew), and the selector locks again.
TEST_F(HertzoWindowTest, ChoosingARateFromTheListSwitchesOnceAlsoForTheCurrentOne) {
  Make();
  Record(1500, 440);
  auto* combo = Child<QComboBox>("ComboBox1");
  for (const char* rate : {"48000", "96000", "96000"}) {
    SCOPED_TRACE(rate);
    Child<QToolButton>("SpeedButton3")->click();
    ASSERT_TRUE(combo->isEnabled());
    input_->requests().clear();
    ChooseFromList(QString::fromLatin1(rate));
    EXPECT_EQ(input_->requests().size(), 2u);
    EXPECT_EQ(input_->rate(), std::stoi(rate));
    EXPECT_FALSE(combo->isEnabled());
    QCoreApplication::processEvents();
  }
  EXPECT_TRUE(boxes_.errors.empty());
}

// Label6 is drawn greyed while the divider is off and in its maroon while it is on.
TEST_F(HertzoWindowTest, TheDividerFactorLooksDisabledWhileTheDividerIsOff) {
  Make();
  auto* label = Child<QLabel>("Label6");
  // The colour of the darkest pixel drawn: the text's.
  const auto ink = [&] {
    const QImage image = label->grab().toImage();
    QColor darkest = Qt::white;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        if (pixel.lightness() < darkest.lightness()) darkest = pixel;
      }
    }
    return darkest;
  };
  const QColor off = ink();
  Child<QToolButton>("SpeedButton7")->click();
  ASSERT_TRUE(label->isEnabled());
  const QColor on = ink();
  EXPECT_GT(on.red(), on.green() + 60) << on.name().toStdString();               // maroon
  EXPECT_LT(std::abs(off.red() - off.green()), 20) << off.name().toStdString();  // grey
  EXPECT_LT(std::abs(off.red() - off.blue()), 20) << off.name().toStdString();
  Child<QToolButton>("SpeedButton7")->click();
  EXPECT_EQ(ink(), off);
}

// Two rising crossings on the left make the latest period negative; calibrating on it gives a
// negative coefficient, without a box.
TEST_F(HertzoWindowTest, ANegativePeriodGivesANegativeCorrection) {
  Make();
  std::vector<meters::StereoFrame> block = Tones(1000, 440, 48000);
  for (std::size_t i = 0; i < block.size(); ++i) {
    block[i].left = (i / 3000) % 2 == 0 ? -10000 : 10000;  // rising at 3000 and at 9000
  }
  ASSERT_TRUE(input_->Record(block));
  QCoreApplication::processEvents();
  const double raw = form_->program().meter.state.RawPeriod;
  ASSERT_LT(raw, 0);
  Child<QToolButton>("SpeedButton4")->click();
  auto* edit = Child<QLineEdit>("Edit1");
  edit->setText(QStringLiteral("1000"));
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_TRUE(boxes_.errors.empty());
  EXPECT_EQ(form_->program().meter.state.Correction, (1 / 1000.0) / raw);
  EXPECT_FALSE(Child("Panel3")->isVisible());
}

// On the simulated card, which refuses rates no card works at: the window says so once, at
// start-up as after a switch, capture stays stopped and the selector locked until the operator
// unlocks it and chooses again.
TEST_F(HertzoWindowTest, ARateTheCardRefusesIsToldOnceAndAnotherCanBeChosen) {
  WriteFile("hz.dat",
            "500000\r\n10\r\n 1.00000000000000E+0003\r\n 1.00000000000000E+0000\r\n8\r\n");
  TForm1& form = Make(meters::MakeAudioDevices("sim:f1=1500,f2=440"));
  ASSERT_EQ(boxes_.errors.size(), 1u);
  EXPECT_EQ(boxes_.errors[0].caption, QStringLiteral("Частотомер"));
  EXPECT_EQ(boxes_.errors[0].text,
            QStringLiteral("Звуковая карта «sim:f1=1500,f2=440» не поддерживает частоту "
                           "дискретизации 500000 Гц."));
  EXPECT_FALSE(form.program().capture().recording());

  auto* combo = Child<QComboBox>("ComboBox1");
  Child<QToolButton>("SpeedButton3")->click();
  ChooseFromList(QStringLiteral("48000"));
  EXPECT_TRUE(form.program().capture().recording());

  // Typed over the unlocked text: the first character switches, to a rate of 1 Hz.
  Child<QToolButton>("SpeedButton3")->click();
  combo->lineEdit()->selectAll();
  QTest::keyClick(combo->lineEdit(), Qt::Key_1);
  ASSERT_EQ(boxes_.errors.size(), 2u);
  EXPECT_EQ(boxes_.errors[1].text,
            QStringLiteral("Звуковая карта «sim:f1=1500,f2=440» не поддерживает частоту "
                           "дискретизации 1 Гц."));
  EXPECT_FALSE(combo->isEnabled());
  EXPECT_FALSE(form.program().capture().recording());
  QTest::qWait(50);  // nothing more is told while capture stays stopped
  EXPECT_EQ(boxes_.errors.size(), 2u);

  Child<QToolButton>("SpeedButton3")->click();
  ChooseFromList(QStringLiteral("96000"));
  EXPECT_TRUE(form.program().capture().recording());
  EXPECT_EQ(form.program().meter.state.SampleRate, 96000);
  EXPECT_EQ(boxes_.errors.size(), 2u);
}

}  // namespace
}  // namespace hertzo::gui
