#include "hertzo/core/measure.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/format.h"

namespace hertzo {
namespace {

constexpr int kMaxCrossings = 1023;

struct BandTest {
  bool below;  // the test is P < limit; otherwise P >= limit
  double limit;
  DisplayBand band;
};

constexpr std::array<BandTest, 9> kBands = {{
    {false, 10000, {2, "мс", 0.001, 3, "Гц", 1000000}},
    {true, 10000, {3, "мс", 0.001, 2, "Гц", 1000000}},
    {true, 1000, {1, "мкс", 1, 4, "кГц", 1000}},
    {true, 100, {2, "мкс", 1, 3, "кГц", 1000}},
    {true, 10, {3, "мкс", 1, 2, "кГц", 1000}},
    {true, 1, {1, "нс", 1000, 3, "МГц", 1}},
    {true, 0.1, {2, "нс", 1000, 2, "МГц", 1}},
    {true, 0.01, {3, "нс", 1000, 1, "МГц", 1}},
    {true, 0.001, {1, "пс", 1000000, 0, "МГц", 1}},
}};

void HideText(const ChannelScan& scan, std::int32_t threshold, std::string& text) {
  if (scan.crossings < 4) text.clear();
  if (scan.peak_to_peak < threshold) text = "<<";
}

// Period in seconds before correction: the mean of the N - 2 whole periods between the
// second and the last crossing, N raised to 3 so that too few crossings still give a value.
double RawPeriodOf(const ChannelScan& scan, std::int32_t sample_rate) {
  const int n = std::max(scan.crossings, 3);
  const double samples = static_cast<double>(scan.last_crossing - scan.second_crossing) / (n - 2);
  return samples / sample_rate;
}

void ShowChannel(const FreqMeterState& state, const ChannelScan& scan, double raw_period,
                 std::string& period_label, std::string& frequency_label) {
  RangedTexts(ShownPeriod(state, raw_period), period_label, frequency_label);
  HideText(scan, state.Threshold, period_label);
  HideText(scan, state.Threshold, frequency_label);
}

}  // namespace

void SetSensitivity(FreqMeterState& state, std::int32_t position) {
  state.Sensitivity = position;
  state.Threshold = meters::RoundToInt32(position / 100.0 * 32168);
}

std::int32_t DividerValueFor(int exponent) {
  return meters::RoundToInt32(std::exp(exponent * std::log(2.0)));
}

double ShownPeriod(const FreqMeterState& state, double raw_period) {
  double p = raw_period * state.Correction;
  if (state.DividerOn) p /= state.DividerValue;
  return p * 1000000;
}

void RangedTexts(double period_us, std::string& period_text, std::string& frequency_text) {
  const DisplayBand& band = BandFor(period_us);
  period_text = meters::FixedFormat(period_us * band.period_multiplier, 6, band.period_decimals) +
                " " + band.period_unit;
  const double pf = period_us < 1e-36 ? 1e-36 : period_us;  // zero and negative periods
  const double megahertz = 1 / pf;
  frequency_text =
      meters::FixedFormat(megahertz * band.frequency_multiplier, 6, band.frequency_decimals) + " " +
      band.frequency_unit;
}

const DisplayBand& BandFor(double period_us) {
  const DisplayBand* chosen = &kBands[0].band;
  for (const BandTest& test : kBands) {
    const bool holds = test.below ? period_us < test.limit : period_us >= test.limit;
    if (holds) chosen = &test.band;
  }
  return *chosen;
}

namespace {

// The scan of one channel, frame by frame: the crossing rule, the 1023-crossing stop and the
// extremes over the frames scanned. The vector scan below uses it for the frames it leaves.
struct ChannelScanner {
  ChannelScan scan{0, 0, 0, 0};
  bool latched = false;
  bool done = false;  // the 1023rd crossing was counted: nothing further is looked at
  int minimum = 32767;
  int maximum = -32768;

  // Frame i with sample x and previous sample p; false once the scan has ended.
  bool Step(int i, int x, int p) {
    minimum = std::min(minimum, x);
    maximum = std::max(maximum, x);
    // A rising step whose end lies closer to zero than the step is high, while armed.
    const bool candidate = p < 0 && 2 * x > p;
    if (candidate && !latched) Count(i);
    if (done) return false;
    // A counted crossing latches; any falling step, however small, re-arms. A candidate never
    // falls, so it always leaves the detector latched.
    latched = (latched || candidate) && !(x < p);
    return true;
  }
  void Count(int i) {
    if (scan.crossings == 1) {
      scan.second_crossing = i;
    } else {
      scan.last_crossing = i;
    }
    if (++scan.crossings == kMaxCrossings) done = true;
  }
  ChannelScan Finish() {
    scan.peak_to_peak = maximum - minimum;
    return scan;
  }
};

template <std::int16_t meters::StereoFrame::*kSample>
ChannelScan ScanSamples(const meters::StereoFrame* frames, int count) {
  ChannelScanner scanner;
  for (int i = 0; i < count; ++i) {
    const int x = frames[i].*kSample;
    if (!scanner.Step(i, x, i > 0 ? frames[i - 1].*kSample : x)) break;
  }
  return scanner.Finish();
}

#if defined(__SSE2__)
// Both channels at once, eight frames per step: the crossing candidates and the falling steps
// of the sixteen samples become two bit masks (bit 2j + c for frame j of channel c), and only
// the steps that hold a candidate are walked bit by bit. The extremes are kept in vector
// lanes; when a channel stops at its 1023rd crossing its extremes are frozen at that frame.
std::array<ChannelScan, 2> ScanBoth(const meters::StereoFrame* frames, int count) {
  std::array<ChannelScanner, 2> scanners;
  if (count <= 0) return {scanners[0].Finish(), scanners[1].Finish()};
  // Frame 0 is its own previous sample: never a candidate, never a fall.
  scanners[0].minimum = scanners[0].maximum = frames[0].left;
  scanners[1].minimum = scanners[1].maximum = frames[0].right;

  const auto* base = reinterpret_cast<const __m128i*>(frames);
  auto load = [&](int frame) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(
        reinterpret_cast<const char*>(base) + static_cast<std::ptrdiff_t>(frame) * 4));
  };
  const __m128i zero = _mm_setzero_si128();
  __m128i low = _mm_set1_epi16(32767);
  __m128i high = _mm_set1_epi16(-32768);
  // The lowest and highest sample of channel c among the vector lanes so far.
  auto lanes = [&](int c, bool want_max) {
    alignas(16) std::int16_t values[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(values), want_max ? high : low);
    int result = values[c];
    for (int k = c + 2; k < 8; k += 2) {
      result = want_max ? std::max<int>(result, values[k]) : std::min<int>(result, values[k]);
    }
    return result;
  };
  constexpr std::uint32_t kChannelBits[2] = {0x5555, 0xAAAA};

  int i = 1;
  for (; i + 8 <= count; i += 8) {
    const __m128i x0 = load(i);
    const __m128i x1 = load(i + 4);
    const __m128i p0 = load(i - 1);
    const __m128i p1 = load(i + 3);
    // p < 0 and 2x > p; the saturated 2x keeps the comparison exact.
    const __m128i c0 =
        _mm_and_si128(_mm_cmpgt_epi16(zero, p0), _mm_cmpgt_epi16(_mm_adds_epi16(x0, x0), p0));
    const __m128i c1 =
        _mm_and_si128(_mm_cmpgt_epi16(zero, p1), _mm_cmpgt_epi16(_mm_adds_epi16(x1, x1), p1));
    const auto candidates = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(c0, c1)));
    const auto falls = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpgt_epi16(p0, x0), _mm_cmpgt_epi16(p1, x1))));
    for (int c = 0; c < 2; ++c) {
      ChannelScanner& s = scanners[static_cast<std::size_t>(c)];
      if (s.done) continue;
      std::uint32_t mine = candidates & kChannelBits[c];
      const std::uint32_t fell = falls & kChannelBits[c];
      std::uint32_t seen = 0;  // the bits up to the latest candidate walked
      while (mine != 0) {
        const int bit = __builtin_ctz(mine);
        mine &= mine - 1;
        const std::uint32_t below = (1u << bit) - 1;
        if ((fell & below & ~seen) != 0) s.latched = false;
        seen = below | (1u << bit);
        if (s.latched) continue;
        s.latched = true;
        const int frame = i + bit / 2;
        s.Count(frame);
        if (s.done) {
          // The extremes stop at this frame: the lanes so far, then this step's frames.
          s.minimum = std::min(s.minimum, lanes(c, false));
          s.maximum = std::max(s.maximum, lanes(c, true));
          for (int j = i; j <= frame; ++j) {
            const int x = c == 0 ? frames[j].left : frames[j].right;
            s.minimum = std::min(s.minimum, x);
            s.maximum = std::max(s.maximum, x);
          }
          break;
        }
      }
      if (!s.done && (fell & ~seen) != 0) s.latched = false;
    }
    if (scanners[0].done && scanners[1].done) break;
    low = _mm_min_epi16(low, _mm_min_epi16(x0, x1));
    high = _mm_max_epi16(high, _mm_max_epi16(x0, x1));
  }
  for (int c = 0; c < 2; ++c) {
    ChannelScanner& s = scanners[static_cast<std::size_t>(c)];
    if (s.done) continue;
    s.minimum = std::min(s.minimum, lanes(c, false));
    s.maximum = std::max(s.maximum, lanes(c, true));
    for (int j = i; j < count; ++j) {
      const int x = c == 0 ? frames[j].left : frames[j].right;
      const int p = c == 0 ? frames[j - 1].left : frames[j - 1].right;
      if (!s.Step(j, x, p)) break;
    }
  }
  return {scanners[0].Finish(), scanners[1].Finish()};
}
#else
std::array<ChannelScan, 2> ScanBoth(const meters::StereoFrame* frames, int count) {
  return {ScanSamples<&meters::StereoFrame::left>(frames, count),
          ScanSamples<&meters::StereoFrame::right>(frames, count)};
}
#endif

// Frame indices were 16-bit signed values in the original design; a block never holds more
// than 32767 frames.
int FramesToScan(meters::SampleBlock block, int frames) {
  return std::max(0,
                  std::min(frames, static_cast<int>(std::min<std::size_t>(block.size(), 32767))));
}

}  // namespace

ChannelScan ScanChannel(meters::SampleBlock block, int frames, Channel channel) {
  const int count = FramesToScan(block, frames);
  return channel == Channel::Left ? ScanSamples<&meters::StereoFrame::left>(block.data(), count)
                                  : ScanSamples<&meters::StereoFrame::right>(block.data(), count);
}

std::array<ChannelScan, 2> ScanBlock(meters::SampleBlock block, int frames) {
  return ScanBoth(block.data(), FramesToScan(block, frames));
}

void MeasureBlock(FreqMeterState& state, FreqDisplay& display, meters::SampleBlock block) {
  const auto [left, right] = ScanBlock(block, state.FramesPerBuffer);
  state.RawPeriod = RawPeriodOf(left, state.SampleRate);
  ShowChannel(state, left, state.RawPeriod, display.Label4, display.Label2);
  ShowChannel(state, right, RawPeriodOf(right, state.SampleRate), display.Label9, display.Label1);
}

}  // namespace hertzo
