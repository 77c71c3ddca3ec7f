// Fuzzes the R,C,L meter's precise measurement: the first bytes set the mode, the test
// frequency, the sample rate, the reference and input resistances (any double), the
// calibration (any doubles), how many blocks follow, their length and whether they count as
// settled; the rest are the samples, repeated to fill every block. Nothing may fail. Where
// frequency, resistances and calibration are such as the program can hold, a valid reading
// has a finite value and sigma and an uncertainty that is no negative number, and compares no
// more blocks than it keeps.
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "ommix/core/precise.h"

namespace {

using meters::fuzz::Finding;

bool Within(double value, double low, double high) {
  return value >= low && value <= high;  // false for not-a-number
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  meters::fuzz::Input in(data, size);
  ommix::MeterState s;
  s.Mode = ommix::kModeTable[in.Take<std::uint8_t>() % std::size(ommix::kModeTable)].mode;
  const std::int32_t frequency = in.Take<std::int32_t>();
  if (in.Take<std::uint8_t>() % 2 == 1) s.CaptureSampleRate = in.Take<std::int32_t>();
  s.RefResistance = in.Take<double>();
  s.InputResistance = in.Take<double>();
  ommix::Calibration calibration;
  calibration.gain = in.Take<double>();
  calibration.delay = in.Take<double>();
  calibration.conductance = in.Take<double>();
  calibration.capacitance = in.Take<double>();
  const auto shape = in.Take<std::uint8_t>();
  const int blocks = 1 + shape % 12;
  const bool settled = (shape & 0x80) == 0;
  const std::size_t frames = 1 + in.Take<std::uint16_t>() % 4096;
  s.CaptureFrames = static_cast<std::int32_t>(frames);
  const bool usable = Within(frequency, 1, 24000) && s.CaptureSampleRate == 48000 &&
                      Within(s.RefResistance, 1e-3, 1e6) && Within(s.InputResistance, 1e-3, 1e6) &&
                      Within(calibration.gain, 0.1, 10) && Within(calibration.delay, -1e-3, 1e-3) &&
                      Within(calibration.conductance, -1, 1) &&
                      Within(calibration.capacitance, -1e-6, 1e-6);

  std::vector<meters::StereoFrame> samples(frames * static_cast<std::size_t>(blocks));
  const std::size_t given = in.size() / sizeof(meters::StereoFrame);
  for (std::size_t i = 0; given > 0 && i < samples.size(); ++i) {
    std::memcpy(&samples[i], in.data() + (i % given) * sizeof(meters::StereoFrame),
                sizeof(meters::StereoFrame));
  }
  ommix::PreciseMeter meter;
  meter.set_calibration(calibration);
  const ommix::MeterDisplay peak;
  for (int b = 0; b < blocks; ++b) {
    meter.Measure(s, peak, {samples.data() + static_cast<std::size_t>(b) * frames, frames},
                  frequency, settled);
    const ommix::PreciseReading& r = meter.reading();
    if (!usable || !r.valid) continue;
    if (!std::isfinite(r.value)) Finding("value " + std::to_string(r.value));
    if (!(r.sigma >= 0) || !std::isfinite(r.sigma)) Finding("sigma " + std::to_string(r.sigma));
    if (!(r.uncertainty >= 0)) Finding("uncertainty " + std::to_string(r.uncertainty));
    if (r.compared != 0 && !Within(r.compared, 3, 8)) {
      Finding("compared " + std::to_string(r.compared) + " blocks");
    }
  }
  return 0;
}
