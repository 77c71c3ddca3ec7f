// The R,C,L meter's details window on Qt's offscreen platform: opened from the menu and by F2,
// its log, the oscilloscope and the wiring check on the jig, the calibration group, the
// equivalent circuit, the bench group and the readings' widths.
#include "tests/ommix/window_fixture.h"

namespace ommix::gui {
namespace {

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
  Record(20000, 2000);
  const std::string text = ReadFile("logs/run.csv");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);  // the header and three rows

  details.StartLog("logs/second.csv");
  Record(20000, 2000);
  fs::remove_all("logs");  // the folder goes away while the log runs
  Record(20000, 2000);
  Record(20000, 2000);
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
  for (const std::string& path : {std::string("rang"), std::string("sub/../ommix.dat"),
                                  (fs::current_path() / "ommix_r.dat").string()}) {
    EXPECT_THROW(details.StartLog(path), meters::AppError) << path;
    EXPECT_FALSE(details.logging());
  }
  EXPECT_EQ(ReadFile("rang"), rang);
  EXPECT_EQ(ReadFile("ommix.dat"), kSettings);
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
    // A per cent takes no SI prefix, however small the deviation.
    EXPECT_TRUE(details.field_text("BenchDeviation").contains(QStringLiteral("\u00A0%")))
        << details.field_text("BenchDeviation").toStdString();
    EXPECT_FALSE(details.field_text("BenchDeviation").contains(QStringLiteral("м%")));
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

}  // namespace
}  // namespace ommix::gui
