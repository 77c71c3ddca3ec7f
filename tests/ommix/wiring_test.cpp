// The wiring check on the simulated jig: each way of wiring the adapter wrongly, recorded
// without real time and read by the precise measurement, gives its own fault; noise on some
// cases makes the thresholds follow the fits' own noise.
#include "ommix/core/wiring.h"

#include <gtest/gtest.h>

#include <ostream>

#include "tests/ommix/jig_helpers.h"

namespace ommix {
namespace {

using testing::kRate;

struct WiringCase {
  const char* keys;              // the jig's
  double amplitude;              // of the played tone, sample units
  WiringFault fault;             // expected
  Calibration calibration = {};  // none
  bool settled = true;
};

std::ostream& operator<<(std::ostream& out, const WiringCase& c) {
  return out << "'" << c.keys << "' at " << c.amplitude;
}

class WiringTest : public ::testing::TestWithParam<WiringCase> {};

TEST_P(WiringTest, TheJigsWiringGivesItsFault) {
  const WiringCase& c = GetParam();
  const double f = 1000;
  const auto recorded = meters::RunJig(c.keys, kRate, testing::Tone(f, 4, c.amplitude));
  MeterState state;  // rxlow through the 1 kOhm reference, as the jig's defaults
  state.Mode = MeasureMode::RxLow;
  state.RefResistance = 1;
  state.InputResistance = 47;
  PreciseMeter meter;
  meter.set_calibration(c.calibration);
  meter.Measure(state, {}, testing::BlockOf(recorded, 3), static_cast<std::int32_t>(f), c.settled);
  const WiringCheck check = CheckWiring(meter.reading(), c.calibration);
  EXPECT_EQ(check.fault, c.fault) << check.text;
  EXPECT_EQ(check.text.empty(), c.fault == WiringFault::kUnknown);
}

constexpr double kShipped = testing::kAmplitude;
constexpr Calibration kGain105{1.05, 0, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Jig, WiringTest,
    ::testing::Values(
        WiringCase{"r=4.7k", kShipped, WiringFault::kNone},
        WiringCase{"r=4.7k,noise=30", kShipped, WiringFault::kNone},
        WiringCase{"r=10", kShipped, WiringFault::kNone},  // 1 % of the shunt: measurable
        WiringCase{"c=100n,noise=30", kShipped, WiringFault::kNone},
        WiringCase{"r=4.7k", kShipped, WiringFault::kUnknown, {}, false},
        // Overloads, either input.
        WiringCase{"r=4.7k", 32767, WiringFault::kClipped},
        WiringCase{"gain2=1.5", 30000, WiringFault::kClipped},
        // The generator silent, or too quiet to tell from the noise or below -70 dBFS.
        WiringCase{"r=4.7k", 0, WiringFault::kNoSignal},
        WiringCase{"r=4.7k,noise=30", 0, WiringFault::kNoSignal},
        WiringCase{"", 5, WiringFault::kNoSignal},
        WiringCase{"noise=300", 30, WiringFault::kNoSignal},
        // Nothing between the terminals.
        WiringCase{"r=1000M", kShipped, WiringFault::kOpen},
        WiringCase{"r=1000M,noise=30", kShipped, WiringFault::kOpen},
        WiringCase{"r=100M,noise=1", kShipped, WiringFault::kOpen},  // 1e-5 of the left
        // Crossed inputs; a short looks the same either way round.
        WiringCase{"r=4.7k,swap=1", kShipped, WiringFault::kSwapped},
        WiringCase{"r=4.7k,swap=1,noise=30", kShipped, WiringFault::kSwapped},
        WiringCase{"r=100,swap=1,noise=30", kShipped, WiringFault::kSwapped},
        // The leads joined, down to the smallest level the check takes.
        WiringCase{"", kShipped, WiringFault::kShorted},
        WiringCase{"noise=30", kShipped, WiringFault::kShorted},
        WiringCase{"", 20, WiringFault::kShorted},
        WiringCase{"r=0.5", kShipped, WiringFault::kShorted},  // 0.05 % of the shunt
        // The right input's own gain: a short is found through the calibration, and without
        // it a card this far off reads as swapped.
        WiringCase{"gain2=1.05,noise=30", kShipped, WiringFault::kShorted, kGain105},
        WiringCase{"gain2=1.05,r=4.7k,swap=1", kShipped, WiringFault::kSwapped, kGain105},
        WiringCase{"gain2=1.05", kShipped, WiringFault::kSwapped}));

// A typical card's inputs differ by more than a shorted pair of leads would: the short that
// the calibration across frequency measured tells the two apart again.
TEST(Wiring, TheShortCalibrationLetsATypicalCardTellShortedLeads) {
  const double f = 1000;
  const std::string keys = "card=typical,r=0,noise=2";
  const auto recorded = meters::RunJig(keys, kRate, testing::Tone(f, 8));
  MeterState state;
  state.Mode = MeasureMode::RxLow;
  state.RefResistance = 1;
  state.InputResistance = 47;
  PreciseMeter meter;
  meter.Measure(state, {}, testing::BlockOf(recorded, 7), static_cast<std::int32_t>(f), true);
  EXPECT_EQ(CheckWiring(meter.reading(), {}).fault, WiringFault::kNone);
  const meters::JigResponse heard = meters::JigAnalyticResponse(keys, f);
  FrequencyCalibration c;
  c.Curve(ReferenceSlot::kOneKilohm, Standard::kShort).points = {{f, heard.right / heard.left, 0}};
  meter.set_frequency_calibration(c);
  meter.Measure(state, {}, testing::BlockOf(recorded, 7), static_cast<std::int32_t>(f), true);
  EXPECT_EQ(CheckWiring(meter.reading(), {}).fault, WiringFault::kShorted);
}

}  // namespace
}  // namespace ommix
