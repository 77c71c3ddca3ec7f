// The operator's operations: mode switches with their warnings, pads and radio buttons, the
// inductance alternation, zero correction, settings confirmation, the series toggle and the
// exact values; and what blocks analysed while a box is open see.
#include "ommix/core/operations.h"

#include <gtest/gtest.h>

#include "common/error.h"
#include "ommix/core/analyze.h"
#include "tests/ommix/block_helpers.h"

namespace ommix {
namespace {

// Fixture holding a meter in the state the tests start from: a 1 kOhm reference, a 47 kOhm input
// and 200 Hz. The message box is replaced by a recorder, so a test can read the texts shown and
// run code while a box counts as open.
class OperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The entries are reference resistances in kOhm, picked by position: the switches below take
    // entry 0 for RxHigh, entry 1 for RxLow and CxLow, and entry 2 for CxHigh.
    meter.controls.ComboBox1Items = {"0.0000", "1.0000", "0.0100"};
    MeterState& s = meter.state;
    s.RefResistance = 1;  // entry 1, as the first showing of the window sets it
    s.InputResistance = 47;
    s.U2Gain = 1;
    s.FreqForR = 200;
    s.FreqForL = 1000;
    s.TestFrequency = 200;
    // The text is recorded before the hook runs, and the operation resumes when this callback
    // returns. Whatever while_open does therefore happens in the middle of the operation, as a
    // block arriving under an open box would.
    box = [this](const std::string& text) {
      boxes.push_back(text);
      if (while_open) while_open();
    };
  }
  // An empty string stands for no box, which lets a table row write "" for a switch without a
  // warning. It looks at the whole list, so clear boxes first when one step matters.
  std::string LastBox() const { return boxes.empty() ? "" : boxes.back(); }

  Meter meter;
  std::vector<std::string> boxes;
  std::function<void()> while_open;
  MessageBox box;
};

TEST_F(OperationsTest, SwitchesWarnOnlyWhenTheReferenceMustChange) {
  struct Step {
    Radio radio;
    const char* warning;
    MeasureMode mode;
    std::int32_t frequency;
    double ref;
    bool shape1, shape3, shape2, panel6;
  };
  // The rows are a sequence, each starting from the mode and reference the row before left.
  // RadioButton3 is silent because CxLow already used 1 kOhm; RadioButton1 warns because RxHigh
  // had just set the reference to 0. Reordering rows changes the expected warnings.
  const Step steps[] = {
      {Radio::RadioButton2, "", MeasureMode::CxLow, 4000, 1, false, true, false, true},
      {Radio::RadioButton3, "", MeasureMode::LxResistive, 200, 1, false, false, false, false},
      {Radio::RadioButton6, "Уберите R.", MeasureMode::RxHigh, 200, 0, true, false, false, true},
      {Radio::RadioButton1, "Установите R 1кОм.", MeasureMode::RxLow, 200, 1, true, false, false,
       true},
      {Radio::RadioButton6, "Уберите R.", MeasureMode::RxHigh, 200, 0, true, false, false, true},
      {Radio::RadioButton5, "Установите R 10 Ом.", MeasureMode::CxHigh, 30, 0.01, false, true,
       false, true},
  };
  for (const Step& step : steps) {
    boxes.clear();
    CheckRadioButton(meter, step.radio, box);
    SCOPED_TRACE(static_cast<int>(step.mode));
    EXPECT_EQ(LastBox(), step.warning);
    EXPECT_LE(boxes.size(), 1u);
    EXPECT_EQ(meter.state.Mode, step.mode);
    EXPECT_EQ(meter.state.TestFrequency, step.frequency);
    EXPECT_EQ(meter.state.RefResistance, step.ref);
    EXPECT_EQ(meter.controls.Shape1, step.shape1);
    EXPECT_EQ(meter.controls.Shape3, step.shape3);
    EXPECT_EQ(meter.controls.Shape2, step.shape2);
    EXPECT_EQ(meter.controls.Panel6, step.panel6);
  }
}

TEST_F(OperationsTest, EqualEntriesNeedNoWarningAndACheckedButtonDoesNothing) {
  // With entries 0 and 1 both 1.0000, going to RxHigh and back leaves the reference value
  // unchanged, so the values decide the warning, not the entry's position.
  meter.controls.ComboBox1Items[0] = "1.0000";
  CheckRadioButton(meter, Radio::RadioButton6, box);
  CheckRadioButton(meter, Radio::RadioButton1, box);
  EXPECT_TRUE(boxes.empty());
  // 777 is a frequency no mode here sets, so its survival shows that the second check did not run
  // the switch again.
  meter.state.TestFrequency = 777;
  CheckRadioButton(meter, Radio::RadioButton1, box);  // already checked
  EXPECT_EQ(meter.state.TestFrequency, 777);
}

TEST_F(OperationsTest, AnEditedEntryWarnsOnceAtTheNextSwitchThatUsesIt) {
  // The state still holds 1 from SetUp while the entry now says 0.998, and that difference brings
  // the box. The first press stores 0.998, so the second finds them equal. The text names 1 кОм
  // whatever the entry holds.
  meter.controls.ComboBox1Items[1] = "0.9980";
  Shape5MouseDown(meter, box);
  EXPECT_EQ(boxes, std::vector<std::string>{"Установите R 1кОм."});
  EXPECT_EQ(meter.state.RefResistance, 0.998);
  Shape5MouseDown(meter, box);
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(OperationsTest, PadsCheckTheirRadioButtonAndCxRetunes) {
  Shape6MouseDown(meter, box);
  EXPECT_EQ(meter.controls.Checked, Radio::RadioButton2);
  EXPECT_EQ(meter.state.Mode, MeasureMode::CxLow);
  EXPECT_EQ(meter.state.RetuneFlag, kTrue);
  EXPECT_TRUE(boxes.empty());
  // Cleared by hand so that the second press has to set the flag itself.
  meter.state.RetuneFlag = kFalse;
  Shape6MouseDown(meter, box);  // its radio button is already checked: the pad still retunes
  EXPECT_EQ(meter.state.RetuneFlag, kTrue);
  Shape7MouseDown(meter, box);
  EXPECT_EQ(meter.controls.Checked, Radio::RadioButton3);
  EXPECT_EQ(meter.state.Mode, MeasureMode::LxResistive);
}

TEST_F(OperationsTest, BlocksAnalysedWhileTheBoxIsOpenUseTheOldMode) {
  // Starts as a mode that is neither the old nor the new one, so the check below also fails if the
  // hook never ran.
  MeasureMode seen = MeasureMode::CxHigh;
  while_open = [&] {
    // The levels give U1 / U2 = 2. With 1 kOhm in parallel with 47 kOhm, about 0.9792 kOhm, RxLow
    // reads (2 - 1) * 979.2 = 979.2 ohm.
    AnalyzeBlock(meter.state, meter.display, testing::LevelBlock(30000, 15000));
    seen = meter.state.Mode;
  };
  CheckRadioButton(meter, Radio::RadioButton6, box);
  EXPECT_EQ(seen, MeasureMode::RxLow);
  EXPECT_EQ(meter.display.Label9.text, " 979.2");  // the RxLow formula; RxHigh gives 47 kOhm
  EXPECT_EQ(meter.state.Mode, MeasureMode::RxHigh);
}

TEST_F(OperationsTest, APendingCalibrationHappensFirstOnlyIfABlockComesDuringTheBox) {
  SpeedButton1Click(meter, box);
  EXPECT_EQ(LastBox(), "Замкните вход. Установите R 1кОм.");
  EXPECT_EQ(meter.state.Mode, MeasureMode::CalibrateU2);
  EXPECT_EQ(meter.state.SavedMode, MeasureMode::RxLow);

  // A switch without a box replaces the calibration.
  Shape6MouseDown(meter, box);
  // This block would give a gain of 32768 / 26214, about 1.25. The gain staying 1 shows that the
  // pad's switch dropped the pending calibration.
  AnalyzeBlock(meter.state, meter.display, testing::LevelBlock(32768, 26214));
  EXPECT_EQ(meter.state.U2Gain, 1);

  // A switch with a box, during which a block arrives: the calibration happens first.
  CheckRadioButton(meter, Radio::RadioButton1, box);
  // Called before while_open is set, so the calibration's own box passes without a block and the
  // calibration is still pending at the next switch.
  SpeedButton1Click(meter, box);
  while_open = [&] { AnalyzeBlock(meter.state, meter.display, testing::LevelBlock(32768, 26214)); };
  CheckRadioButton(meter, Radio::RadioButton6, box);
  EXPECT_NEAR(meter.state.U2Gain, 1.25, 1e-4);
  EXPECT_EQ(meter.state.Mode, MeasureMode::RxHigh);
}

TEST_F(OperationsTest, TimerAlternatesTheInductanceHalves) {
  Timer1Timer(meter);  // RxLow: only the count is cleared
  EXPECT_EQ(meter.state.Mode, MeasureMode::RxLow);
  CheckRadioButton(meter, Radio::RadioButton3, box);
  EXPECT_FALSE(meter.controls.Shape1 || meter.controls.Shape2 || meter.controls.Shape3);
  meter.state.FreqForL = 2500;  // confirmed settings take effect at the next tick
  for (int tick = 0; tick < 4; ++tick) {
    // A nonzero count before each tick shows that every tick clears it, in both halves.
    meter.state.LSettleCount = 9;
    Timer1Timer(meter);
    // The switch to inductance starts in the resistive half, so the first tick, number 0, goes to
    // the reactive one.
    const bool reactive = tick % 2 == 0;
    EXPECT_EQ(meter.state.LSettleCount, 0);
    EXPECT_EQ(meter.state.Mode, reactive ? MeasureMode::LxReactive : MeasureMode::LxResistive);
    EXPECT_EQ(meter.state.TestFrequency, reactive ? 2500 : 200);
    EXPECT_EQ(meter.controls.Shape2, reactive);
    EXPECT_EQ(meter.controls.Shape1, !reactive);
  }
}

TEST_F(OperationsTest, ZeroCorrectionByMode) {
  meter.state.LastRawCap = 0.0042;
  for (MeasureMode mode : {MeasureMode::RxHigh, MeasureMode::CxHigh, MeasureMode::LxResistive,
                           MeasureMode::LxReactive, MeasureMode::CalibrateU2}) {
    // The mode is set directly, without a switch, so no reference warning can get into boxes,
    // which must be empty at the end.
    meter.state.Mode = mode;
    SpeedButton1Click(meter, box);
    EXPECT_EQ(meter.state.Mode, mode);
    EXPECT_EQ(meter.state.CapZero, 0);
  }
  meter.state.Mode = MeasureMode::CxLow;
  SpeedButton1Click(meter, box);
  EXPECT_EQ(meter.state.CapZero, 0.0042);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(OperationsTest, ConfirmClampsTheSettingsAndKeepsTheTexts) {
  struct Case {
    const char* edit6;
    const char* edit1;
    const char* edit2;
    double rin;
    std::int32_t for_r;
    std::int32_t for_l;
  };
  // The limits are 1 to 1000 for the input resistance, 30 to 500 Hz for R and 100 to 20000 Hz for
  // L. Empty texts give the lower limit, not the previous value: the third row yields 1.0 and 100
  // right after 1000.0 and 20000.
  const Case cases[] = {{"0.5", "1000", "50", 1.0, 500, 100},
                        {"2000", "30", "20000", 1000.0, 30, 20000},
                        {"", "", "", 1.0, 30, 100},
                        {"12.5", "abc", "25000", 12.5, 30, 20000}};
  for (const Case& c : cases) {
    meter.controls.Edit6 = c.edit6;
    meter.controls.Edit1 = c.edit1;
    meter.controls.Edit2 = c.edit2;
    SpeedButton5Click(meter);
    EXPECT_EQ(meter.state.InputResistance, c.rin) << c.edit6;
    EXPECT_EQ(meter.state.FreqForR, c.for_r) << c.edit1;
    EXPECT_EQ(meter.state.FreqForL, c.for_l) << c.edit2;
    EXPECT_EQ(meter.state.TestFrequency, c.for_r);  // RxLow takes it at once
    // The field keeps what was typed even when the value was clamped: "1000" stays while 500 is
    // used.
    EXPECT_EQ(meter.controls.Edit1.str(), c.edit1);
  }
  for (Radio radio : {Radio::RadioButton2, Radio::RadioButton5, Radio::RadioButton3}) {
    CheckRadioButton(meter, radio, box);
    // Taken after the switch, since the switch itself sets the frequency.
    const std::int32_t before = meter.state.TestFrequency;
    meter.controls.Edit1 = "400";
    SpeedButton5Click(meter);
    EXPECT_EQ(meter.state.TestFrequency, before);
  }
}

TEST_F(OperationsTest, SeriesToggleTwiceRestoresTheStart) {
  meter.state.FullSeries = kTrue;
  SpeedButton2Click(meter);
  EXPECT_EQ(meter.state.FullSeries, kFalse);
  EXPECT_EQ(meter.controls.SpeedButton2, "К");
  SpeedButton2Click(meter);
  EXPECT_EQ(meter.state.FullSeries, kTrue);
  EXPECT_EQ(meter.controls.SpeedButton2, "П");
}

TEST_F(OperationsTest, ExactValuesAreStoredInTheirFormOnEnter) {
  // Each row writes to the same entry, so order matters: zero, empty and non-numeric texts are not
  // stored, and the entry keeps the -2.0000 of the fourth row.
  const std::pair<const char*, const char*> cases[] = {
      {"1", "1.0000"},  {"0.01", "0.0100"}, {"100", "100.0000"}, {"-2", "-2.0000"},
      {"0", "-2.0000"}, {"", "-2.0000"},    {"abc", "-2.0000"}};
  meter.controls.ComboBox1Text = "1.0000";
  // Entering the box looks its text up among the entries and remembers the position; the key
  // presses below store there.
  ComboBox1Enter(meter);
  EXPECT_EQ(meter.state.ExactIndex, 1);
  for (auto [typed, stored] : cases) {
    meter.controls.ComboBox1Text = typed;
    // Enter returns true even when the text is not stored; an ordinary character returns false.
    EXPECT_TRUE(ComboBox1KeyPress(meter, '\r'));
    EXPECT_EQ(meter.controls.ComboBox1Items[1].str(), stored) << typed;
    EXPECT_EQ(meter.controls.ComboBox1Text.str(), typed);  // the edit text stays as typed
  }
  EXPECT_EQ(meter.state.RefResistance, 1);  // nothing takes effect before a switch
  EXPECT_FALSE(ComboBox1KeyPress(meter, '5'));
}

TEST_F(OperationsTest, EnterWithNoEntryNamedIsAListIndexError) {
  meter.controls.ComboBox1Text = "1";  // typed earlier; the entry now holds 1.0000
  ComboBox1Enter(meter);
  // The lookup compares texts, so "1" does not match "1.0000". The index then equals the list's
  // size, 3, one past the last entry, and storing there throws.
  EXPECT_EQ(meter.state.ExactIndex, 3);
  try {
    ComboBox1KeyPress(meter, '\r');
    FAIL();
  } catch (const meters::AppError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (3)");
  }
  EXPECT_EQ(meter.controls.ComboBox1Items.size(), 3u);
  // Selecting an entry names a valid position again, so the "1" still in the edit text replaces
  // 0.0100 in entry 2.
  ComboBox1Select(meter, 2);
  EXPECT_TRUE(ComboBox1KeyPress(meter, '\r'));
  EXPECT_EQ(meter.controls.ComboBox1Items[2].str(), "1.0000");
}

}  // namespace
}  // namespace ommix
