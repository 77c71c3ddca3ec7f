// The frequency meter's details window on Qt's offscreen platform: opened from the menu and by
// F2, both channels and the clock measured together, and its least width whatever the readings.
#include "tests/hertzo/window_fixture.h"

namespace hertzo::gui {
namespace {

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

}  // namespace
}  // namespace hertzo::gui
