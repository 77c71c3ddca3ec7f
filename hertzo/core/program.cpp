#include "hertzo/core/program.h"

#include <algorithm>
#include <string>

#include "common/audio/device_errors.h"
#include "common/data_file.h"
#include "common/error.h"
#include "common/format.h"
#include "common/parse.h"
#include "hertzo/core/log_row.h"
#include "hertzo/core/precise_text.h"

namespace hertzo {

void ReadSettings(FreqMeter& meter, const std::string& path) {
  FreqMeterState& s = meter.state;
  FreqControls& c = meter.controls;
  meters::DataFileReader file(path);
  const auto strict = [&](const meters::ShortText& text) {
    try {
      return meters::ParseIntStrict(text);
    } catch (const meters::AppError& e) {
      throw meters::AppError(e.what(), path);  // the conversion error names the file too
    }
  };
  const meters::ShortText rate = file.ReadLine();
  s.SampleRate = strict(rate);
  c.ComboBox1Text = rate;
  s.Sensitivity = strict(file.ReadLine());
  // The track bar keeps its position within 0..100; its handler runs when it moves.
  const std::int32_t position = std::clamp(s.Sensitivity, 0, 100);
  if (position != c.TrackBar1) TrackBar1Change(meter, position);
  s.Threshold = meters::RoundToInt32(s.Sensitivity / 100.0 * 32168);
  s.ActualFrequency = meters::ParseReal(file.ReadLine());
  s.Correction = meters::ParseReal(file.ReadLine());
  // Kept in 8 bits, then brought into the up-down's range so that 2^n always fits.
  const auto stored = static_cast<std::uint8_t>(meters::ParseInt(file.ReadLine()));
  s.DividerExponent = std::clamp<std::uint8_t>(stored, 4, 16);
}

std::vector<meters::ShortText> SettingsLines(const FreqMeter& meter) {
  const FreqControls& c = meter.controls;
  // Line 1 is the selector's text; text the next start-up could not read is replaced by the
  // rate in use.
  const bool readable = meters::ParseIntChecked(c.ComboBox1Text).well_formed;
  return {readable ? c.ComboBox1Text : meters::ShortText(std::to_string(meter.state.SampleRate)),
          std::to_string(c.TrackBar1), meters::DefaultRealFormat(meter.state.ActualFrequency),
          meters::DefaultRealFormat(meter.state.Correction),
          std::to_string(meter.state.DividerExponent)};
}

HertzoProgram::HertzoProgram(meters::AudioDevices devices, meters::Dispatcher& dispatcher)
    : MeterProgram(std::move(devices), dispatcher) {}

HertzoProgram::~HertzoProgram() {
  FormHide();
}

void HertzoProgram::FormCreate() {
  FreqMeterState& s = meter.state;
  FreqControls& c = meter.controls;
  s.StartDirectory = meters::CurrentDirectory();
  ReadSettings(meter, "hz.dat");
  settings_read_ = true;
  SetDividerExponent(meter, s.DividerExponent);
  c.Label6Enabled = s.DividerOn;
  s.FramesPerBuffer = 12000;
  OpenCapture();
  precise.Restart();
}

void HertzoProgram::SetGate(GateTime gate) {
  precise.SetGate(gate);
  results.RestartRuns();
}

std::optional<MeasuredClock> HertzoProgram::measured_clock() const {
  if (!clock_reference || results.reading().count == 0) return std::nullopt;
  return MeasureClockError(results.reading(), meter.state, *clock_reference);
}

std::vector<std::string> HertzoProgram::LogRow(std::chrono::system_clock::time_point when) const {
  return hertzo::LogRow(when, meter.state, meter.display, results.reading());
}

void HertzoProgram::FormClose() {
  if (!settings_read_) return;  // a stored calibration is never replaced by unread values
  meter.state.Sensitivity = meter.controls.TrackBar1;
  meters::WriteDataFile("hz.dat", SettingsLines(meter));
}

void HertzoProgram::ComboBox1Change() {
  capture_.StopCapture();
  meter.state.SampleRate = meters::ParseIntStrict(meter.controls.ComboBox1Text);
  OpenCapture();
  precise.Restart();  // the reopened capture does not follow on from the last block
  meter.controls.ComboBox1Enabled = false;
}

std::optional<meters::AppError> HertzoProgram::OpenError() const {
  const std::optional<meters::AppError>& error = capture_.error();
  if (!capture_.is_open() || !error) return std::nullopt;
  if (error->kind() != meters::AppError::Kind::kRateRefused) return error;
  return meters::AppError::WithWindowText(
      error->what(), meters::RateRefusedText(capture_.device_name(), meter.state.SampleRate),
      meters::AppError::Kind::kRateRefused);
}

void HertzoProgram::ThrowIfRateRefused() const {
  const std::optional<meters::AppError> error = OpenError();
  if (error && capture_.error()->kind() == meters::AppError::Kind::kRateRefused) throw *error;
}

void HertzoProgram::StartOnNewDevices() {
  precise.Restart();  // the new device's blocks do not follow on from the old one's
}

void HertzoProgram::OpenCapture() {
  lost_ = false;
  // After a start-up that stopped early FramesPerBuffer is still 0; the capture then stays
  // closed and says so, rather than recording empty blocks without pause.
  capture_.OpenCapture(meter.state.SampleRate, meter.state.FramesPerBuffer);
}

void HertzoProgram::WimData(const meters::CaptureBlock& block) {
  // A block that a rate switch's reset left behind names a buffer of the reopened device that
  // may not be recorded yet: it takes its indicator step but is not measured.
  if (block.recorded) {
    MeasureBlock(meter.state, meter.display, block.block);
    precise.MeasureBlock(meter.state, block.block);
    const BlockRecord& record = results.Update(
        {block.block, precise.Reading(meter.state), meter.state, device_name(), precise.gate()});
    if (precise_display) {
      meter.state.RawPeriod = record.reading.raw_period;
      PreciseDisplay(record.reading, meter.state, meter.display);
    }
  }
  meter.controls.Shape1 = block.pair_toggle == 0 ? kLime : kGreen;
}

}  // namespace hertzo
