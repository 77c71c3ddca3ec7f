// MeterState: every run-time value of the R,C,L meter that its parts share. Only the window
// thread writes it, except the tone parameters that the generator thread reads while the
// window thread may change them: those are atomics, read once per output buffer.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "common/short_text.h"

namespace ommix {

enum class MeasureMode : std::uint8_t {
  RxLow = 0,
  CxLow = 1,
  LxResistive = 3,
  CalibrateU2 = 4,
  RxHigh = 5,
  CxHigh = 6,
  LxReactive = 7,
};

// Flags stored as -1 for true and 0 for false, tested as non-zero.
inline constexpr std::int32_t kTrue = -1;
inline constexpr std::int32_t kFalse = 0;

inline constexpr int kSeriesCapacity = 64;

struct MeterState {
  MeasureMode Mode = MeasureMode::RxLow;
  MeasureMode SavedMode = MeasureMode::RxLow;

  // Tone parameters: written by the window thread at any time, read by the generator.
  std::atomic<std::int32_t> TestFrequency{0};   // Hz; also the f of the C and L formulas
  std::atomic<std::int32_t> RightFrequency{0};  // Hz
  std::atomic<std::int32_t> LeftOn{1};          // 1 on, 0 off
  std::atomic<std::int32_t> RightOn{0};
  std::atomic<std::int32_t> LeftAmplitude{0};  // peak, sample units
  std::atomic<std::int32_t> RightAmplitude{0};
  // Output buffers the generator has filled, counted before each reads the tone: a sweep
  // learns from it how many buffers have taken the frequency it set.
  std::atomic<std::int64_t> BuffersFilled{0};

  std::int32_t Volume = 0;  // 0..32768, from the volume track bar
  // Running time of each tone channel, carried from one output buffer to the next; only the
  // generator thread touches them while it runs.
  double LeftPhase = 0;
  double RightPhase = 0;
  std::int32_t GenSampleRate = 48000;
  std::int32_t GenBufferBytes = 32768;
  std::int32_t CaptureSampleRate = 48000;
  std::int32_t CaptureFrames = 4096;

  double RefResistance = 0;    // kOhm; 0 or less means no reference
  double InputResistance = 0;  // kOhm, the sound card's input resistance
  double CapZero = 0;          // uF, subtracted from every capacitance
  double LastRawCap = 0;       // uF, last capacitance before the zero offset
  double U2Gain = 0;           // right-channel calibration factor
  double U1 = 0;
  double U2 = 0;              // calibrated right level; exactly 0 is stored as 1.0
  double LastResistance = 0;  // kOhm (Rx modes) or Ohm (LxResistive)
  double CapFarads = 0;       // F, after zero correction
  std::int32_t RetuneFlag = kFalse;
  std::int32_t FullSeries = kFalse;
  std::int32_t FreqForR = 0;  // Hz, 30..500 once confirmed
  std::int32_t FreqForL = 0;  // Hz, 100..20000 once confirmed

  // Standard series from "rang", entries 1..64 stored at indices 0..63.
  std::array<std::uint8_t, kSeriesCapacity> SeriesValues{};
  std::array<std::int32_t, kSeriesCapacity> SeriesShort{};
  std::uint8_t SeriesCount = 0;

  std::uint8_t DisplayDecimals = 0;
  double DisplayScale = 0;
  std::int32_t ExactIndex = 0;
  std::uint16_t LSettleCount = 0;
  // Blocks analysed at the current TestFrequency, this one included, and that frequency: the
  // capacitance test frequency is retuned only once the tone has reached the input.
  std::uint16_t ToneSettleCount = 0;
  std::int32_t SettleFrequency = 0;
  meters::ShortText StartDirectory;
};

// The reference and the card's input resistance in ohms, as every part beside the design's own
// analysis and files reads them.
inline double ReferenceOhm(const MeterState& state) {
  return state.RefResistance * 1000;
}
inline double InputResistanceOhm(const MeterState& state) {
  return state.InputResistance * 1000;
}

}  // namespace ommix
