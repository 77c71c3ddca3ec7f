// Fuzzes the frequency meter's precise measurement: the first bytes set the sample rate, the
// frames per buffer, the sensitivity, the calibration coefficient (any double), the divider,
// the gate time and how many blocks follow; the rest are the samples, repeated to fill every
// block, so that a short input still makes a gate of many blocks. Nothing may fail. Where the
// coefficient is a usable one, a channel with a period has a positive, finite period and
// frequency and an uncertainty that is no negative number, and the texts are a number with
// its unit, "<<" or empty.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/parse.h"
#include "common/short_text.h"
#include "fuzz/fuzz_input.h"
#include "hertzo/core/precise.h"
#include "hertzo/core/precise_text.h"

namespace {

using meters::fuzz::Finding;

void CheckNumber(const std::string& text, const std::string& unit) {
  if (text.empty() || text == "<<") return;
  const std::string suffix = " " + unit;
  if (text.size() <= suffix.size() ||
      text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) {
    Finding("text without its unit: " + text);
  }
  const std::string number = text.substr(0, text.size() - suffix.size());
  if (!meters::ParseRealChecked(number).well_formed) Finding("text not a number: " + text);
}

void CheckReading(const hertzo::PreciseReading& reading, const hertzo::FreqMeterState& s,
                  bool usable) {
  if (reading.count > 0 && s.SampleRate > 0 && !(reading.gate_seconds >= 0)) {
    Finding("gate of " + std::to_string(reading.gate_seconds) + " s");
  }
  for (const hertzo::PreciseChannel& channel : reading.channels) {
    if (channel.valid && usable) {
      if (!(channel.period > 0 && std::isfinite(channel.period))) {
        Finding("period " + std::to_string(channel.period));
      }
      if (!(channel.frequency > 0 && std::isfinite(channel.frequency))) {
        Finding("frequency " + std::to_string(channel.frequency));
      }
      if (!(channel.uncertainty_ppm >= 0)) {
        Finding("uncertainty " + std::to_string(channel.uncertainty_ppm) + " ppm");
      }
      CheckNumber(hertzo::PreciseFrequencyText(channel, s.Threshold), "Гц");
      CheckNumber(hertzo::PreciseUncertaintyText(channel, s.Threshold), "ppm");
    } else {
      // Any coefficient: the texts are still made without a fault.
      hertzo::PreciseFrequencyText(channel, s.Threshold);
      hertzo::PreciseUncertaintyText(channel, s.Threshold);
    }
  }
  hertzo::ClockErrorText(reading.clock_error_ppm);
  // The two channels together: a phase in its range, and texts made without a fault.
  const hertzo::ChannelPair& pair = reading.pair;
  if (pair.has_phase && !(pair.phase_degrees > -180 && pair.phase_degrees <= 180)) {
    Finding("phase " + std::to_string(pair.phase_degrees));
  }
  hertzo::RatioText(pair);
  hertzo::PhaseText(pair);
  hertzo::DelayText(pair);
  for (std::size_t c = 0; c < 2; ++c) {
    if (const auto clock = hertzo::MeasureClockError(reading, s, {1000, c})) {
      hertzo::MeasuredClockText(*clock);
    }
  }
  hertzo::FreqDisplay display;
  hertzo::PreciseDisplay(reading, s, display);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  meters::fuzz::Input in(data, size);
  hertzo::FreqMeterState s;
  const auto rate = in.Take<std::uint8_t>();
  // The three rates of the selector, or any number that a settings file can hold.
  const std::int32_t rates[] = {48000, 96000, 192000};
  s.SampleRate = rate < 3 ? rates[rate] : in.Take<std::int32_t>();
  // Up to the program's 12000 frames a block.
  s.FramesPerBuffer = in.Take<std::uint16_t>() % 12001;
  hertzo::SetSensitivity(s, in.Take<std::uint8_t>() % 101);
  s.Correction = in.Take<double>();
  const auto divider = in.Take<std::uint8_t>();
  s.DividerOn = (divider & 0x80) != 0;
  s.DividerExponent = 4 + (divider & 0x7f) % 13;  // the up-down's range, as start-up keeps it
  s.DividerValue = hertzo::DividerValueFor(s.DividerExponent);
  const auto gate = in.Take<std::uint8_t>();
  // At most 48000 frames in all, which keeps the runs fast and still makes a 1 s gate at
  // 48000 Hz.
  const int blocks = std::min(1 + in.Take<std::uint8_t>() % 16,
                              std::max(1, 48000 / std::max(1, s.FramesPerBuffer)));
  const bool usable = std::isfinite(s.Correction) && s.Correction > 1e-3 && s.Correction < 1e3;

  const std::size_t frames = static_cast<std::size_t>(s.FramesPerBuffer);
  std::vector<meters::StereoFrame> samples(frames * static_cast<std::size_t>(blocks));
  const std::size_t given = in.size() / sizeof(meters::StereoFrame);
  for (std::size_t i = 0; given > 0 && i < samples.size(); ++i) {
    std::memcpy(&samples[i], in.data() + (i % given) * sizeof(meters::StereoFrame),
                sizeof(meters::StereoFrame));
  }
  hertzo::PreciseMeter meter;
  meter.SetGate(gate % 3 == 0   ? hertzo::GateTime::kBlock
                : gate % 3 == 1 ? hertzo::GateTime::kOneSecond
                                : hertzo::GateTime::kTenSeconds);
  for (int b = 0; b < blocks; ++b) {
    meter.MeasureBlock(s, {samples.data() + static_cast<std::size_t>(b) * frames, frames});
    CheckReading(meter.Reading(s), s, usable);
  }
  return 0;
}
