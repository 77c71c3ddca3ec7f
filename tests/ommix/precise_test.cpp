// The precise measurement's parts: the sine fit, the impedance with its corrections, the
// reading and the labels of each mode, the calibration file and the calibration runs.
#include "ommix/core/precise.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <random>

#include "common/data_file.h"
#include "common/error.h"
#include "common/format.h"
#include "ommix/core/calibration.h"
#include "tests/ommix/jig_helpers.h"
#include "tests/support/files.h"

namespace ommix {
namespace {

using testing::kBlock;
using testing::kRate;

constexpr double kPi = std::numbers::pi;

// A block whose left input holds `left` * e^(jwn) and right input `right` * e^(jwn) (their
// real parts, rounded), plus an offset and seeded noise of `noise` RMS on each.
std::vector<meters::StereoFrame> Block(double f, std::complex<double> left,
                                       std::complex<double> right, double offset = 0,
                                       double noise = 0) {
  std::mt19937 random(7);
  std::normal_distribution<double> gauss(0, noise);
  std::vector<meters::StereoFrame> frames(kBlock);
  for (int n = 0; n < kBlock; ++n) {
    const std::complex<double> turn = std::polar(1.0, 2 * kPi * f * n / kRate);
    auto sample = [&](std::complex<double> v) {
      const double value = (v * turn).real() + offset + (noise > 0 ? gauss(random) : 0);
      return static_cast<std::int16_t>(std::lrint(std::clamp(value, -32768.0, 32767.0)));
    };
    frames[n] = {sample(left), sample(right)};
  }
  return frames;
}

TEST(SineFitter, FindsAmplitudePhaseAndOffset) {
  struct Case {
    double f;
    std::complex<double> left, right;
    double offset;
  };
  const Case cases[] = {
      {30, std::polar(16000.0, 0.3), std::polar(120.0, -2.0), 0},  // 2.56 periods in a block
      {1000, std::polar(16000.0, 1.0), std::polar(8000.0, 1.5), 300},
      {19999, std::polar(9000.0, -3.0), std::polar(2.5, 0.7), -40},
  };
  SineFitter fitter;
  for (const Case& c : cases) {
    SineFit left, right;
    fitter.Fit(Block(c.f, c.left, c.right, c.offset), c.f, kRate, left, right);
    // The rounding of the samples, periodic with the tone, moves a phasor by a fraction of a
    // count.
    EXPECT_LT(std::abs(left.phasor - c.left), 0.3) << c.f;
    EXPECT_LT(std::abs(right.phasor - c.right), 0.3) << c.f;
    EXPECT_NEAR(left.offset, c.offset, 0.05) << c.f;
    EXPECT_NEAR(left.residual, std::sqrt(1.0 / 12), 0.03) << c.f;  // the samples' rounding
    EXPECT_FALSE(left.clipped);
  }
}

TEST(SineFitter, ResidualAndVarianceFollowTheNoise) {
  SineFitter fitter;
  SineFit left, right;
  fitter.Fit(Block(440, 10000, 500, 0, 50), 440, kRate, left, right);
  EXPECT_NEAR(right.residual, 50, 2.5);
  // Each part of the phasor varies by the noise over half the block's frames.
  EXPECT_NEAR(right.variance, 50.0 * 50 * 2 / kBlock, 0.1 * 50 * 50 * 2 / kBlock);
  EXPECT_LT(std::abs(right.phasor - 500.0), 5 * std::sqrt(right.variance));
}

TEST(SineFitter, ClippingAnywhereInTheBlockAndNoSineAtZeroFrequency) {
  auto block = Block(1000, 100, 100);
  block[kBlock - 1].right = 32767;  // far beyond the frames the peak-to-peak scan looks at
  block[5].left = -32767;           // one above the bottom of the scale
  SineFitter fitter;
  SineFit left, right;
  fitter.Fit(block, 1000, kRate, left, right);
  EXPECT_FALSE(left.clipped);
  EXPECT_TRUE(right.clipped);
  block[9].left = -32768;
  fitter.Fit(block, 1000, kRate, left, right);
  EXPECT_TRUE(left.clipped);
  // A constant and a sine of zero frequency cannot be told apart: no sine.
  fitter.Fit(block, 0, kRate, left, right);
  EXPECT_EQ(left.phasor, 0.0);
  EXPECT_EQ(right.phasor, 0.0);
}

// Zx from V2 / V1 through the terms of the older calibration, as the precise measurement
// corrects it: the shunt, the right channel's gain and delay and the stray admittance undone.
TEST(PreciseCorrection, UndoesTheShuntTheChannelsAndTheStray) {
  const double shunt = 1000.0 * 47000 / 48000;
  const double f = 2000;
  const double w = 2 * kPi * f;
  const std::complex<double> zx(50, 300);
  const std::complex<double> v1 = std::polar(16000.0, 0.4);
  SineFit left{v1, 0, 1, 1e-3, false}, right;
  right.variance = 1e-3;
  std::complex<double> z;
  double sigma = 0;
  const auto correct = [&](const Calibration& calibration) {
    if (!CarriesTone(left) || !CarriesTone(right)) return false;
    const std::complex<double> v = right.phasor / left.phasor;
    const double variance = std::norm(v) * (left.variance / std::norm(left.phasor) +
                                            right.variance / std::norm(right.phasor));
    const ErrorTerms terms = TermsAt({}, calibration, ReferenceSlot::kOneKilohm, f, shunt, {}, 0);
    double noise = 0, rest = 0, scale = 0;
    if (!CorrectImpedance(terms, v, variance, z, noise, rest, scale)) return false;
    sigma = std::hypot(noise, rest);
    return true;
  };

  right.phasor = v1 * shunt / (zx + shunt);
  ASSERT_TRUE(correct({}));
  EXPECT_LT(std::abs(z - zx), 1e-9);
  EXPECT_GT(sigma, 0);

  // A right input with its own gain and delay, corrected.
  const Calibration channels{0.93, 12e-6, 0, 0};
  right.phasor = v1 * shunt / (zx + shunt) * 0.93 * std::polar(1.0, -w * 12e-6);
  ASSERT_TRUE(correct(channels));
  EXPECT_LT(std::abs(z - zx), 1e-9);

  // A stray admittance across the terminals, taken off.
  const Calibration stray{1, 0, 2e-9, 5e-12};
  const std::complex<double> y(2e-9, w * 5e-12);
  const std::complex<double> seen = 1.0 / (1.0 / zx + y);
  right.phasor = v1 * shunt / (seen + shunt);
  ASSERT_TRUE(correct(stray));
  EXPECT_LT(std::abs(z - zx), 1e-6);

  right.phasor = 0;  // nothing on the right input: no reading
  EXPECT_FALSE(correct({}));
}

// A meter in `mode` as the operator's switch leaves it, with a short series.
struct ModeCase {
  MeasureMode mode;
  double ref;  // kOhm
  double f;
  std::complex<double> zx;
  double value;  // R, C or L
  const char* label9;
  const char* label12;
  const char* label10;  // nullptr: not written
};

TEST(PreciseMeter, ReadsEachModeAndShowsItAsThePeakToPeakValueIsShown) {
  const double w1 = 2 * kPi * 1000;
  const ModeCase cases[] = {
      {MeasureMode::RxLow, 1, 200, {4750, 0}, 4750, "  4.75", " кОм", "  4.70"},
      {MeasureMode::RxLow, 1, 200, {820, 0}, 820, " 820.0", " Ом", " 820.0"},
      {MeasureMode::RxHigh, 0, 200, {2.2e6, 0}, 2.2e6, "   2.2", " МОм", "   2.2"},
      {MeasureMode::CxLow, 1, 1000, {2, -1 / (w1 * 100e-9)}, 100e-9, " 0.100", " мкФ", " 0.100"},
      {MeasureMode::CxLow, 1, 1000, {0, -1 / (w1 * 4.7e-9)}, 4.7e-9, "   4.7", " нФ", "   4.7"},
      {MeasureMode::CxHigh, 0.01, 1000, {0, -1 / (w1 * 47e-6)}, 47e-6, "  47.0", " мкФ", "  47.0"},
      {MeasureMode::LxReactive, 1, 1000, {10, w1 * 10e-3}, 10e-3, "  10.0", " мГн", nullptr},
      {MeasureMode::LxResistive, 1, 1000, {10, w1 * 10e-3}, 10e-3, "  10.0", " мГн", nullptr},
  };
  for (const ModeCase& c : cases) {
    MeterState state;
    state.Mode = c.mode;
    state.RefResistance = c.ref;
    state.InputResistance = 47;
    state.FullSeries = kTrue;
    state.SeriesValues = {10, 22, 47, 82};
    state.SeriesCount = 4;
    const double shunt = ShuntOhm(state);
    const std::complex<double> v1 = 16000;
    const auto block = Block(c.f, v1, v1 * shunt / (c.zx + shunt));
    PreciseMeter meter;
    MeterDisplay peak;
    meter.Measure(state, peak, block, static_cast<std::int32_t>(c.f), true);
    const PreciseReading& r = meter.reading();
    const std::string where = c.label9 + std::string(c.label12);
    ASSERT_TRUE(r.valid) << where;
    EXPECT_NEAR(r.value / c.value, 1, 1e-3) << where;
    EXPECT_NEAR(r.esr, c.zx.real(), 0.01 * std::abs(c.zx)) << where;
    EXPECT_NEAR(r.reactance, c.zx.imag(), 0.01 * std::abs(c.zx)) << where;
    EXPECT_NEAR(r.phase, std::arg(c.zx) * 180 / kPi, 0.1) << where;
    EXPECT_GT(r.uncertainty, 0) << where;
    EXPECT_NEAR(r.left_dbfs, 20 * std::log10(16000.0 / 32768), 0.01) << where;
    EXPECT_EQ(meter.labels().Label9.text, c.label9);
    EXPECT_EQ(meter.labels().Label12.text, c.label12);
    if (c.label10 != nullptr) {
      EXPECT_EQ(meter.labels().Label10.text, c.label10) << where;
    } else {
      EXPECT_FALSE(meter.labels().Label10.written) << where;
    }
  }
}

TEST(PreciseMeter, ALossyCapacitorAndACoilGiveDAndQ) {
  MeterState state;
  state.Mode = MeasureMode::CxLow;
  state.RefResistance = 1;
  state.InputResistance = 47;
  const double f = 1000;
  const double x = -1 / (2 * kPi * f * 1e-6);
  const double shunt = ShuntOhm(state);
  PreciseMeter meter;
  meter.Measure(state, {}, Block(f, 16000, 16000 * shunt / (std::complex<double>(8, x) + shunt)),
                1000, true);
  EXPECT_EQ(meter.reading().kind, PreciseKind::Capacitance);
  EXPECT_NEAR(meter.reading().dissipation, 8 / -x, 0.002);
  EXPECT_NEAR(meter.reading().quality, -x / 8, 2);
}

TEST(PreciseMeter, AReadingThatIsNotTheModesQuantityShowsThePeakToPeakTexts) {
  MeterState state;
  state.Mode = MeasureMode::CxLow;
  state.RefResistance = 1;
  state.InputResistance = 47;
  const double shunt = ShuntOhm(state);
  MeterDisplay peak;
  peak.Label9.Set("  12.3");
  peak.Label12.Set(" нФ");
  peak.Label10.Set("  12.0");
  PreciseMeter meter;
  // A coil in the capacitance mode: its reactance is positive.
  const auto coil = Block(1000, 16000, 16000 * shunt / (std::complex<double>(10, 300) + shunt));
  meter.Measure(state, peak, coil, 1000, true);
  EXPECT_FALSE(meter.reading().valid);
  EXPECT_EQ(meter.labels().Label9.text, "  12.3");
  EXPECT_EQ(meter.labels().Label10.text, "  12.0");
  // A block recorded before the tone reached the input changes nothing shown...
  peak.Label9.Set("  99.9");
  meter.Measure(state, peak, coil, 1000, false);
  EXPECT_FALSE(meter.reading().settled);
  EXPECT_EQ(meter.labels().Label9.text, "  12.3");
  // ...unless the mode has changed: the old mode's value would stand in the new mode's unit.
  state.Mode = MeasureMode::RxLow;
  peak.Label12.Set(" кОм");
  meter.Measure(state, peak, coil, 1000, false);
  EXPECT_EQ(meter.labels().Label9.text, "  99.9");
  EXPECT_EQ(meter.labels().Label12.text, " кОм");
}

TEST(PreciseMeter, ABlockWithoutTheToneOnBothInputsGivesNoReading) {
  MeterState state;
  state.Mode = MeasureMode::RxLow;
  state.RefResistance = 1;
  state.InputResistance = 47;
  const double shunt = ShuntOhm(state);
  const double f = 1000;
  const double dbfs70 = 32768 * std::pow(10.0, -70 / 20.0);  // 10.4 counts
  // The right input of a 1 kOhm resistor through the shunt.
  const double divider = shunt / (1000 + shunt);
  struct Case {
    const char* name;
    std::vector<meters::StereoFrame> block;
    bool reads;
  };
  const Case cases[] = {
      {"DC on both", Block(f, 0, 0, 1000), false},
      {"sine left, DC right",
       [&] {
         auto b = Block(f, 16000, 0);
         for (auto& frame : b) frame.right = 700;
         return b;
       }(),
       false},
      {"DC left, sine right",
       [&] {
         auto b = Block(f, 0, 8000);
         for (auto& frame : b) frame.left = -300;
         return b;
       }(),
       false},
      {"silence", Block(f, 0, 0), false},
      {"noise alone", Block(f, 0, 0, 0, 3), false},
      {"sine left, noise right", Block(f, 16000, 0, 0, 3), false},
      {"a tone at 1500 Hz", Block(1500, 16000, 16000 * divider, 0, 2), false},
      {"a tone at 1050 Hz", Block(1050, 16000, 16000 * divider), false},
      {"-70 dBFS with noise", Block(f, dbfs70, dbfs70 * divider, 0, 2), true},
      {"-70 dBFS without noise", Block(f, dbfs70, dbfs70 * divider), true},
  };
  MeterDisplay peak;
  peak.Label9.Set(" 999.9");
  for (const Case& c : cases) {
    PreciseMeter meter;
    meter.Measure(state, peak, c.block, static_cast<std::int32_t>(f), true);
    const PreciseReading& r = meter.reading();
    EXPECT_EQ(r.valid, c.reads) << c.name;
    if (c.reads) {
      EXPECT_GT(r.uncertainty, 0) << c.name;
      // Without noise the rounding of so small a tone, the same in every period, moves it most.
      EXPECT_NEAR(r.value, 1000, 40) << c.name;
      EXPECT_NE(meter.labels().Label9.text, " 999.9") << c.name;
    } else {
      EXPECT_EQ(r.magnitude, 0) << c.name;  // no impedance either
      EXPECT_EQ(meter.labels().Label9.text, " 999.9") << c.name;
    }
  }
  // Each input on its own: a tone where the other is silent is no tone at all.
  SineFitter fitter;
  SineFit left, right;
  fitter.Fit(Block(f, dbfs70, 0), f, kRate, left, right);
  EXPECT_TRUE(CarriesTone(left));
  EXPECT_FALSE(CarriesTone(right));
  EXPECT_GT(right.variance, 0);  // a block that rounding leaves untouched is still uncertain
}

TEST(PreciseMeter, TheScatterOfComparableBlocksEntersTheUncertainty) {
  MeterState state;
  state.Mode = MeasureMode::RxLow;
  state.RefResistance = 1;
  state.InputResistance = 47;
  const double shunt = ShuntOhm(state);
  PreciseMeter meter;
  // The resistance steps from block to block by far more than the fit's noise.
  const double values[] = {1000, 1010, 990, 1005};
  // Uncalibrated, the typed shunt's 1 % of scale adds to every block alike: what is left of
  // the uncertainty without it is the noise or the scatter.
  const auto own = [&meter] {
    const PreciseReading& r = meter.reading();
    EXPECT_NEAR(r.calibration_uncertainty, r.value * kTypedShuntTolerance, 1e-9 * r.value);
    return std::sqrt(r.uncertainty * r.uncertainty -
                     r.calibration_uncertainty * r.calibration_uncertainty);
  };
  double residual_only = 0;
  for (int i = 0; i < 4; ++i) {
    meter.Measure(state, {}, Block(200, 16000, 16000 * shunt / (values[i] + shunt)), 200, true);
    if (i == 0) residual_only = own();
  }
  EXPECT_EQ(meter.reading().compared, 4);
  EXPECT_GT(own(), 5);  // the spread of the four, about 8.5 ohm
  EXPECT_LT(residual_only, 0.5);
  // Another frequency starts the comparison afresh.
  meter.Measure(state, {}, Block(300, 16000, 16000 * shunt / (1000 + shunt)), 300, true);
  EXPECT_EQ(meter.reading().compared, 0);
  EXPECT_LT(own(), 0.5);
}

TEST(CalibrationFile, MissingReadsAsNoCorrectionAndWhatIsWrittenReadsBack) {
  meters::testing::WorkDir dir("ommix_calibration");
  EXPECT_EQ(ReadCalibration(kCalibrationFile), Calibration{});
  const Calibration c{1.0123456789012345,          -2.5e-6, 3.25e-10, 4.7e-12,
                      "2026-12-16T05:31:02+01:00", ""};
  meters::WriteDataFile(kCalibrationFile, CalibrationLines(c));
  EXPECT_EQ(meters::testing::ReadFile(kCalibrationFile),
            " 1.01234567890123E+0000\r\n-2.50000000000000E-0006\r\n"
            " 3.25000000000000E-0010\r\n 4.70000000000000E-0012\r\n"
            "2026-12-16T05:31:02+01:00\r\n\r\n");
  const Calibration back = ReadCalibration(kCalibrationFile);
  EXPECT_NEAR(back.gain, c.gain, 1e-14);
  EXPECT_EQ(back.delay, c.delay);
  EXPECT_EQ(back.capacitance, c.capacitance);
  EXPECT_EQ(back.short_time, c.short_time);
  EXPECT_EQ(back.open_time, "");
  // The earlier four-line file reads with no dates; a date line is text, kept as it is read
  // (cut at 255 characters, code page 1251 bytes as their characters).
  meters::testing::WriteFile(kCalibrationFile, " 1.05\r\n 2E-6\r\n0\r\n 3E-12\r\n");
  EXPECT_EQ(ReadCalibration(kCalibrationFile), (Calibration{1.05, 2e-6, 0, 3e-12}));
  meters::testing::WriteFile(kCalibrationFile,
                             "1\n0\n0\n0\n\xE2\xF7\xE5\xF0\xE0\n" + std::string(300, '7') + "\n");
  const Calibration dated = ReadCalibration(kCalibrationFile);
  EXPECT_EQ(dated.short_time, "вчера");
  EXPECT_EQ(dated.open_time, std::string(255, '7'));
  std::filesystem::remove(kCalibrationFile);
  std::filesystem::create_directory(kCalibrationFile);
  EXPECT_THROW(ReadCalibration(kCalibrationFile), meters::AppError);
}

TEST(CalibrationFile, WhatNoCalibrationWritesIsRefusedNamingTheLine) {
  meters::testing::WorkDir dir("ommix_calibration_refused");
  struct Case {
    std::string content;
    const char* message;
  };
  const Case cases[] = {
      {" 1.00000000000000E+0300\r\n0\r\n0\r\n0\r\n", "line 1: gain 1e+300 is out of range"},
      {"0\r\n0\r\n0\r\n0\r\n", "line 1: gain 0 is out of range"},
      {"-1\r\n0\r\n0\r\n0\r\n", "line 1: gain -1 is out of range"},
      {"10.5\r\n0\r\n0\r\n0\r\n", "line 1: gain 10.5 is out of range"},
      {"1\r\n-1E-3\r\n0\r\n0\r\n", "line 2: delay -0.001 is out of range"},
      {"1\r\n1.01E-4\r\n0\r\n0\r\n", "line 2: delay 0.000101 is out of range"},
      {"1\r\n0\r\n1\r\n0\r\n", "line 3: conductance 1 is out of range"},
      {"1\r\n0\r\n-2E-5\r\n0\r\n", "line 3: conductance -2e-05 is out of range"},
      {"1\r\n0\r\n0\r\n1\r\n", "line 4: capacitance 1 is out of range"},
      {"1\r\n0\r\n0\r\n-1.5E-9\r\n", "line 4: capacitance -1.5e-09 is out of range"},
      {"1\r\n0\r\n1,5E-12\r\n0\r\n", "line 3: conductance '1,5E-12' is not a number"},
      {"1\r\n0 \r\n0\r\n0\r\n", "line 2: delay '0 ' is not a number"},
      {"nan\r\n0\r\n0\r\n0\r\n", "line 1: gain 'nan' is not a number"},
      {"1\r\ninf\r\n0\r\n0\r\n", "line 2: delay 'inf' is not a number"},
      {"1\r\n0\r\n1E999\r\n0\r\n", "line 3: conductance '1E999' is out of range"},
      {"1\r\n0\r\n0\r\n", "line 4: capacitance is missing"},
      {"", "line 1: gain is missing"},
      // Binary junk: control bytes escaped and the line cut, so the message stays one line.
      {std::string("\x7F"
                   "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0\x01\0\0\0",
                   24) +
           std::string(300, '\x90'),
       "line 1: gain '\\x7fELF\\x02\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00"
       "\\x03\\x00>\\x00\\x01\\x00\\x00\\x00'... is not a number"},
  };
  for (const Case& c : cases) {
    meters::testing::WriteFile(kCalibrationFile, c.content);
    try {
      ReadCalibration(kCalibrationFile);
      ADD_FAILURE() << "read: " << c.message;
    } catch (const CalibrationRefused& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
      EXPECT_EQ(e.file(), kCalibrationFile);
    }
  }
  // What the runs can find at the edges of the bounds still reads.
  meters::testing::WriteFile(kCalibrationFile, "0.1\r\n-1E-4\r\n1E-5\r\n-1E-9\r\n");
  EXPECT_EQ(ReadCalibration(kCalibrationFile), (Calibration{0.1, -1e-4, 1e-5, -1e-9}));
}

// Sets the process's time zone for the life of the object, then puts the old one back.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

TEST(CalibrationFile, DatesAreLocalTimeWithTheZonesOffset) {
  struct Case {
    const char* zone;
    std::time_t utc;
    const char* iso;
  };
  const Case cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1797395462, "2026-12-16T05:31:02+01:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1782907200, "2026-07-01T14:00:00+02:00"},
      {"<-0330>3:30", 1797395462, "2026-12-16T01:01:02-03:30"},
      {"UTC0", 1797395462, "2026-12-16T04:31:02+00:00"},
  };
  for (const Case& c : cases) {
    const TimeZone zone(c.zone);
    EXPECT_EQ(meters::IsoLocalTime(std::chrono::system_clock::from_time_t(c.utc)), c.iso) << c.zone;
  }
}

}  // namespace
}  // namespace ommix
