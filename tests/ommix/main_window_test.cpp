// The R,C,L meter's main window on Qt's offscreen platform: every control where the layout puts
// it, key preview and the help window, the logo panel, blocks reaching the labels, the mixer
// button, the error box and a failed close, that no text outgrows its control, and a desktop
// start without its per-user folder.
#include "tests/ommix/window_fixture.h"

namespace ommix::gui {
namespace {

TEST_F(WindowTest, EveryControlIsWhereTheLayoutPutsIt) {
  TForm1& form = Make();
  EXPECT_EQ(form.size(), QSize(337, 330));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Измеритель R,C,L"));
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
  const QColor teal(0, 128, 128), navy(0, 0, 128), maroon(128, 0, 0), gray(128, 128, 128);
  const QColor blue(0, 0, 255), none;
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
  EXPECT_FALSE(Child("Label1")->isVisible());
  EXPECT_EQ(Child<QSlider>("TrackBar1")->value(), 50);
  EXPECT_EQ(Child<QComboBox>("ComboBox1")->count(), 3);
}

TEST_F(WindowTest, BlocksReachTheLabelsAndClippingTurnsAVoltmeterRed) {
  Make();
  EXPECT_EQ(Text("Label9"), QString());
  Record(20000, 2000);
  EXPECT_EQ(Text("Label2"), QStringLiteral(" 610 мВ"));
  EXPECT_EQ(Text("Label7"), QStringLiteral("200 Гц"));
  EXPECT_EQ(Text("Label12"), QStringLiteral(" кОм"));
  EXPECT_EQ(Child<QLabel>("Label2")->palette().color(QPalette::WindowText), QColor(0, 128, 128));
  Record(65534, 2000);  // the left channel reaches full scale
  EXPECT_EQ(Child<QLabel>("Label2")->palette().color(QPalette::WindowText), QColor(255, 0, 0));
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
  boxes_.while_open = [&] {
    Record(20000, 2000);
    value_during_box = Text("Label12");
  };
  Child<QRadioButton>("RadioButton5")->click();  // Cx above 5 uF needs the 10 Ohm resistor
  ASSERT_EQ(boxes_.messages.size(), 1u);
  EXPECT_EQ(boxes_.messages[0].caption, QStringLiteral("OMMIX"));
  EXPECT_EQ(boxes_.messages[0].text, QStringLiteral("Установите R 10 Ом."));
  EXPECT_EQ(value_during_box, QStringLiteral(" кОм"));  // still the resistance mode
  EXPECT_EQ(form_->program().meter.state.Mode, MeasureMode::CxHigh);
  EXPECT_TRUE(Child<QRadioButton>("RadioButton5")->isChecked());
  EXPECT_TRUE(Child("Shape3")->isVisible());
  EXPECT_FALSE(Child("Shape1")->isVisible());
  boxes_.while_open = nullptr;
  // A pad press switches back and checks its radio button without a second warning per switch.
  QTest::mousePress(Child("Shape5"), Qt::RightButton);
  EXPECT_TRUE(Child<QRadioButton>("RadioButton1")->isChecked());
  EXPECT_EQ(form_->program().meter.state.Mode, MeasureMode::RxLow);
  EXPECT_EQ(boxes_.messages.size(), 2u);
}

TEST_F(WindowTest, SettingsPanelAndListReachTheCoreInItsCodePage) {
  Make();
  auto* edit1 = Child<QLineEdit>("Edit1");
  edit1->setText(QStringLiteral("1000"));
  Child<QToolButton>("SpeedButton5")->click();
  EXPECT_EQ(form_->program().meter.state.FreqForR, 500);
  EXPECT_EQ(edit1->text(), QStringLiteral("1000"));  // the edit keeps the text as typed

  // Enter in the list stores the value in its entry and is consumed: nothing is inserted.
  auto* combo = Child<QComboBox>("ComboBox1");
  combo->setFocus();
  QCoreApplication::processEvents();
  combo->setEditText(QStringLiteral("0.998"));
  QTest::keyClick(combo, Qt::Key_Return);
  EXPECT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(1), QStringLiteral("0.9980"));
  EXPECT_EQ(combo->currentText(), QStringLiteral("0.998"));

  // A Cyrillic text typed into an edit reaches the core, and the file, in code page 1251.
  Child<QLineEdit>("Edit6")->setText(QStringLiteral("Ом"));
  Child<QToolButton>("SpeedButton5")->click();
  EXPECT_EQ(form_->program().meter.controls.Edit6.str(), std::string("\xCE\xEC"));
  combo->setFocus();
  combo->setEditText(QStringLiteral("кОм"));
  EXPECT_EQ(form_->program().meter.controls.ComboBox1Text.str(), std::string("0.998"));
  EXPECT_TRUE(form_->close());
  EXPECT_EQ(ReadFile("ommix_r.dat"), "0.0000\r\n0.9980\r\n0.0100\r\n");
}

TEST_F(WindowTest, ExactValueIsStoredAsTypedEvenWhenAnEntryBeginsWithIt) {
  Make();
  auto* combo = Child<QComboBox>("ComboBox1");
  combo->setFocus();
  QCoreApplication::processEvents();
  combo->setEditText(QStringLiteral("0.998"));
  QTest::keyClick(combo, Qt::Key_Return);
  ASSERT_EQ(combo->itemText(1), QStringLiteral("0.9980"));

  // Typed key by key, as an operator does: "0.99" is a prefix of the entry "0.9980", and
  // nothing may complete it.
  combo->lineEdit()->clear();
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
  ASSERT_EQ(QApplication::focusWidget(), edit);
  EXPECT_EQ(help_->windowTitle(), QStringLiteral("Form3"));
  QTest::keyClick(edit, Qt::Key_F1, Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_TRUE(help_->isVisible());
  EXPECT_EQ(help_->pos(), QPoint(0, 0));
  EXPECT_EQ(help_->windowTitle(), QStringLiteral("Помощь ommix"));
  EXPECT_TRUE(help_->browser()->toPlainText().contains(QStringLiteral("Справка")));
  EXPECT_EQ(fs::current_path(), dir_.path());

  // Moved and asked again: it stays where it is and shows the page anew.
  help_->move(120, 80);
  WriteFile("help/ommix.htm", "<html><head><title>Новая</title></head><body>2</body></html>");
  QTest::keyClick(edit, Qt::Key_F1, Qt::AltModifier);
  EXPECT_EQ(help_->pos(), QPoint(120, 80));
  EXPECT_EQ(help_->windowTitle(), QStringLiteral("Новая"));
  // Closed, then asked from the button: back at the top left corner.
  help_->close();
  EXPECT_FALSE(help_->isVisible());
  Child<QToolButton>("SpeedButton6")->click();
  EXPECT_EQ(help_->pos(), QPoint(0, 0));
  EXPECT_TRUE(boxes_.errors.empty());
}

TEST_F(WindowTest, AMissingHelpPageShowsAnErrorPageAndNoBox) {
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
  EXPECT_EQ(Child<QLineEdit>("Edit6")->text(), QStringLiteral("Edit6"));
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
  fs::remove("ommix_r.dat");
  fs::create_directory("ommix_r.dat");  // a folder where the file should be
  EXPECT_FALSE(form_->close());
  EXPECT_TRUE(form_->isVisible());
  ASSERT_EQ(boxes_.errors.size(), 1u);
  EXPECT_EQ(boxes_.errors[0].caption, QStringLiteral("OMMIX"));
  EXPECT_EQ(boxes_.errors[0].text, QStringLiteral("ommix_r.dat: File access denied."));
  EXPECT_EQ(ReadFile("ommix.dat").substr(0, 25), std::string(kSettings).substr(0, 25));
}

TEST_F(WindowTest, ALogoutSignalClosesAnOpenBoxThenTheWindowAsItsCloseButtonWould) {
  Make();
  meters::gui::SessionEnd session(form_.get(), "ommix", [] {});
  Child<QSlider>("TrackBar1")->setValue(25);  // volume 8192, not written yet
  bool box_returned = false;
  QTimer::singleShot(0, [&] {
    QDialog box(form_.get());
    QTimer::singleShot(20, [] { std::raise(SIGTERM); });
    box.exec();
    box_returned = true;
  });
  for (int i = 0; i < 300 && (form_->isVisible() || !box_returned); ++i) QTest::qWait(10);
  EXPECT_TRUE(box_returned);
  EXPECT_FALSE(form_->isVisible());
  EXPECT_TRUE(boxes_.errors.empty());
  const std::string written = ReadFile("ommix.dat");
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
  auto right = [&](const char* name) {
    QWidget* w = Child(name);
    return w->geometry().right();
  };
  // Each reading stays inside its voltmeter box or its place, and clear of its neighbour.
  EXPECT_LE(right("Label2"), 9 - 2 + 250);
  EXPECT_LE(right("Label6"), 9 - 2 + 250);
  EXPECT_LE(right("Label7"), 337 - 2);
  EXPECT_LE(right("Label12"), 98);
  EXPECT_LE(right("Label9"), 200);
  EXPECT_LE(right("Label10"), 108);
  EXPECT_LE(right("Label1"), 176);
  EXPECT_LE(Child("Label8")->geometry().bottom(), 199 - 2);
  // Fixed-size texts: the notice, and the numbers in the settings panel's fields.
  auto* notice = Child<QLabel>("Label4");
  EXPECT_LE(notice->fontMetrics().horizontalAdvance(notice->text()), notice->width());
  for (const auto& [name, text] : std::vector<std::pair<const char*, QString>>{
           {"Edit6", "1000.00"}, {"Edit1", "500"}, {"Edit2", "20000"}}) {
    auto* edit = Child<QLineEdit>(name);
    edit->setText(text);
    SCOPED_TRACE(name);
    EXPECT_LE(edit->fontMetrics().horizontalAdvance(text), edit->contentsRect().width() - 2);
  }
  auto* combo = Child<QComboBox>("ComboBox1");
  EXPECT_LE(combo->fontMetrics().horizontalAdvance(QStringLiteral("10.0000")),
            combo->lineEdit()->width());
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
