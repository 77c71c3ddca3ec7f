#include "hertzo/app/measure_command.h"

#include <ostream>

#include "common/cli_args.h"
#include "common/sound_file.h"

namespace hertzo {

std::string DisplayLine(const FreqDisplay& d) {
  return d.Label4 + '\t' + d.Label2 + '\t' + d.Label9 + '\t' + d.Label1;
}

int RunMeasureCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  return meters::RunCommand("hertzo", kMeasureUsage, out, err, [&] {
    const meters::CliArgs cli(args, {"--measure", "--sensitivity", "--correction", "--divider"},
                              {});
    const std::string file = cli.Required("--measure");
    FreqMeterState state;
    state.FramesPerBuffer = 12000;
    SetSensitivity(state, cli.Integer("--sensitivity", 0, 100).value_or(0));
    state.Correction = cli.Real("--correction").value_or(1);
    if (const auto exponent = cli.Integer("--divider", 4, 16)) {
      state.DividerOn = true;
      state.DividerExponent = static_cast<std::uint8_t>(*exponent);
      state.DividerValue = DividerValueFor(*exponent);
    }

    meters::SoundFileReader recording(file);
    state.SampleRate = recording.sample_rate();
    FreqDisplay display;
    long blocks = 0;
    meters::ForEachBlock(recording, state.FramesPerBuffer, [&](meters::SampleBlock block) {
      MeasureBlock(state, display, block);
      out << DisplayLine(display) << '\n';
      meters::CheckOutput(out);  // no point measuring on once the output is lost
      ++blocks;
    });
    if (blocks == 0) {
      throw meters::AppError("Recording is shorter than one block of " +
                                 std::to_string(state.FramesPerBuffer) + " frames",
                             file);
    }
  });
}

}  // namespace hertzo
