#include "ommix/core/log_row.h"

#include <cmath>

#include "common/csv_log.h"
#include "common/format.h"
#include "common/quantity.h"
#include "ommix/core/error_network.h"

namespace ommix {

std::vector<std::string> LogHeader() {
  return {"time",
          "mode",
          "test_frequency_hz",
          "u1_text",
          "u2_text",
          "ratio_text",
          "value_text",
          "unit_text",
          "standard_text",
          "settled",
          "valid",
          "value",
          "unit",
          "uncertainty",
          "esr_ohm",
          "reactance_ohm",
          "impedance_ohm",
          "phase_deg",
          "d",
          "q",
          "left_dbfs",
          "right_dbfs",
          "left_clipped",
          "right_clipped",
          "wiring",
          "nominal",
          "deviation_pct",
          "deviation_sigma_pct",
          "verdict",
          "averaged",
          "mean",
          "mean_sigma"};
}

std::vector<std::string> LogRow(std::chrono::system_clock::time_point when, const MeterState& state,
                                const MeterDisplay& display, const PreciseReading& reading,
                                const std::string& wiring, const BenchResult& bench) {
  using meters::PlainDecimal;
  const auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
  // A block recorded before its tone came back was analysed at the frequency now played.
  const double frequency =
      reading.settled ? reading.frequency : static_cast<double>(state.TestFrequency.load());
  // The impedance's numbers only from a block that gives the mode's quantity; before the tone
  // is back they describe nothing.
  const bool shown = reading.settled && reading.valid;
  const auto number = [&](double value) { return shown ? PlainDecimal(value) : std::string(); };
  const bool nominal = bench.known && bench.nominal.has_value();
  const auto mean = [&](double value) { return bench.known ? PlainDecimal(value) : std::string(); };
  const auto deviation = [&](double value) {
    return nominal ? PlainDecimal(value) : std::string();
  };
  return {meters::IsoLocalTime(when, true),
          ModeName(state.Mode),
          std::to_string(std::llround(frequency)),
          display.Label2.text,
          display.Label6.text,
          display.Label11.text,
          display.Label9.text,
          display.Label12.text,
          display.Label10.text,
          flag(reading.settled),
          flag(reading.valid),
          number(reading.value),
          shown ? meters::UnitText(UnitOf(reading.kind)) : "",
          number(reading.uncertainty),
          number(reading.esr),
          number(reading.reactance),
          number(reading.magnitude),
          number(reading.phase),
          number(reading.dissipation),
          number(reading.quality),
          PlainDecimal(reading.left_dbfs),
          PlainDecimal(reading.right_dbfs),
          flag(reading.left_clipped),
          flag(reading.right_clipped),
          wiring,
          nominal ? PlainDecimal(*bench.nominal) : std::string(),
          deviation(bench.deviation_pct),
          deviation(bench.deviation_sigma_pct),
          VerdictName(bench.verdict),
          bench.known ? std::to_string(bench.count) : std::string(),
          mean(bench.mean),
          mean(bench.mean_sigma)};
}

std::vector<std::string> SweepLogHeader() {
  return {"frequency_hz", "resistance_ohm",  "reactance_ohm", "magnitude_ohm", "phase_deg",
          "sigma_ohm",    "phase_sigma_deg", "usable",        "issue",         "better_mode",
          "blocks",       "left_dbfs",       "right_dbfs",    "calibration",   "scale"};
}

std::vector<std::string> SweepLogRow(const SweepPoint& p) {
  const auto number = [&](double v) { return p.measured ? meters::PlainDecimal(v) : ""; };
  return {meters::PlainDecimal(p.frequency),
          number(p.resistance),
          number(p.reactance),
          number(p.magnitude),
          number(p.phase),
          number(MagnitudeSigma(p)),
          number(p.phase_sigma),
          p.usable ? "1" : "0",
          SweepIssueText(p.issue),
          p.better_mode ? ModeName(*p.better_mode) : "",
          std::to_string(p.blocks),
          number(p.left_dbfs),
          number(p.right_dbfs),
          CalibrationNoteText(p.calibration_notes, true),
          number(p.scale)};
}

}  // namespace ommix
