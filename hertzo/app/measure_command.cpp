#include "hertzo/app/measure_command.h"

#include <ostream>

#include "common/cli_args.h"
#include "common/sound_file.h"
#include "hertzo/app/console_text.h"

namespace hertzo {

std::optional<GateTime> PreciseOption(const meters::CliArgs& cli) {
  const std::optional<std::string> gate = cli.Text("--gate");
  if (!cli.Has("--precise")) {
    if (gate) throw meters::UsageError("option --gate needs --precise");
    return std::nullopt;
  }
  if (!gate) return GateTime::kBlock;
  const std::optional<GateTime> parsed = ParseGateTime(*gate);
  if (!parsed)
    throw meters::UsageError("option --gate: " + meters::Quoted(*gate) + " is not 1, 10 or block");
  return parsed;
}

int RunMeasureCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  return meters::RunCommand("hertzo", kMeasureUsage, out, err, [&] {
    const meters::CliArgs cli(
        args, {"--measure", "--sensitivity", "--correction", "--divider", "--gate"}, {"--precise"});
    const std::optional<GateTime> gate = PreciseOption(cli);
    const std::string file = cli.RequiredFile("--measure");
    FreqMeterState state;
    state.FramesPerBuffer = 12000;
    // Sets the threshold along with the sensitivity: 50 gives 16084, half of 32168. PreciseFields
    // reads that threshold too.
    SetSensitivity(state, cli.Integer("--sensitivity", 0, 100).value_or(0));
    // The state starts with a coefficient of 0, so the neutral 1 has to be set explicitly.
    state.Correction = cli.Real("--correction").value_or(1);
    if (const auto exponent = cli.Integer("--divider", 4, 16)) {
      state.DividerOn = true;
      state.DividerExponent = static_cast<std::uint8_t>(*exponent);
      state.DividerValue = DividerValueFor(*exponent);
    }

    meters::SoundFileReader recording(file);
    state.SampleRate = recording.sample_rate();
    FreqDisplay display;
    PreciseMeter precise;
    if (gate) precise.SetGate(*gate);
    long blocks = 0;
    meters::ForEachBlock(recording, state.FramesPerBuffer, [&](meters::SampleBlock block) {
      MeasureBlock(state, display, block);
      out << DisplayLine(display);
      if (gate) {
        precise.MeasureBlock(state, block);
        out << PreciseFields(precise.Reading(state), state);
      }
      out << '\n';
      meters::CheckOutput(out);  // no point measuring on once the output is lost
      ++blocks;
    });
    // Known only after the loop: a recording of 11999 frames yields no block and would otherwise
    // end as a success without output.
    if (blocks == 0) {
      throw meters::AppError("Recording is shorter than one block of " +
                                 std::to_string(state.FramesPerBuffer) + " frames",
                             file);
    }
  });
}

}  // namespace hertzo
