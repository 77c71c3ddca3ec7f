// The frequency meter's main window on Qt's offscreen platform: every control where the layout
// puts it, key preview (F1, Esc, Enter in the edit), the help window beside the main window, the
// rate switch while capture runs (a rate chosen again, a rate the card refuses), the divider
// factor's greyed look, a calibration on a negative period, the mixer button, and the error box
// at start-up and at close. The windows' outer frames need a window manager:
// window_placement_test.sh checks them.
#include "tests/hertzo/window_fixture.h"

namespace hertzo::gui {
namespace {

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
