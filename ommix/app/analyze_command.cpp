#include "ommix/app/analyze_command.h"

#include <map>
#include <ostream>

#include "common/cli_args.h"
#include "common/error.h"
#include "common/sound_file.h"
#include "ommix/core/analyze.h"
#include "ommix/core/series.h"

namespace ommix {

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

int RunAnalyzeCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  static const std::map<std::string, MeasureMode> kModes = {
      {"rxlow", MeasureMode::RxLow},   {"rxhigh", MeasureMode::RxHigh},
      {"cxlow", MeasureMode::CxLow},   {"cxhigh", MeasureMode::CxHigh},
      {"lx", MeasureMode::LxReactive},
  };
  return meters::RunCommand("ommix", kAnalyzeUsage, out, err, [&] {
    const meters::CliArgs cli(args,
                              {"--analyze", "--mode", "--freq", "--ref", "--rin", "--gain",
                               "--capzero", "--coil-ohms", "--series"},
                              {"--short"});
    MeterState state;
    const std::string file = cli.Required("--analyze");
    const std::string mode = cli.Required("--mode");
    const auto found = kModes.find(mode);
    if (found == kModes.end()) {
      throw meters::UsageError("option --mode: '" + mode +
                               "' is not rxlow, rxhigh, cxlow, cxhigh or lx");
    }
    state.Mode = found->second;
    if (!cli.Has("--freq")) throw meters::UsageError("option --freq is required");
    const std::int32_t frequency = *cli.Integer("--freq", 1, 1000000);
    state.RefResistance = cli.Real("--ref").value_or(1);
    state.InputResistance = cli.Real("--rin").value_or(47);
    state.U2Gain = cli.Real("--gain").value_or(1);
    state.CapZero = cli.Real("--capzero").value_or(0);
    const double coil_ohms = cli.Real("--coil-ohms").value_or(0);
    if (state.Mode == MeasureMode::LxReactive) state.LastResistance = coil_ohms;
    const std::string series = cli.Text("--series").value_or("rang");
    state.FullSeries = cli.Has("--short") ? kFalse : kTrue;

    try {
      LoadSeries(state, series);
    } catch (const meters::AppError& e) {
      if (!e.file().empty()) throw;
      throw meters::AppError(e.what(), series);  // the series file's own error, named
    }
    meters::SoundFileReader recording(file);
    MeterDisplay display;
    long blocks = 0;
    meters::ForEachBlock(recording, state.CaptureFrames, [&](meters::SampleBlock block) {
      state.TestFrequency = frequency;  // a recording cannot follow a retuned tone
      AnalyzeBlock(state, display, block);
      out << DisplayLine(display) << '\n';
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
