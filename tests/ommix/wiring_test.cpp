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
        WiringCase{"r=47", kShipped, WiringFault::kNone},  // 5 % of the shunt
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
        // The leads joined, down to the smallest level the check takes; uncalibrated, a part
        // of 1 % of the shunt is told as possibly one.
        WiringCase{"", kShipped, WiringFault::kShorted},
        WiringCase{"r=10", kShipped, WiringFault::kShorted},
        WiringCase{"noise=30", kShipped, WiringFault::kShorted},
        WiringCase{"", 20, WiringFault::kShorted},
        WiringCase{"r=0.5", kShipped, WiringFault::kShorted},  // 0.05 % of the shunt
        // The right input's own gain: a short is found through the calibration, and without
        // it a card this far off reads as swapped.
        WiringCase{"gain2=1.05,noise=30", kShipped, WiringFault::kShorted, kGain105},
        WiringCase{"gain2=1.05,r=4.7k,swap=1", kShipped, WiringFault::kSwapped, kGain105},
        WiringCase{"gain2=1.05", kShipped, WiringFault::kSwapped}));

// On the jig's realistic card, with noise and mains hum: its inputs differ by up to a few
// per cent across frequency, more than a small part moves them. Uncalibrated, shorted leads are
// told with the most the check cannot tell from them; once the short is measured, only the
// short is one and a 1 ohm resistor is a part. Open leads are told through every reference at
// the frequencies the modes use, where the card's crosstalk and the leads' picofarads reach the
// right input.
struct RealisticCase {
  const char* part;  // the jig's keys of what is in the clamps
  MeasureMode mode;
  double f;
  bool short_measured;
  WiringFault fault;
  const char* text;  // how the text begins
};

std::ostream& operator<<(std::ostream& out, const RealisticCase& c) {
  return out << "'" << c.part << "' in mode " << static_cast<int>(c.mode) << " at " << c.f << " Hz"
             << (c.short_measured ? ", short measured" : "");
}

class RealisticWiringTest : public ::testing::TestWithParam<RealisticCase> {};

TEST_P(RealisticWiringTest, TellsShortedAndOpenLeadsBeforeAndAfterTheShort) {
  const RealisticCase& c = GetParam();
  MeterState state;
  state.Mode = c.mode;
  state.InputResistance = 47;
  std::string card = "card=typical";
  ReferenceSlot slot = ReferenceSlot::kOneKilohm;
  if (c.mode == MeasureMode::RxHigh) {
    card += ",ref=0";
    slot = ReferenceSlot::kNone;
  } else if (c.mode == MeasureMode::CxHigh) {
    state.RefResistance = 0.01;
    card += ",ref=10";
    slot = ReferenceSlot::kTenOhm;
  } else {
    state.RefResistance = 1;
  }
  const std::string keys = card + ",noise=1,hum2=1.6m,humf=49.97,hum3=0.3,hum5=0.1," + c.part;
  const auto recorded = meters::RunJig(keys, kRate, testing::Tone(c.f, 8));
  PreciseMeter meter;
  if (c.short_measured) {
    const meters::JigResponse joined = meters::JigAnalyticResponse(card, c.f);
    FrequencyCalibration calibration;
    calibration.Curve(slot, Standard::kShort).points = {{c.f, joined.right / joined.left, 0}};
    meter.set_frequency_calibration(calibration);
  }
  meter.Measure(state, {}, testing::BlockOf(recorded, 7), static_cast<std::int32_t>(c.f), true);
  const WiringCheck check = CheckWiring(meter.reading(), {});
  EXPECT_EQ(check.fault, c.fault) << check.text;
  EXPECT_EQ(check.text.rfind(c.text, 0), 0u) << check.text;
}

constexpr const char* kFine = "Подключение в порядке";
constexpr const char* kJoined = "Выводы замкнуты: правый канал равен левому";
constexpr const char* kNoRight = "Выводы разомкнуты: на правом входе нет сигнала";
constexpr const char* kOpenOrAbove = "Выводы разомкнуты (или в зажимах больше ";
using enum MeasureMode;
using enum WiringFault;

INSTANTIATE_TEST_SUITE_P(
    TypicalCard, RealisticWiringTest,
    ::testing::Values(
        // Joined leads, the card's inputs 0.1 to 2.6 % apart.
        RealisticCase{"", RxLow, 200, false, kShorted,
                      "Выводы замкнуты (или меньше 70 Ом): откалибруйте «Замкнуто»"},
        RealisticCase{"", RxLow, 30, false, kShorted, "Выводы замкнуты (или меньше"},
        RealisticCase{"", LxReactive, 20000, false, kShorted, "Выводы замкнуты (или меньше"},
        RealisticCase{"", RxHigh, 200, false, kShorted, "Выводы замкнуты (или меньше 5 кОм)"},
        RealisticCase{"", CxHigh, 30, false, kShorted, "Выводы замкнуты (или меньше 700 мОм)"},
        RealisticCase{"r=1", RxLow, 200, false, kShorted, "Выводы замкнуты (или"},
        RealisticCase{"", RxLow, 200, true, kShorted, kJoined},
        RealisticCase{"", CxHigh, 30, true, kShorted, kJoined},
        // A small real part, once the short is known.
        RealisticCase{"r=1", RxLow, 200, true, kNone, kFine},
        RealisticCase{"r=0.2", CxHigh, 30, true, kNone, kFine},
        // Open leads: only the card's crosstalk and its stray 3 pF reach the right input.
        RealisticCase{"c=1e-18", RxLow, 1000, false, kOpen, kNoRight},
        RealisticCase{"c=1e-18", CxLow, 20000, false, kOpen, kOpenOrAbove},
        RealisticCase{"c=1e-18", CxLow, 20000, true, kOpen, kOpenOrAbove},
        RealisticCase{"c=1e-18", RxHigh, 200, false, kOpen, kNoRight},
        RealisticCase{"c=1e-18", RxHigh, 500, false, kOpen, kOpenOrAbove},
        RealisticCase{"c=1e-18", CxHigh, 30, false, kOpen, kNoRight},
        // Parts that the modes measure.
        RealisticCase{"r=47", RxLow, 200, false, kNone, kFine},
        RealisticCase{"r=4.7k", RxLow, 200, false, kNone, kFine},
        RealisticCase{"r=4.7k", RxLow, 200, true, kNone, kFine},
        RealisticCase{"r=220k", RxHigh, 200, false, kNone, kFine},
        RealisticCase{"c=100p", CxLow, 20000, false, kNone, kFine},
        RealisticCase{"c=100n", CxLow, 1000, false, kNone, kFine},
        RealisticCase{"c=1000u", CxHigh, 30, false, kNone, kFine},
        RealisticCase{"l=10m", LxReactive, 1000, false, kNone, kFine}));

}  // namespace
}  // namespace ommix
