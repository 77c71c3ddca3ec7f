// The R,C,L meter's impedance sweep window on Qt's offscreen platform: a loudspeaker swept on
// the jig, its model fitted, a sweep closed or ended midway, a calibration of another card, and
// a sweep that cannot start.
#include "tests/ommix/window_fixture.h"

namespace ommix::gui {
namespace {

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

  meters::gui::SweepPlot& upper = window.upper_plot();
  meters::gui::SweepPlot& lower = window.lower_plot();
  if (meters::testing::kUnderThreadSanitizer) {
    // The simulated card falls behind real time under the sanitizer, and rightly so the seconds
    // of the lowest tones read too noisy: what is left to check is that every point is plotted.
    EXPECT_EQ(upper.good_points() + upper.other_points(), 25);
    return;
  }
  // |Z| on log-log axes above the phase, every point good, the axes in engineering units.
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
  if (meters::testing::kUnderThreadSanitizer) {
    // Behind real time under the sanitizer, the lowest tones rightly read too noisy for the
    // model: the sweep ends, and the model is shown or said to be not located.
    EXPECT_FALSE(model.isEmpty());
    return;
  }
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

}  // namespace
}  // namespace ommix::gui
