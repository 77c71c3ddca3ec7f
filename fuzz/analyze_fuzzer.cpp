// Fuzzes the R,C,L meter's block analysis: the first bytes set the mode, the test frequency
// and the reals that the settings files, the operator and earlier blocks leave in the state
// (any double, infinities and not-a-number included); the rest are the samples of two
// consecutive blocks. Nothing may fail but the calibration division by a constant channel,
// and a retuned test frequency stays within 60..20000 Hz.
#include <iterator>
#include <vector>

#include "common/error.h"
#include "fuzz/fuzz_input.h"
#include "ommix/core/analyze.h"
#include "ommix/core/modes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  meters::fuzz::Input in(data, size);
  ommix::MeterState s;
  const auto modes = in.Take<std::uint8_t>();
  constexpr std::size_t kModes = std::size(ommix::kModeTable);
  s.Mode = ommix::kModeTable[modes % kModes].mode;
  s.SavedMode = ommix::kModeTable[(modes / kModes) % kModes].mode;
  s.TestFrequency = in.Take<std::int32_t>();
  s.RefResistance = in.Take<double>();
  s.InputResistance = in.Take<double>();
  s.CapZero = in.Take<double>();
  s.U2Gain = in.Take<double>();
  s.U2 = in.Take<double>();
  s.LastResistance = in.Take<double>();
  const auto flags = in.Take<std::uint8_t>();
  s.RetuneFlag = (flags & 1) != 0 ? ommix::kTrue : ommix::kFalse;
  s.FullSeries = (flags & 2) != 0 ? ommix::kTrue : ommix::kFalse;
  s.LSettleCount = in.Take<std::uint16_t>();
  const std::uint8_t series[] = {10, 12, 15, 18, 22, 27, 33, 39, 47, 56, 68, 82, 255, 0};
  for (std::size_t i = 0; i < std::size(series); ++i) {
    s.SeriesValues[i] = series[i];
    s.SeriesShort[i] = i % 2 == 0 ? ommix::kTrue : ommix::kFalse;
  }
  s.SeriesCount = static_cast<std::uint8_t>(std::size(series));

  const std::size_t frames = static_cast<std::size_t>(s.CaptureFrames);
  std::vector<meters::StereoFrame> samples(2 * frames);
  if (in.size() > 0) {
    std::memcpy(samples.data(), in.data(),
                std::min(in.size(), samples.size() * sizeof(samples[0])));
  }
  ommix::MeterDisplay display;
  for (std::size_t block = 0; block < 2; ++block) {
    const std::int32_t before = s.TestFrequency;
    try {
      ommix::AnalyzeBlock(s, display, {samples.data() + block * frames, frames});
    } catch (const meters::AppError&) {
      // the calibration division by zero: reported, and the next block goes on
    }
    const std::int32_t after = s.TestFrequency;
    if (after != before && (after < 60 || after > 20000)) {
      meters::fuzz::Finding("retuned to " + std::to_string(after) + " Hz");
    }
  }
  return 0;
}
