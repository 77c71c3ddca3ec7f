#include "ommix/app/analyze_command.h"

#include <cmath>
#include <numbers>
#include <ostream>

#include "common/cli_args.h"
#include "common/error.h"
#include "common/quantity.h"
#include "common/sound_file.h"
#include "ommix/core/analyze.h"
#include "ommix/core/calibration.h"
#include "ommix/core/precise.h"
#include "ommix/core/series.h"

namespace ommix {
namespace {

// A number rounded where its standard deviation leaves two significant digits; "-" for one that
// is no number (the Q of a pure reactance, the D of a pure resistance) or that no measurement
// could give, which would print as hundreds of digits.
constexpr meters::QuantityStyle kRounded = {.prefix = false, .no_number = "-", .largest = 1e18};

std::string Rounded(double value, double sigma) {
  return meters::FormatQuantity({value, sigma, ""}, kRounded);
}

// A value in the unit with the decimal prefix that brings it to 1..1000, rounded likewise; with
// its deviation when `with_sigma` ("4.7000 ±0.0002 кОм").
std::string WithPrefix(double value, double sigma, const char* unit, bool with_sigma) {
  meters::QuantityStyle style = kRounded;
  style.prefix = true;
  if (with_sigma) {
    style.plus_minus = " ±";
    style.always_uncertainty = true;
  }
  return meters::FormatQuantity({value, sigma, unit}, style);
}

}  // namespace

std::string DisplayLine(const MeterDisplay& d) {
  auto field = [](const LabelState& label) { return label.written ? label.text : std::string(); };
  std::string line;
  for (const LabelState* label : {&d.Label2, &d.Label6, &d.Label8, &d.Label7, &d.Label11, &d.Label9,
                                  &d.Label12, &d.Label10}) {
    line += field(*label);
    line += '\t';
  }
  line += d.Label1.visible ? field(d.Label1) : std::string();
  return line;
}

std::string PreciseFields(const PreciseReading& r) {
  if (!r.settled || !r.valid) return "-\t-\t-\t-";
  std::string line = WithPrefix(r.value, r.uncertainty, meters::UnitText(UnitOf(r.kind)), true);
  line += "\tESR ";
  line += WithPrefix(r.esr, std::hypot(r.sigma, r.esr * r.scale), "Ом", false);
  // D = ESR / |X| and Q = 1 / D, each with the deviation that sigma gives it.
  const double x = std::fabs(r.reactance);
  if (r.kind == PreciseKind::Capacitance) {
    line += "\tD ";
    line += Rounded(r.dissipation, x > 0 ? r.sigma / x : 0);
  } else {
    line += "\tQ ";
    line += Rounded(r.quality, r.esr != 0 ? r.quality * r.sigma / std::fabs(r.esr) : 0);
  }
  const double phase_sigma = r.magnitude > 0 ? r.sigma / r.magnitude * 180 / std::numbers::pi : 0;
  line += '\t';
  line += Rounded(r.phase, phase_sigma);
  line += "°";
  return line;
}

std::vector<std::string> ColumnNames(bool precise) {
  std::vector<std::string> names = {"U1",    "U2",   "reference", "frequency", "U1/U2",
                                    "value", "unit", "standard",  "warning"};
  if (precise) names.insert(names.end(), {"precise", "ESR", "D or Q", "phase"});
  return names;
}

int RunAnalyzeCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  return meters::RunCommand("ommix", kAnalyzeUsage, out, err, [&] {
    const meters::CliArgs cli(args,
                              {"--analyze", "--mode", "--freq", "--ref", "--rin", "--gain",
                               "--capzero", "--coil-ohms", "--series", "--calibration"},
                              {"--short", "--precise"});
    MeterState state;
    const std::string file = cli.RequiredFile("--analyze");
    const std::string mode = cli.Required("--mode");
    const std::optional<MeasureMode> found = ModeByOption(mode);
    if (!found) {
      throw meters::UsageError("option --mode: " + meters::Quoted(mode) + " is not " +
                               ModeOptionList());
    }
    state.Mode = *found;
    if (!cli.Has("--freq")) throw meters::UsageError("option --freq is required");
    const std::int32_t frequency = *cli.Integer("--freq", 1, 1000000);
    state.RefResistance = cli.Real("--ref").value_or(1);
    state.InputResistance = cli.Real("--rin").value_or(47);
    state.U2Gain = cli.Real("--gain").value_or(1);
    state.CapZero = cli.Real("--capzero").value_or(0);
    const double coil_ohms = cli.Real("--coil-ohms").value_or(0);
    if (state.Mode == MeasureMode::LxReactive) state.LastResistance = coil_ohms;
    const std::string series = cli.File("--series").value_or("rang");
    state.FullSeries = cli.Has("--short") ? kFalse : kTrue;

    try {
      LoadSeries(state, series);
    } catch (const meters::AppError& e) {
      if (!e.file().empty()) throw;
      throw meters::AppError(e.what(), series);  // the series file's own error, named
    }
    meters::SoundFileReader recording(file);
    state.CaptureSampleRate = recording.sample_rate();  // the precise fit's time base
    MeterDisplay display;
    const bool precise = cli.Has("--precise");
    PreciseMeter meter;
    if (const auto calibration = cli.File("--calibration")) {
      if (!precise) throw meters::UsageError("option --calibration goes with --precise");
      // Either file: the one across frequency opens with its own header line.
      if (IsFrequencyCalibration(*calibration)) {
        meter.set_frequency_calibration(ReadFrequencyCalibration(*calibration));
      } else {
        meter.set_calibration(ReadCalibration(*calibration));
      }
      meter.set_card({}, state.CaptureSampleRate);
    }
    long blocks = 0;
    unsigned notes = 0;  // told on standard error once each time they change
    meters::ForEachBlock(recording, state.CaptureFrames, [&](meters::SampleBlock block) {
      state.TestFrequency = frequency;  // a recording cannot follow a retuned tone
      AnalyzeBlock(state, display, block);
      out << DisplayLine(display);
      if (precise) {
        // Every block of a recording was made at the one frequency given.
        meter.Measure(state, display, block, frequency, true);
        out << '\t' << PreciseFields(meter.reading());
        const unsigned now = meter.reading().valid ? meter.reading().calibration_notes : notes;
        if (now != notes && now != 0) {
          err << "ommix: precise reading: " << CalibrationNoteText(now, true) << std::endl;
        }
        notes = now;
      }
      out << '\n';
      meters::CheckOutput(out);  // no point analysing on once the output is lost
      ++blocks;
    });
    if (blocks == 0) {
      throw meters::AppError("Recording is shorter than one block of " +
                                 std::to_string(state.CaptureFrames) + " frames",
                             file);
    }
  });
}

}  // namespace ommix
