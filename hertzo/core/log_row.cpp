#include "hertzo/core/log_row.h"

#include "common/csv_log.h"
#include "common/format.h"

namespace hertzo {
namespace {

const char* MethodName(PreciseMethod method) {
  switch (method) {
    case PreciseMethod::kNone:
      return "none";
    case PreciseMethod::kCrossings:
      return "crossings";
    case PreciseMethod::kSineFit:
      return "sine_fit";
  }
  return "?";
}

// The gate as its option names it.
const char* GateName(GateTime gate) {
  switch (gate) {
    case GateTime::kBlock:
      return "block";
    case GateTime::kOneSecond:
      return "1";
    case GateTime::kTenSeconds:
      return "10";
  }
  return "?";
}

}  // namespace

std::vector<std::string> LogHeader() {
  std::vector<std::string> header = {"time",
                                     "rate_hz",
                                     "left_period_text",
                                     "left_frequency_text",
                                     "right_period_text",
                                     "right_frequency_text"};
  for (const char* side : {"left_", "right_"}) {
    for (const char* name : {"frequency_hz", "uncertainty_ppm", "method", "amplitude", "valid"}) {
      header.push_back(std::string(side) + name);
    }
  }
  header.insert(header.end(), {"gate", "gate_seconds", "clock_error_ppm", "phase_deg",
                               "phase_sigma_deg", "delay_s", "delay_sigma_s"});
  return header;
}

std::vector<std::string> LogRow(std::chrono::system_clock::time_point when,
                                const FreqMeterState& state, const FreqDisplay& display,
                                const PreciseReading& reading) {
  using meters::PlainDecimal;
  const bool measured = reading.count > 0;  // a gate has ended
  std::vector<std::string> row = {meters::IsoLocalTime(when, true),
                                  std::to_string(state.SampleRate),
                                  display.Label4,
                                  display.Label2,
                                  display.Label9,
                                  display.Label1};
  for (const PreciseChannel& channel : reading.channels) {
    const bool valid = measured && channel.valid;
    row.push_back(valid ? PlainDecimal(channel.frequency) : "");
    row.push_back(valid ? PlainDecimal(channel.uncertainty_ppm) : "");
    row.push_back(measured ? MethodName(channel.method) : "");
    row.push_back(valid ? PlainDecimal(channel.amplitude) : "");
    row.push_back(valid ? "1" : "0");
  }
  row.push_back(measured ? GateName(reading.gate) : "");
  row.push_back(measured ? PlainDecimal(reading.gate_seconds) : "");
  row.push_back(PlainDecimal(reading.clock_error_ppm));
  const ChannelPair& pair = reading.pair;
  const bool phase = measured && pair.same_frequency && pair.has_phase;
  for (const double value : {pair.phase_degrees, pair.phase_sd, pair.delay, pair.delay_sd}) {
    row.push_back(phase ? PlainDecimal(value) : "");
  }
  return row;
}

}  // namespace hertzo
