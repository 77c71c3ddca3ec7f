// The frequency meter's window and its sound devices: another card chosen from the menu, one that
// goes quiet, a simulated device, a recording that ends, and a card that is not there.
#include "tests/hertzo/window_fixture.h"

namespace hertzo::gui {
namespace {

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

}  // namespace
}  // namespace hertzo::gui
