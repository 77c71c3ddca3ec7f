#include "ommix/app/analyze_command.h"

#include <cmath>
#include <numbers>
#include <ostream>

#include "common/cli_args.h"
#include "common/error.h"
#include "common/quantity.h"
#include "common/sound_file.h"
#include "ommix/app/console_text.h"
#include "ommix/core/analyze.h"
#include "ommix/core/calibration.h"
#include "ommix/core/precise.h"
#include "ommix/core/series.h"

namespace ommix {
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
