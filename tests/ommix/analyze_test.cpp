// Block analysis: levels, warnings, clipping, calibration, the retune trigger and the
// display ranges of every mode.
#include "ommix/core/analyze.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/error.h"
#include "tests/ommix/block_helpers.h"

namespace ommix {
namespace {

using testing::LevelBlock;

// Feeds blocks to AnalyzeBlock with one state and one display that live through the test.
// Captions, the last U2 and the settle counters therefore carry over from call to call, and
// several tests depend on that order.
class AnalyzeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resistances are in kOhm. The reference in parallel with the input gives the shunt 1 * 47 /
    // 48 = 0.979167, the factor behind most readings below.
    state.RefResistance = 1;
    state.InputResistance = 47;
    state.U2Gain = 1;
    state.TestFrequency = 200;
    state.FullSeries = kTrue;
    // A series of 47 and 51 is enough for the main paths; its own tests are elsewhere.
    state.SeriesValues[0] = 47;
    state.SeriesValues[1] = 51;
    state.SeriesCount = 2;
  }
  void Analyze(const std::vector<meters::StereoFrame>& block) {
    AnalyzeBlock(state, display, block);
  }
  MeterState state;
  MeterDisplay display;
};

TEST_F(AnalyzeTest, SilentChannelsAskForVolumeAndGiveMinusTheShunt) {
  Analyze(LevelBlock(0, 0));
  EXPECT_EQ(display.Label2.text, "   0 мВ");
  EXPECT_EQ(display.Label6.text, "   0 мВ");
  EXPECT_TRUE(display.Label1.visible);
  EXPECT_EQ(display.Label1.text, "Добавьте громкость");
  // A silent right channel leaves 1 in U2 although its label reads 0. The ratio is then 0 / 1 = 0
  // and not a division by zero.
  EXPECT_EQ(state.U2, 1.0);
  EXPECT_EQ(display.Label11.text, "0.00");
  // The formula shunt * (U1 / U2 - 1) with a ratio of 0 gives -0.979167 kOhm, shown in Ohm.
  EXPECT_EQ(display.Label9.text, "-979.2");
  EXPECT_EQ(display.Label12.text, " Ом");
  EXPECT_EQ(display.Label8.text, "1.0000 кОм");
  EXPECT_EQ(display.Label7.text, "200 Гц");
}

TEST_F(AnalyzeTest, FullRangeLeftShowsOneVoltWithoutWarning) {
  std::vector<meters::StereoFrame> block(testing::kFrames, meters::StereoFrame{0, 0});
  // Two samples set the level: 16383 + 16384 = 32767 steps, times 1000 / 32768 = 999.97 mV, which
  // rounds to 1000.
  block[5].left = -16384;
  block[9].left = 16383;
  Analyze(block);
  EXPECT_NEAR(state.U1, 999.97, 0.005);
  EXPECT_EQ(display.Label2.text, "1000 мВ");
  EXPECT_FALSE(display.Label1.visible);
}

TEST_F(AnalyzeTest, VolumeWarningIsDecidedOnTheLeftPeakToPeakOnly) {
  struct Case {
    int pp_left;
    int pp_right;
    bool visible;
    const char* text;  // the caption it keeps or shows
  };
  // The rows run in order on one display. Below 8192 the label asks for more volume, above 65000
  // for less, and between them it is hidden but keeps its last text. That is why the fifth row
  // still holds the caption of the fourth.
  const Case cases[] = {{8191, 30000, true, "Добавьте громкость"},
                        {8192, 100, false, "Добавьте громкость"},
                        {65000, 0, false, "Добавьте громкость"},
                        {65001, 30000, true, "Убавьте громкость"},
                        {30000, 0, false, "Убавьте громкость"}};
  for (const Case& c : cases) {
    Analyze(LevelBlock(c.pp_left, c.pp_right));
    EXPECT_EQ(display.Label1.visible, c.visible) << c.pp_left;
    EXPECT_EQ(display.Label1.text, c.text) << c.pp_left;
  }
}

TEST_F(AnalyzeTest, OnlyFullScaleSamplesInTheScannedFramesTurnTheLabelRed) {
  struct Case {
    int frame;
    std::int16_t sample;
    std::uint32_t color;
  };
  // Frames 0 to 2048 count, and only the two extreme values of 16 bits: 32766 is not clipping. The
  // teal rows follow the red ones on the same display, so they also show that the colour is set
  // back by the next block.
  const Case cases[] = {{2048, 32767, kRed},  {2048, -32768, kRed},  {0, -32768, kRed},
                        {2049, 32767, kTeal}, {4095, -32768, kTeal}, {100, 32766, kTeal}};
  for (const Case& c : cases) {
    // A swing of 20000 stays far from full scale, so the one sample changed below decides the
    // colour.
    auto block = LevelBlock(20000, 20000);
    block[c.frame].left = c.sample;
    block[c.frame].right = c.sample;
    Analyze(block);
    EXPECT_EQ(display.Label2.color, c.color) << c.frame << " " << c.sample;
    EXPECT_EQ(display.Label6.color, c.color) << c.frame << " " << c.sample;
  }
}

TEST_F(AnalyzeTest, RetuneIsRaisedOnlyByAChangeOfMoreThan100) {
  // Stands for the level of the block before. 400 to 500 and 600 to 500 differ by exactly 100 and
  // leave the flag alone; one step more on the right channel gives 500.03 and raises it.
  state.U2 = 400;
  Analyze(LevelBlock(30000, 16384));  // U2 = 500
  EXPECT_EQ(state.RetuneFlag, kFalse);
  state.U2 = 600;
  Analyze(LevelBlock(30000, 16384));
  EXPECT_EQ(state.RetuneFlag, kFalse);
  state.U2 = 400;
  Analyze(LevelBlock(30000, 16385));  // U2 = 500.03
  EXPECT_EQ(state.RetuneFlag, kTrue);
  // The new level is stored, so the next block is compared with this one.
  EXPECT_EQ(state.U2, 16385 * 1000 / 32768.0);
}

// The gain is U1 over the raw U2, 1000 / 799.99 = 1.25. The same block is then measured with it,
// so U2 becomes 1000, the ratio 1 and the resistance 0.
TEST_F(AnalyzeTest, CalibrationBlockSetsTheGainAndIsAnalysedInTheSavedMode) {
  state.Mode = MeasureMode::CalibrateU2;
  state.SavedMode = MeasureMode::RxLow;
  Analyze(LevelBlock(32768, 26214));  // U1 = 1000, raw U2 = 799.99
  EXPECT_EQ(state.Mode, MeasureMode::RxLow);
  EXPECT_NEAR(state.U2Gain, 1.25, 1e-4);
  EXPECT_EQ(display.Label6.text, "1000 мВ");
  EXPECT_EQ(display.Label11.text, "1.00");
  EXPECT_EQ(display.Label9.text, "   0.0");
  EXPECT_EQ(display.Label12.text, " Ом");
}

TEST_F(AnalyzeTest, CalibrationOnAConstantRightChannelFailsWithPartialUpdates) {
  Analyze(LevelBlock(30000, 20000));  // an ordinary block first
  const MeterDisplay before = display;
  state.Mode = MeasureMode::CalibrateU2;
  state.SavedMode = MeasureMode::RxLow;
  state.U2Gain = 1.1;
  // Set to red by hand so that the teal found after the failure proves the colour was updated
  // before the division.
  display.Label6.color = kRed;
  try {
    Analyze(LevelBlock(4000, 0));
    // Reached only when nothing was thrown.
    FAIL();
  } catch (const meters::AppError& e) {
    EXPECT_STREQ(e.what(), "Floating point division by zero");
  }
  // The mode is put back before the division that throws. Otherwise the next block would try to
  // calibrate again and fail the same way.
  EXPECT_EQ(state.Mode, MeasureMode::RxLow);
  EXPECT_EQ(state.U2Gain, 1.1);
  // Levels, the warning and the colours are updated ahead of the failure: 4000 steps are 122 mV,
  // under the volume limit. The gain and the texts that depend on it keep their old values.
  EXPECT_EQ(state.U1, 4000 * 1000 / 32768.0);
  EXPECT_EQ(display.Label2.text, " 122 мВ");
  EXPECT_TRUE(display.Label1.visible);
  EXPECT_EQ(display.Label6.color, kTeal);
  EXPECT_EQ(display.Label6.text, before.Label6.text);
  EXPECT_EQ(display.Label9.text, before.Label9.text);
  EXPECT_EQ(display.Label11.text, before.Label11.text);

  Analyze(LevelBlock(30000, 15000));  // the next block is ordinary and not a calibration
  EXPECT_EQ(state.U2Gain, 1.1);
  EXPECT_EQ(state.Mode, MeasureMode::RxLow);

  // SavedMode is still RxLow. With both channels silent the division is 0 / 0, which has a
  // different message from a nonzero level over 0.
  state.Mode = MeasureMode::CalibrateU2;
  try {
    Analyze(LevelBlock(0, 0));
    FAIL();
  } catch (const meters::AppError& e) {
    EXPECT_STREQ(e.what(), "Invalid floating point operation");
  }
}

TEST_F(AnalyzeTest, RxLowExampleFromTheDividerFormula) {
  // The ratio 2 makes the resistance equal to the shunt. LastResistance keeps it in kOhm, while
  // the label switches to Ohm below 1 kOhm.
  Analyze(LevelBlock(32768, 16384));  // U1 = 1000, U2 = 500
  EXPECT_NEAR(state.LastResistance, 0.979167, 1e-6);
  EXPECT_EQ(display.Label9.text, " 979.2");
  EXPECT_EQ(display.Label12.text, " Ом");
  EXPECT_EQ(display.Label10.text, " 510.0");  // 51 x 10 Ohm in the main value's unit
}

// Display ranges. pp_left / pp_right is the exact ratio k; ref and rin make the shunt 1 kOhm
// where the mode uses it, so that x = k - 1 lands exactly on the boundaries.
struct RangeCase {
  MeasureMode mode;
  int pp_left;
  int pp_right;
  double ref;
  double rin;
  std::int32_t frequency;
  // Subtracted from the measured capacitance, in uF; the resistance rows leave it at 0.
  double cap_zero;
  const char* value;
  const char* unit;
  // Factor from the internal unit, kOhm or uF, to the one shown: 1000 turns kOhm into Ohm, 0.001
  // into MOhm.
  double scale;
  int decimals;
};

// GoogleTest finds this function by argument type and uses it to print the parameter; without it a
// failure would show raw bytes.
void PrintTo(const RangeCase& c, std::ostream* os) {
  *os << static_cast<int>(c.mode) << " " << c.pp_left << "/" << c.pp_right << " -> " << c.value;
}

class DisplayRangeTest : public AnalyzeTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(DisplayRangeTest, ValueUnitScaleAndDecimals) {
  const RangeCase& c = GetParam();
  // The row replaces the values from SetUp, while the series of 47 and 51 stays in use.
  state.Mode = c.mode;
  state.RefResistance = c.ref;
  state.InputResistance = c.rin;
  state.TestFrequency = c.frequency;
  state.CapZero = c.cap_zero;
  Analyze(LevelBlock(c.pp_left, c.pp_right));
  EXPECT_EQ(display.Label9.text, c.value);
  EXPECT_EQ(display.Label12.text, c.unit);
  EXPECT_EQ(state.DisplayScale, c.scale);
  EXPECT_EQ(state.DisplayDecimals, c.decimals);  // after standard-series matching
}

// RxLow gets its 1 kOhm shunt from 2 parallel to 2, RxHigh from the input resistance alone.
// 32032/32 is 1001, so x = 1000 is still shown, and 1002 gives the overflow text. For capacitance
// the reactance is shunt * sqrt(k * k - 1): k = 2 at 4000 Hz gives 1696 Ohm and 0.023 uF. A zero
// offset of 1 would make that negative, so it shows 0. In the last row about 0.9 uF is left and
// also reads 0.0.
INSTANTIATE_TEST_SUITE_P(
    Ranges, DisplayRangeTest,
    ::testing::Values(
        RangeCase{MeasureMode::RxLow, 30000, 20000, 2, 2, 200, 0, " 500.0", " Ом", 1000, 1},
        RangeCase{MeasureMode::RxLow, 30000, 10000, 2, 2, 200, 0, "  2.00", " кОм", 1, 2},
        RangeCase{MeasureMode::RxLow, 22000, 2000, 2, 2, 200, 0, "  10.0", " кОм", 1, 1},
        RangeCase{MeasureMode::RxLow, 32032, 32, 2, 2, 200, 0, "1000.0", " кОм", 1, 1},
        RangeCase{MeasureMode::RxLow, 32064, 32, 2, 2, 200, 0, ">1.0", " МОм", 1, 1},
        RangeCase{MeasureMode::RxHigh, 30000, 20000, 0, 1, 200, 0, "   500", " Ом", 1000, 0},
        RangeCase{MeasureMode::RxHigh, 30000, 15000, 0, 1, 200, 0, "  1.00", " кОм", 1, 2},
        RangeCase{MeasureMode::RxHigh, 32032, 32, 0, 1, 200, 0, "1000.00", " кОм", 1, 2},
        RangeCase{MeasureMode::RxHigh, 30606, 6, 0, 1, 200, 0, "   5.1", " МОм", 0.001, 1},
        RangeCase{MeasureMode::RxHigh, 30612, 6, 0, 1, 200, 0, ">5.1", " МОм", 0.001, 1},
        RangeCase{MeasureMode::CxLow, 30000, 15000, 1, 47, 4000, 0, " 0.023", " мкФ", 1, 3},
        RangeCase{MeasureMode::CxLow, 30000, 15000, 1, 47, 20000, 0, "   4.7", " нФ", 1000, 1},
        RangeCase{MeasureMode::CxLow, 33000, 3000, 1, 47, 20000, 0, "   742", " пФ", 1000000, 0},
        RangeCase{MeasureMode::CxLow, 30000, 15000, 1, 47, 4000, 1, "     0", " пФ", 1000000, 0},
        RangeCase{MeasureMode::CxHigh, 30000, 20000, 1, 47, 30, 0, "   4.8", " мкФ", 1, 1},
        RangeCase{MeasureMode::CxHigh, 30000, 20000, 1, 47, 30, 3.946, "   0.0", " мкФ", 1, 0}));

TEST_F(AnalyzeTest, CxLowRetunesOnceTheToneHasReachedTheInput) {
  state.Mode = MeasureMode::CxLow;
  state.TestFrequency = 5000;
  state.RetuneFlag = kTrue;
  // The first six blocks at a frequency may still hold the tone that played before it.
  for (int block = 1; block <= 6; ++block) {
    Analyze(LevelBlock(30000, 15000));
    EXPECT_EQ(state.TestFrequency, 5000) << block;
    EXPECT_EQ(state.RetuneFlag, kTrue) << block;
  }
  // U1/U2 = 2 at 4000 Hz: the seventh block retunes to the frequency where the ratio is 2.
  state.TestFrequency = 4000;  // a new frequency starts the count again
  // Six blocks are again too few: the count belongs to the frequency, so the six at 5000 Hz do not
  // help.
  for (int block = 1; block <= 6; ++block) Analyze(LevelBlock(30000, 15000));
  EXPECT_EQ(state.RetuneFlag, kTrue);
  Analyze(LevelBlock(30000, 15000));
  EXPECT_NEAR(state.LastRawCap, 0.023461, 1e-6);
  // The ratio is already 2 here, so the computed frequency equals the current one. The cleared
  // flag is what shows that the retune took place.
  EXPECT_EQ(state.TestFrequency, 4000);
  EXPECT_EQ(state.RetuneFlag, kFalse);
  // Without the flag nothing is retuned.
  for (int block = 1; block <= 8; ++block) Analyze(LevelBlock(30000, 14000));
  EXPECT_EQ(state.TestFrequency, 4000);
}

TEST_F(AnalyzeTest, CxHighNeverRetunes) {
  state.Mode = MeasureMode::CxHigh;
  state.TestFrequency = 30;
  state.RetuneFlag = kTrue;
  Analyze(LevelBlock(30000, 15000));
  EXPECT_EQ(state.TestFrequency, 30);
  // The flag is not used up in this mode; it stays set as it was.
  EXPECT_EQ(state.RetuneFlag, kTrue);
}

TEST(TuneCapFrequency, ClampsAndHandlesZero) {
  MeterState state;
  state.RefResistance = 1;
  state.InputResistance = 47;
  state.RetuneFlag = kTrue;
  // The target is 1 / (2 * pi * sqrt(3) * shunt * C), where the ratio is 2. Zero farads would
  // divide by zero and gets 10000 Hz. A tiny capacitance runs into the upper limit of 20000, a
  // large one into the lower limit of 60, and 23.46 nF gives 4000.
  const std::pair<double, std::int32_t> cases[] = {
      {0, 10000}, {1e-15, 20000}, {1e-3, 60}, {0.023460804e-6, 4000}};
  for (auto [farads, hz] : cases) {
    state.CapFarads = farads;
    TuneCapFrequency(state);
    EXPECT_EQ(state.TestFrequency, hz) << farads;
    EXPECT_EQ(state.RetuneFlag, kFalse);
  }
}

TEST_F(AnalyzeTest, InductanceShowsFromTheSeventhReactiveBlock) {
  // A 50 Ohm, 10 mH coil at 1000 Hz: the ratio is set through the calibration factor.
  const double rp = 1000 * 47 / 48.0;
  const double xl = 2 * M_PI * 1000 * 0.01;
  // Resistance and reactance add at right angles: sqrt(1029.17^2 + 62.83^2) / 979.17 = 1.053. Both
  // channels get equal levels, so the gain alone sets this ratio, free of 16-bit rounding.
  const double k = std::sqrt((rp + 50) * (rp + 50) + xl * xl) / rp;
  state.U2Gain = 1 / k;
  state.TestFrequency = 1000;

  state.Mode = MeasureMode::LxResistive;
  state.U2Gain = 1 / (1 + 50 / rp);  // the resistive half sees the coil's resistance alone
  Analyze(LevelBlock(32768, 32768));
  // In Ohm here, unlike RxLow. The reactive blocks below need this value to separate the coil's
  // resistance from its reactance, so the resistive block has to come first.
  EXPECT_NEAR(state.LastResistance, 50, 1e-9);
  EXPECT_FALSE(display.Label9.written);

  state.Mode = MeasureMode::LxReactive;
  state.U2Gain = 1 / k;
  state.LSettleCount = 0;
  const double scale_before = state.DisplayScale;
  for (int block = 1; block <= 6; ++block) {
    Analyze(LevelBlock(32768, 32768));
    EXPECT_FALSE(display.Label9.written) << block;
  }
  Analyze(LevelBlock(32768, 32768));
  // The reactance left is 62.83 Ohm, and 62.83 / (2 * pi * 1000) = 10 mH.
  EXPECT_EQ(display.Label9.text, "  10.0");
  EXPECT_EQ(display.Label12.text, " мГн");
  EXPECT_EQ(state.LSettleCount, 7);
  // Inductance has its own scaling and leaves the resistance scale untouched.
  EXPECT_EQ(state.DisplayScale, scale_before);
  EXPECT_FALSE(display.Label10.written);
}

TEST_F(AnalyzeTest, LSettleCountWrapsAt16Bits) {
  state.Mode = MeasureMode::LxReactive;
  state.LSettleCount = 65535;
  Analyze(LevelBlock(30000, 15000));
  // 65535 + 1 wraps to 0, which counts as unsettled again, so no value is shown for this block.
  EXPECT_EQ(state.LSettleCount, 0);
  EXPECT_FALSE(display.Label9.written);
}

TEST_F(AnalyzeTest, MissingReferenceAndZeroDivisorsNeverShowInfOrNan) {
  state.RefResistance = 0;
  state.InputResistance = 0;
  for (MeasureMode mode : {MeasureMode::RxLow, MeasureMode::RxHigh, MeasureMode::CxLow,
                           MeasureMode::CxHigh, MeasureMode::LxReactive}) {
    state.Mode = mode;
    state.TestFrequency = 0;
    // Past the settling blocks, so that LxReactive really computes a value with these zero inputs.
    state.LSettleCount = 10;
    Analyze(LevelBlock(30000, 15000));
    EXPECT_EQ(display.Label8.text, "    нет");
    for (const LabelState* label : {&display.Label9, &display.Label10, &display.Label11}) {
      // "nf" without its first letter matches both "Inf" and "inf".
      EXPECT_EQ(label->text.find("nf"), std::string::npos) << label->text;
      EXPECT_EQ(label->text.find("Nan"), std::string::npos) << label->text;
    }
  }
}

// Settings files are read without range checks: the extreme values they can hold (a
// capacitance zero of -1.7E+0308, the largest resistances, infinities from digit runs too long
// for a double) must let every mode finish its block and keep the retuned frequency in range.
TEST_F(AnalyzeTest, ExtremeStoredValuesNeverStopTheAnalysis) {
  const double max = std::numeric_limits<double>::max();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double cap_zero, rin, ref, gain;
  } cases[] = {{-1.7e308, 47, 1, 1}, {-max, 47, 1, 1},       {max, 47, 1, 1}, {-inf, 47, 1, 1},
               {0, max, max, 1},     {0, inf, 1, 1},         {0, 47, 1, max}, {0, 1e-300, 1, 1},
               {0, -47, 47, 1},      {-1e308, 47, 1, 1e-300}};
  for (const auto& c : cases) {
    for (MeasureMode mode :
         {MeasureMode::RxLow, MeasureMode::RxHigh, MeasureMode::CxLow, MeasureMode::CxHigh,
          MeasureMode::LxResistive, MeasureMode::LxReactive}) {
      state.Mode = mode;
      state.CapZero = c.cap_zero;
      state.InputResistance = c.rin;
      state.RefResistance = c.ref;
      state.U2Gain = c.gain;
      state.RetuneFlag = kTrue;
      // Matches TestFrequency and, with a count well past six, lets CxLow retune on this very
      // block. Without these two lines the frequency limits would not be exercised.
      state.SettleFrequency = 200;
      state.ToneSettleCount = 100;
      state.LSettleCount = 10;
      // An exception leaving this call fails the test, so no check is needed for it.
      Analyze(LevelBlock(30000, 15000));
      const std::int32_t f = state.TestFrequency;
      EXPECT_TRUE(f == 200 || (f >= 60 && f <= 20000)) << f;
      // Restored for the next pass: a different frequency would restart the settle count and hold
      // back the retune.
      state.TestFrequency = 200;
    }
  }
}

TEST_F(AnalyzeTest, OnlyTheFirst2049FramesAreScanned) {
  auto block = LevelBlock(100, 100);
  block[2049].left = 30000;   // past the scan
  block[2048].right = 30000;  // the last scanned frame
  Analyze(block);
  EXPECT_EQ(state.U1, 100 * 1000 / 32768.0);
  // The base signal reaches down to -50, so the swing is 30000 + 50 steps, about 917 mV. The left
  // spike one frame later leaves U1 at 3 mV.
  EXPECT_EQ(state.U2, (30000 + 50) * 1000 / 32768.0);
}

}  // namespace
}  // namespace ommix
