// How the details window judges and keeps the precise readings: the range of the mode's
// reference with the advice that goes with it, and what stays through unsettled blocks.
#include "ommix/core/lcr_readings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ommix {
namespace {

PreciseReading Reading(MeasureMode mode, double magnitude, double shunt) {
  PreciseReading r;
  r.settled = true;
  r.valid = true;
  r.mode = mode;
  r.frequency = 1000;
  r.esr = magnitude;
  r.magnitude = magnitude;
  r.shunt = shunt;
  r.sigma = magnitude * 1e-5;
  return r;
}

TEST(LcrRangeTest, AComponentFarFromTheShuntIsOutsideWithTheModeOrFrequencyThatWouldDoBetter) {
  constexpr double kOneKilohm = 1000.0 * 47000 / 48000;  // through the 47 kOhm input
  constexpr double kTenOhm = 10.0 * 47000 / 47010;
  struct Case {
    MeasureMode mode;
    double magnitude;  // ohm
    double shunt;
    std::int32_t freq_for_l;
    const char* text;
  };
  const Case cases[] = {
      {MeasureMode::RxLow, 4700, kOneKilohm, 1000, "В диапазоне опорного 1 кОм"},
      // The mode's own limit lies within the range.
      {MeasureMode::RxLow, 100e3, kOneKilohm, 1000, "В диапазоне опорного 1 кОм"},
      {MeasureMode::RxLow, 4.7e6, kOneKilohm, 1000,
       "Вне диапазона опорного 1 кОм: для точности выберите «Rx более 100 кОм»"},
      // Below it no mode measures a resistance better.
      {MeasureMode::RxLow, 2, kOneKilohm, 1000, "Вне диапазона опорного 1 кОм: точность снижена"},
      {MeasureMode::RxHigh, 100, 47000, 1000,
       "Вне диапазона без опорного резистора: для точности выберите «Rx до 100 кОм»"},
      {MeasureMode::RxHigh, 4.7e6, 47000, 1000, "В диапазоне без опорного резистора"},
      {MeasureMode::CxLow, 1.5, kOneKilohm, 1000,
       "Вне диапазона опорного 1 кОм: для точности выберите «Cx более 5 мкФ»"},
      {MeasureMode::CxHigh, 5300, kTenOhm, 1000,
       "Вне диапазона опорного 10 Ом: для точности выберите «Cx до 5 мкФ»"},
      {MeasureMode::LxReactive, 1.5, kOneKilohm, 1000,
       "Вне диапазона опорного 1 кОм: для точности повысьте частоту для Lx"},
      {MeasureMode::LxReactive, 1.5, kOneKilohm, 20000,
       "Вне диапазона опорного 1 кОм: точность снижена"},
      {MeasureMode::LxReactive, 500e3, kOneKilohm, 1000,
       "Вне диапазона опорного 1 кОм: для точности понизьте частоту для Lx"},
  };
  for (const Case& c : cases) {
    const RangeCheck range = CheckRange(Reading(c.mode, c.magnitude, c.shunt), c.freq_for_l);
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(range.known);
    EXPECT_EQ(range.text, c.text);
    EXPECT_EQ(range.outside, std::string(c.text).rfind("Вне", 0) == 0);
  }
  // A block without an impedance has nothing to judge.
  EXPECT_FALSE(CheckRange(Reading(MeasureMode::RxLow, 0, kOneKilohm), 1000).known);
  EXPECT_EQ(CheckRange(Reading(MeasureMode::RxLow, 0, kOneKilohm), 1000).text, "");
}

TEST(LcrReadingsTest, EachLxHalfAndTheLevelsStayThroughUnsettledBlocksForABoundedTime) {
  LcrReadings readings;
  PreciseReading reactive = Reading(MeasureMode::LxReactive, 70, 979);
  reactive.reactance = 62.8;
  reactive.left_dbfs = -6;
  reactive.right_dbfs = -20;
  WiringCheck fine{WiringFault::kNone, "Подключение в порядке"};
  readings.Update(reactive, fine, 1000);
  ASSERT_TRUE(readings.main());
  EXPECT_FALSE(readings.second());
  PreciseReading resistive = Reading(MeasureMode::LxResistive, 15, 979);
  resistive.reactance = 12.6;
  resistive.frequency = 200;
  resistive.settled = false;  // the switch: the inputs still hear the other tone
  resistive.left_dbfs = -50;  // what a fit at the new frequency finds of it
  for (int block = 0; block < kLevelHoldBlocks; ++block) {
    readings.Update(resistive, WiringCheck{}, 1000);
    ASSERT_TRUE(readings.main());
    EXPECT_EQ(readings.main()->reading.frequency, 1000);
    EXPECT_EQ(readings.levels().left_dbfs, -6) << block;
    EXPECT_EQ(readings.wiring().text, fine.text);
  }
  // Unsettled for longer than any switch: the levels are the block's, where it has a tone.
  readings.Update(resistive, WiringCheck{}, 1000);
  EXPECT_FALSE(std::isfinite(readings.levels().left_dbfs));  // its fit finds no tone
  EXPECT_EQ(readings.wiring().fault, WiringFault::kUnknown);
  EXPECT_TRUE(readings.main());  // the reading stays while the mode does
  resistive.settled = true;
  readings.Update(resistive, fine, 1000);
  ASSERT_TRUE(readings.second());
  EXPECT_EQ(readings.second()->reading.frequency, 200);
  EXPECT_EQ(readings.main()->reading.frequency, 1000);

  // The circuit chosen applies to what is kept; another mode keeps nothing of Lx.
  readings.set_choice(CircuitChoice::kParallel);
  EXPECT_EQ(readings.main()->circuit, CircuitKind::kParallel);
  EXPECT_EQ(readings.second()->circuit, CircuitKind::kParallel);
  PreciseReading rx = Reading(MeasureMode::RxLow, 4700, 979);
  rx.settled = false;
  readings.Update(rx, WiringCheck{}, 1000);
  EXPECT_FALSE(readings.main());
  EXPECT_FALSE(readings.second());
  EXPECT_FALSE(readings.range().known);
}

}  // namespace
}  // namespace ommix

namespace ommix {
namespace {

// The headline names the part that the phase tells, in every mode, with its value; the mode's own
// quantity on request.
TEST(LcrReadingsTest, TheHeadlineNamesThePartInEveryMode) {
  constexpr double kW = 2 * 3.141592653589793 * 1000;
  struct Part {
    const char* name;
    double r, x;  // ohm
    PreciseKind kind;
    double value;
  };
  const Part parts[] = {
      {"100 nF", 0.08, -1 / (kW * 100e-9), PreciseKind::Capacitance, 100e-9},
      {"680 Ohm", 680, 0.001, PreciseKind::Resistance, 680},
      {"10 mH", 1, kW * 10e-3, PreciseKind::Inductance, 10e-3},
  };
  const std::pair<MeasureMode, PreciseKind> modes[] = {
      {MeasureMode::RxLow, PreciseKind::Resistance},
      {MeasureMode::CxLow, PreciseKind::Capacitance},
      {MeasureMode::LxReactive, PreciseKind::Inductance}};
  for (const auto& [mode, mode_kind] : modes) {
    for (const Part& p : parts) {
      SCOPED_TRACE(std::string(p.name) + " in " + ModeTitle(mode));
      PreciseReading r = Reading(mode, std::hypot(p.r, p.x), 1000);
      r.esr = p.r;
      r.reactance = p.x;
      r.sigma = 1e-4;
      r.kind = mode_kind;
      r.value = mode_kind == PreciseKind::Resistance    ? p.r
                : mode_kind == PreciseKind::Capacitance ? -1 / (kW * p.x)
                                                        : p.x / kW;
      r.valid = mode_kind == PreciseKind::Resistance ||
                (mode_kind == PreciseKind::Capacitance ? p.x < 0 : p.x > 0);
      r.uncertainty = std::fabs(r.value) * 1e-5 + 1e-15;
      LcrReadings readings;
      readings.Update(r, WiringCheck{}, 1000);
      ASSERT_TRUE(readings.main());
      const Headline& h = readings.main()->headline;
      EXPECT_EQ(h.kind, p.kind);
      EXPECT_TRUE(h.valid);
      EXPECT_NEAR(h.value, p.value, p.value * 1e-3);
      EXPECT_EQ(h.mode_quantity, p.kind == mode_kind);
      readings.set_headline_by_mode(true);
      EXPECT_EQ(readings.main()->headline.kind, mode_kind);
      EXPECT_EQ(readings.main()->headline.value, r.value);
    }
  }
}

}  // namespace
}  // namespace ommix
