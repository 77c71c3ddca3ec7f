// Fuzzes the frequency meter's block measurement: the first bytes set the sample rate, the
// frames per buffer, the sensitivity, the correction (any double) and the divider; the rest
// are the samples of one block, of any length. Nothing may fail, and each label is empty,
// "<<", or a number with its unit.
#include <string>
#include <vector>

#include "common/parse.h"
#include "common/short_text.h"
#include "fuzz/fuzz_input.h"
#include "hertzo/core/measure.h"

namespace {

void CheckLabel(const std::string& label) {
  if (label.empty() || label == "<<") return;
  const std::size_t blank = label.rfind(' ');
  if (blank == std::string::npos) meters::fuzz::Finding("label without a unit: " + label);
  const std::string number = label.substr(0, blank);
  if (number.find("Nan") != std::string::npos || number.find("Inf") != std::string::npos) {
    return;  // a zero sample rate or correction has no finite period to show
  }
  if (number.size() >= meters::ShortText::kMaxLength) return;  // cut to a short text
  if (!meters::ParseRealChecked(number).well_formed) {
    meters::fuzz::Finding("label not a number: " + label);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  meters::fuzz::Input in(data, size);
  hertzo::FreqMeterState s;
  s.SampleRate = in.Take<std::int32_t>();
  s.FramesPerBuffer = in.Take<std::int16_t>();
  hertzo::SetSensitivity(s, in.Take<std::int32_t>());
  s.Correction = in.Take<double>();
  const auto divider = in.Take<std::uint8_t>();
  s.DividerOn = (divider & 0x80) != 0;
  s.DividerExponent = divider & 0x7f;
  s.DividerValue = hertzo::DividerValueFor(s.DividerExponent);

  std::vector<meters::StereoFrame> block(in.size() / sizeof(meters::StereoFrame));
  if (!block.empty()) std::memcpy(block.data(), in.data(), block.size() * sizeof(block[0]));
  hertzo::FreqDisplay display;
  hertzo::MeasureBlock(s, display, block);
  for (const std::string* label :
       {&display.Label4, &display.Label2, &display.Label9, &display.Label1}) {
    CheckLabel(*label);
  }
  return 0;
}
