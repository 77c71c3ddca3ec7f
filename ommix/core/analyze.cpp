/*
 * Turns one stereo block into a value of R, C or L. The peak-to-peak levels of the left and right
 * channels give U1 and U2, and their ratio k goes into the formula of the current mode, whose
 * result is ranged and written to the labels. MeterState carries what must outlast a block: the
 * right channel's gain, the settling counters, the retune request and the coil resistance that the
 * inductance formula needs from the resistive half. Blocks must therefore be analysed one at a
 * time and in order.
 */
#include "ommix/core/analyze.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

#include "common/error.h"
#include "common/format.h"
#include "ommix/core/series.h"

namespace ommix {
namespace {

constexpr double kPi = std::numbers::pi;
// Replaces a divisor or radicand that would make a formula fail.
constexpr double kTiny = 0.0001;
// Blocks at one test frequency before it is retuned: the seventh, as for the inductance.
constexpr std::uint16_t kToneSettleBlocks = 7;

struct ChannelScan {
  std::int32_t pp;
  bool clipped;
};

template <typename Sample>
ChannelScan ScanChannel(meters::SampleBlock block, std::int32_t capture_frames, Sample sample) {
  // The extremes start at the opposite ends of the range, so the first sample sets both.
  std::int32_t minimum = 32767;
  std::int32_t maximum = -32768;
  bool clipped = false;
  // Both ends are included: 4096 capture frames examine frames 0 to 2048, fewer if the block is
  // shorter.
  const std::int64_t last =
      std::min<std::int64_t>(capture_frames / 2, static_cast<std::int64_t>(block.size()) - 1);
  for (std::int64_t i = 0; i <= last; ++i) {
    const std::int32_t s = sample(block[static_cast<std::size_t>(i)]);
    minimum = std::min(minimum, s);
    maximum = std::max(maximum, s);
    if (s == 32767 || s == -32768) clipped = true;
  }
  return {maximum - minimum, clipped};
}

// Peak-to-peak in sample units to the level shown in mV; the product is formed as an integer.
double Level(std::int32_t pp) {
  // The largest span, 65535, gives 65535000, which fits 32 bits. A span of 8192 is 250 mV.
  return static_cast<double>(pp * 1000) / 32768;
}

void ShowMain(MeterDisplay& display, std::string text, const char* unit) {
  display.Label9.Set(std::move(text));
  display.Label12.Set(unit);
}

// The capacitor is in series with the shunt, so k^2 = 1 + (Xc / R)^2 and r is Xc / R. With R in
// kOhm, 1 / w is in mF, hence the factor 1000 to uF. For k = 2, 1 kOhm and 1000 Hz, w is about
// 10883 and the result about 0.0919 uF.
double CapacitanceMicrofarads(const MeterState& state, double k) {
  double q = k * k - 1;
  // Noise can bring k to 1 or below, where the root would fail or give zero; the negated test
  // catches a NaN too.
  if (!(q > 0)) q = kTiny;
  const double r = std::sqrt(q);
  double w = r * ShuntResistance(state) * 2 * kPi * state.TestFrequency.load();
  if (w == 0) w = kTiny;
  return (1 / w) * 1000;
}

void ShowRanged(MeterState& s, MeterDisplay& d, double x) {
  ShownValue shown = RangeMainValue(s, s.Mode, x);
  ShowMain(d, std::move(shown.text), shown.unit);
  FindStandardValue(s, d);
}

void AnalyzeRxLow(MeterState& s, MeterDisplay& d, double k) {
  // U2 is taken across the shunt and U1 across shunt and unknown together, so k - 1 is their
  // ratio: k = 1.5 over 1 kOhm gives 0.5 kOhm.
  const double x = (k - 1) * ShuntResistance(s);
  s.LastResistance = x;
  ShowRanged(s, d, x);
}

void AnalyzeRxHigh(MeterState& s, MeterDisplay& d, double k) {
  // Here the input resistance alone acts as the shunt; the reference resistor does not enter.
  const double x = (k - 1) * s.InputResistance;
  s.LastResistance = x;
  ShowRanged(s, d, x);
}

void AnalyzeCxLow(MeterState& s, MeterDisplay& d, double k) {
  double x = CapacitanceMicrofarads(s, k);
  // The raw value is kept before the zero offset is taken off.
  s.LastRawCap = x;
  x -= s.CapZero;
  if (x < 0) x = 0;
  s.CapFarads = x * 0.000001;
  ShowRanged(s, d, x);
  // A tone written to the output takes up to about five blocks to come back at the input;
  // a retune from a block recorded at another frequency would chase a wrong value.
  if (s.RetuneFlag != 0 && s.ToneSettleCount >= kToneSettleBlocks) TuneCapFrequency(s);
}

void AnalyzeCxHigh(MeterState& s, MeterDisplay& d, double k) {
  double x = CapacitanceMicrofarads(s, k);
  s.LastRawCap = x;
  x -= s.CapZero;
  // Anything under 1 uF after the offset shows as zero in this range.
  if (x < 1) x = 0;
  s.CapFarads = x * 0.000001;
  ShowRanged(s, d, x);
}

void AnalyzeLxResistive(MeterState& s, double k) {
  // Nothing is shown in this half; the value waits in the state for AnalyzeLxReactive.
  s.LastResistance = (k - 1) * ShuntResistance(s) * 1000;  // the coil's resistance, Ohm
}

void AnalyzeLxReactive(MeterState& s, MeterDisplay& d, double k) {
  // The coil is RL in series with XL: k^2 Rp^2 = (Rp + RL)^2 + XL^2.
  const double q = k * k - 1;
  const double rp = ShuntResistance(s) * 1000;
  const double rl = s.LastResistance;
  // This is XL^2 in ohm squared. With rp = 1000, rl = 100 and k = 1.5 it is 1250000 - 200000 -
  // 10000 = 1040000, so XL is about 1020 ohm, or 162 mH at 1000 Hz.
  double y = rp * rp * q - 2 * rl * rp - rl * rl;
  // A stored resistance that accounts for the whole ratio leaves nothing for XL; the inductance
  // then comes out near zero.
  if (!(y > 0)) y = kTiny;
  const std::int32_t f = s.TestFrequency.load();
  const double henry = std::sqrt(y) / 2 / kPi / (f == 0 ? kTiny : f);
  ++s.LSettleCount;
  // The first six blocks after a half switch are still settling.
  if (s.LSettleCount >= 7) {
    ShownValue shown = RangeMainValue(s, s.Mode, henry * 1000);
    ShowMain(d, std::move(shown.text), shown.unit);
  }
}

}  // namespace

// Within a mode the later tests override the earlier ones, so their order matters. Scale and
// decimals are stored even when a ">" text is returned.
ShownValue RangeMainValue(MeterState& s, MeasureMode mode, double x) {
  switch (mode) {
    case MeasureMode::RxLow: {
      const char* unit = " кОм";
      s.DisplayScale = 1;
      s.DisplayDecimals = x >= 10 ? 1 : 2;
      if (x < 1) {
        s.DisplayScale = 1000;
        s.DisplayDecimals = 1;
        unit = " Ом";
      }
      if (x > 1000) return {">1.0", " МОм"};
      return {meters::FixedFormat(x * s.DisplayScale, 6, s.DisplayDecimals), unit};
    }
    case MeasureMode::RxHigh: {
      const char* unit = " кОм";
      s.DisplayScale = 1;
      s.DisplayDecimals = 2;
      if (x < 1) {
        s.DisplayScale = 1000;
        s.DisplayDecimals = 0;
        unit = " Ом";
      }
      if (x > 1000) {
        s.DisplayScale = 0.001;
        s.DisplayDecimals = 1;
        unit = " МОм";
      }
      if (x > 5100) return {">5.1", " МОм"};
      return {meters::FixedFormat(x * s.DisplayScale, 6, s.DisplayDecimals), unit};
    }
    case MeasureMode::CxLow: {
      const char* unit = " мкФ";
      s.DisplayScale = 1;
      s.DisplayDecimals = 3;
      if (x < 0.01) {
        s.DisplayScale = 1000;
        s.DisplayDecimals = 1;
        unit = " нФ";
      }
      // 0.00047 uF passes both tests and ends as 470 pF, while 0.0047 uF stops at the first as 4.7
      // nF.
      if (x < 0.001) {
        s.DisplayScale = 1000000;
        s.DisplayDecimals = 0;
        unit = " пФ";
      }
      return {meters::FixedFormat(x * s.DisplayScale, 6, s.DisplayDecimals), unit};
    }
    case MeasureMode::CxHigh:
      s.DisplayScale = 1;
      s.DisplayDecimals = 1;
      return {meters::FixedFormat(x, 6, 1), " мкФ"};
    case MeasureMode::LxResistive:
    case MeasureMode::LxReactive:
    case MeasureMode::CalibrateU2:
      break;
  }
  return {meters::FixedFormat(x, 6, 1), " мГн"};
}

double ShuntResistance(const MeterState& state) {
  double sum = state.RefResistance + state.InputResistance;
  if (sum == 0) sum = kTiny;
  return state.RefResistance * state.InputResistance / sum;
}

void AnalyzeBlock(MeterState& s, MeterDisplay& d, meters::SampleBlock block) {
  const std::int32_t frequency = s.TestFrequency.load();
  if (frequency != s.SettleFrequency) {
    s.SettleFrequency = frequency;
    s.ToneSettleCount = 0;
  }
  // Counts the blocks at the present frequency, this one included. It stops at the maximum, since
  // wrapping to 0 would make a settled tone look new.
  if (s.ToneSettleCount < UINT16_MAX) ++s.ToneSettleCount;

  // Left level and the volume warning, decided on the peak-to-peak in sample units.
  d.Label2.color = kTeal;
  const ChannelScan left = ScanChannel(block, s.CaptureFrames, [](auto f) { return f.left; });
  s.U1 = Level(left.pp);
  if (left.clipped) d.Label2.color = kRed;
  d.Label2.Set(meters::FixedFormat(s.U1, 4, 0) + " мВ");
  // The limits are about 250 mV and 1984 mV peak-to-peak; between them the warning is hidden.
  if (left.pp < 8192) {
    d.Label1.Set("Добавьте громкость");
    d.Label1.visible = true;
  } else if (left.pp > 65000) {
    d.Label1.Set("Убавьте громкость");
    d.Label1.visible = true;
  } else {
    d.Label1.visible = false;
  }

  // Right level, a pending calibration and the calibration factor.
  d.Label6.color = kTeal;
  const ChannelScan right = ScanChannel(block, s.CaptureFrames, [](auto f) { return f.right; });
  const double raw_u2 = Level(right.pp);
  if (s.Mode == MeasureMode::CalibrateU2) {
    // The mode is restored before anything can throw, so a failed calibration is not tried again
    // on the next block and the old gain stays.
    s.Mode = s.SavedMode;
    if (raw_u2 == 0) {
      throw meters::AppError(
          std::string(s.U1 == 0 ? meters::kInvalidFloatText : meters::kDivisionByZeroText));
    }
    // With U1 = 1000 and a raw right level of 800 the gain is 1.25, which makes k exactly 1 for
    // this block.
    s.U2Gain = s.U1 / raw_u2;
  }
  const double u2 = raw_u2 * s.U2Gain;
  if (right.clipped) d.Label6.color = kRed;
  d.Label6.Set(meters::FixedFormat(u2, 4, 0) + " мВ");
  // s.U2 still holds the previous block's level here, so a jump of more than 100 mV, as when a
  // component is changed, asks for a retune.
  if (std::fabs(u2 - s.U2) > 100) s.RetuneFlag = kTrue;
  s.U2 = u2;

  // Status labels.
  d.Label8.Set(s.RefResistance > 0 ? meters::FixedFormat(s.RefResistance, 6, 4) + " кОм"
                                   : "    нет");
  d.Label7.Set(std::to_string(s.TestFrequency.load()) + " Гц");
  // Replaced only after the label was written, so a silent right channel shows 0 while the
  // division below still works.
  if (s.U2 == 0) s.U2 = 1.0;
  const double k = s.U1 / s.U2;
  d.Label11.Set(meters::FixedFormat(k, 4, 2));

  switch (s.Mode) {
    case MeasureMode::RxLow:
      AnalyzeRxLow(s, d, k);
      break;
    case MeasureMode::RxHigh:
      AnalyzeRxHigh(s, d, k);
      break;
    case MeasureMode::CxLow:
      AnalyzeCxLow(s, d, k);
      break;
    case MeasureMode::CxHigh:
      AnalyzeCxHigh(s, d, k);
      break;
    case MeasureMode::LxResistive:
      AnalyzeLxResistive(s, k);
      break;
    case MeasureMode::LxReactive:
      AnalyzeLxReactive(s, d, k);
      break;
    case MeasureMode::CalibrateU2:
      break;  // restored above; cannot be the mode here
  }
}

void TuneCapFrequency(MeterState& s) {
  // For 0.1 uF and a 1 kOhm shunt t is about 0.001088, which gives 919 Hz.
  double t = s.CapFarads * 2 * kPi * ShuntResistance(s) * 1000;
  t = std::sqrt(3.0) * t;
  // A capacitance of zero thus tunes to 10000 Hz.
  if (t == 0) t = kTiny;
  // Clamp before converting: any frequency above 20000, however large, gives 20000.
  double f = meters::RoundHalfEven(1 / t);
  if (!(f >= 60)) f = 60;
  if (f > 20000) f = 20000;
  s.TestFrequency.store(static_cast<std::int32_t>(f));
  // The frequency now stays until the flag is set again, so small changes of level do not keep
  // moving the tone.
  s.RetuneFlag = kFalse;
}

}  // namespace ommix
