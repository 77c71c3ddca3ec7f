// The frequency meter's controls: sensitivity, calibration with its refusals, the divider and
// the rate selector's lock.
#include "hertzo/core/operations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "common/error.h"
#include "common/parse.h"

namespace hertzo {
namespace {

// Calls the functions behind the meter's controls in the order a user would and checks the state,
// the control fields and the display afterwards. One FreqMeter holds all three, so each action
// sees what the one before it left. Calibration has a fixed order: a measurement stores RawPeriod,
// SpeedButton4Click opens the panel, a frequency goes into Edit1, and confirming derives
// Correction from the two. Tone supplies the same sine on both channels.
std::vector<meters::StereoFrame> Tone(double f) {
  std::vector<meters::StereoFrame> block(12000);
  for (std::size_t i = 0; i < block.size(); ++i) {
    const auto s = static_cast<std::int16_t>(
        std::nearbyint(10000 * std::sin(2 * std::numbers::pi * f * i / 48000)));
    block[i] = {s, s};
  }
  return block;
}

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    meter.state.SampleRate = 48000;
    meter.state.FramesPerBuffer = 12000;
    meter.state.Correction = 1;
    meter.state.ActualFrequency = 1000;
    SetDividerExponent(meter, 8);
  }
  // Returns the refusal's message, or an empty string when the calibration went through. Any other
  // type of exception passes on and fails the test.
  std::string ConfirmError() {
    try {
      ConfirmCalibration(meter);
      return "";
    } catch (const meters::AppError& e) {
      return e.what();
    }
  }
  FreqMeter meter;
};

TEST_F(ControlsTest, SensitivitySetsTheThreshold) {
  TrackBar1Change(meter, 50);
  EXPECT_EQ(meter.controls.TrackBar1, 50);
  EXPECT_EQ(meter.state.Sensitivity, 50);
  EXPECT_EQ(meter.state.Threshold, 16084);
}

// The divider is switched on first, so that opening the panel has something to undo. The button's
// caption, its hint and the label must follow the state both ways, and the field starts with the
// last known frequency.
TEST_F(ControlsTest, OpeningTheCalibrationSwitchesTheDividerOff) {
  SpeedButton7Click(meter);
  EXPECT_TRUE(meter.state.DividerOn);
  EXPECT_EQ(meter.controls.SpeedButton7, "<");
  EXPECT_EQ(meter.controls.SpeedButton7Hint, "Отключить делитель");
  EXPECT_TRUE(meter.controls.Label6Enabled);
  SpeedButton4Click(meter);
  EXPECT_FALSE(meter.state.DividerOn);
  EXPECT_EQ(meter.controls.SpeedButton7, ">");
  EXPECT_EQ(meter.controls.SpeedButton7Hint, "Подключить делитель");
  EXPECT_FALSE(meter.controls.Label6Enabled);
  EXPECT_EQ(meter.controls.Edit1.str(), " 1000.000");
  EXPECT_TRUE(meter.controls.Panel3);
  EXPECT_FALSE(meter.controls.Panel1);
  EXPECT_TRUE(meter.controls.Edit1Focused);
}

TEST_F(ControlsTest, ConfirmingAKnownFrequencyCorrectsEveryPeriod) {
  MeasureBlock(meter.state, meter.display, Tone(1000));
  EXPECT_DOUBLE_EQ(meter.state.RawPeriod, 0.001);
  SpeedButton4Click(meter);
  meter.controls.Edit1 = "1001";
  EXPECT_EQ(ConfirmError(), "");
  EXPECT_NEAR(meter.state.Correction, 0.999001, 1e-6);
  // Exact equality pins the order of the divisions: the reciprocal of the typed frequency first,
  // then the raw period.
  EXPECT_EQ(meter.state.Correction, (1 / 1001.0) / 0.001);
  EXPECT_EQ(meter.state.ActualFrequency, 1001);
  EXPECT_TRUE(meter.controls.Panel1);
  EXPECT_FALSE(meter.controls.Panel3);
  // The same tone measured again shows the effect: 1000 microseconds * 0.999001 = 999.0.
  MeasureBlock(meter.state, meter.display, Tone(1000));
  EXPECT_EQ(meter.display.Label4, " 999.0 мкс");
  EXPECT_EQ(meter.display.Label2, "1.0010 кГц");
}

TEST_F(ControlsTest, OnlyAZeroDivisorOrAnOverflowRefusesTheCalibration) {
  struct Case {
    const char* typed;
    double raw_period;
    double actual_after;
    const char* error;
  };
  // Empty or unreadable text counts as 0 and fails at 1 / 0. For 1e-320 the reciprocal would be
  // 1e320, beyond the largest double of about 1.8e308; the last case overflows in the second
  // division instead.
  const Case cases[] = {{"", 0.001, 0, "Floating point division by zero"},
                        {"0", 0.001, 0, "Floating point division by zero"},
                        {"abc", 0.001, 0, "Floating point division by zero"},
                        {"1000", 0, 1000, "Floating point division by zero"},
                        {"1e-320", 0.001, 1e-320, "Floating point overflow"},
                        {"1", 1e-320, 1, "Floating point overflow"}};
  for (const Case& c : cases) {
    // Unlike the usual 1, a coefficient of 1.5 shows that a refusal leaves the old one in place.
    meter.state.Correction = 1.5;
    meter.state.RawPeriod = c.raw_period;
    SpeedButton4Click(meter);
    meter.controls.Edit1 = c.typed;
    EXPECT_EQ(ConfirmError(), c.error) << c.typed;
    // The typed frequency is stored before the divisions, so it stays changed even when the
    // calibration is refused.
    EXPECT_EQ(meter.state.ActualFrequency, c.actual_after) << c.typed;
    EXPECT_EQ(meter.state.Correction, 1.5);
    EXPECT_TRUE(meter.controls.Panel3);  // still open: type again or cancel
  }
  // Cancelling closes the panel and keeps the coefficient, but does not switch the divider back
  // on.
  CancelCalibration(meter);
  EXPECT_FALSE(meter.controls.Panel3);
  EXPECT_TRUE(meter.controls.Panel1);
  EXPECT_EQ(meter.state.Correction, 1.5);
  EXPECT_FALSE(meter.state.DividerOn);
}

// A period or a frequency below zero is taken as it is: the coefficient is negative.
TEST_F(ControlsTest, ANegativePeriodOrFrequencyGivesANegativeCoefficient) {
  struct Case {
    const char* typed;
    double raw_period;
  };
  // The coefficients are 0.001 / -0.25 = -0.004, -0.2 / 0.001 = -200 and -0.2 / -0.001 = 200: two
  // negative inputs give a positive one.
  for (const Case& c : {Case{"1000", -0.25}, Case{"-5", 0.001}, Case{"-5", -0.001}}) {
    meter.state.RawPeriod = c.raw_period;
    SpeedButton4Click(meter);
    meter.controls.Edit1 = c.typed;
    EXPECT_EQ(ConfirmError(), "") << c.typed;
    const double actual = meters::ParseReal(c.typed);
    EXPECT_EQ(meter.state.Correction, (1 / actual) / c.raw_period) << c.typed;
    EXPECT_FALSE(meter.controls.Panel3);
  }
}

// The label shows the divider, not the exponent: 2^4 = 16 and 2^16 = 65536.
TEST_F(ControlsTest, TheDividerExponentAtItsEnds) {
  UpDown1Click(meter, 4);
  EXPECT_EQ(meter.controls.Label6, "16");
  UpDown1Click(meter, 16);
  EXPECT_EQ(meter.controls.Label6, "65536");
  EXPECT_EQ(meter.state.DividerValue, 65536);
  EXPECT_FALSE(meter.state.DividerOn);  // the exponent leaves the switch alone
}

TEST_F(ControlsTest, TheRateSelectorUnlocks) {
  // The selector starts locked, so this click is what enables it.
  EXPECT_FALSE(meter.controls.ComboBox1Enabled);
  SpeedButton3Click(meter);
  EXPECT_TRUE(meter.controls.ComboBox1Enabled);
}

}  // namespace
}  // namespace hertzo
