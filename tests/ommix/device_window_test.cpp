// The R,C,L meter's window and its sound devices: a card that is not there, one that is lost or
// goes quiet, a recording that ends, a simulated device, the sound-card choice and another card
// chosen from the menu.
#include "tests/ommix/window_fixture.h"

namespace ommix::gui {
namespace {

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

TEST_F(WindowTest, ALostDeviceIsToldOnceAndTheRestartMeasuresAgain) {
  Make();
  Record(20000, 2000);
  form_->program().restart_pause = std::chrono::milliseconds(10);
  output_->SetFailed(true);  // the playback device goes away
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes_.errors.empty(); }, 3000));
  QTest::qWait(300);
  ASSERT_EQ(boxes_.errors.size(), 1u);
  EXPECT_EQ(boxes_.errors[0].caption, QStringLiteral("OMMIX"));
  EXPECT_TRUE(form_->isVisible());
  // The device is back; the operator restarts the generator and the window measures again.
  output_->SetFailed(false);
  Child<QToolButton>("sb3")->click();
  EXPECT_FALSE(form_->program().device_lost());
  Record(30000, 3000);
  EXPECT_EQ(Text("Label2"), QStringLiteral(" 916 мВ"));
  EXPECT_EQ(boxes_.errors.size(), 1u);
}

// A recording device that goes quiet (a sound server that froze, a pipe whose writer stalled)
// is told once in the error box; the window goes on, and the restart records again.
TEST_F(WindowTest, ARecordingDeviceThatGoesQuietIsToldOnceAndTheRestartRecordsAgain) {
  TForm1& form = Make();
  form.silence_limit = std::chrono::milliseconds(500);
  form.program().restart_pause = std::chrono::milliseconds(10);
  Record(20000, 2000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes_.errors.empty(); }, 3000));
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

TEST_F(WindowTest, AnotherSoundCardMeasuresAtOnceWithEverySettingKeptAndIsRemembered) {
  TForm1& form = Make();
  Record(20000, 2000);
  form.program().TrackBar1Change(35);
  const MeterControls controls = form.program().meter.controls;
  const double reference = form.program().meter.state.RefResistance;
  meters::ScriptedInputDevice* second = nullptr;
  meters::ScriptedInputDevice* refused = nullptr;
  form.make_devices = [&](const std::string& name) {
    return name == "refused" ? meters::testing::ScriptedDevices(refused, false)
                             : meters::testing::ScriptedDevices(second);
  };
  form.SwitchSoundCard("USB Audio");
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(boxes_.errors.empty());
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
  Record(20000, 2000);
  EXPECT_EQ(Text("Label2"), QStringLiteral(" 610 мВ"));
}

}  // namespace
}  // namespace ommix::gui
