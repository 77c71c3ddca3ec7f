#include "hertzo/app/console_command.h"

#include <array>
#include <climits>
#include <optional>
#include <ostream>

#include "common/cli_args.h"
#include "common/console.h"
#include "common/error.h"
#include "hertzo/app/console_text.h"
#include "hertzo/app/measure_command.h"
#include "hertzo/core/log_row.h"
#include "hertzo/core/program.h"

namespace hertzo {

int RunConsoleCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  static constexpr std::array<std::int32_t, 3> kRates = {48000, 96000, 192000};
  int status = 0;
  const int usage = meters::RunCommand("hertzo", kConsoleUsage, out, err, [&] {
    const meters::CliArgs cli(args, {"--device", "--rate", "--blocks", "--gate", "--csv"},
                              {"--console", "--desktop", "--precise", "--header"});
    const std::optional<GateTime> gate = PreciseOption(cli);
    const auto rate = cli.OneOf("--rate", kRates);
    const int blocks = cli.Integer("--blocks", 1, INT32_MAX).value_or(0);
    meters::ConsoleRun console("hertzo", cli, kDataFiles, LogHeader(), out, err);
    HertzoProgram program(console.TakeDevices(), console.session().loop());
    if (gate) program.SetGate(*gate);
    meters::ConsoleSteps steps;
    steps.blocks = blocks;
    if (rate) {
      steps.start = [&] {
        // As the operator does it: unlock the selector and choose the rate.
        SpeedButton3Click(program.meter);
        program.meter.controls.ComboBox1Text = std::to_string(*rate);
        return console.session().Guard([&] { program.ComboBox1Change(); });
      };
    }
    steps.start_lines = [&] {
      return std::vector<std::string>{"measuring" +
                                      console.OnDevice(program.meter.state.SampleRate)};
    };
    steps.columns = ColumnNames(gate.has_value());
    steps.line = [&](std::ostream& line) {
      line << DisplayLine(program.meter.display);
      if (gate) line << PreciseFields(program.results.reading(), program.meter.state);
    };
    steps.log_row = [&](auto when) { return program.LogRow(when); };
    status = console.Run(program, steps);
  });
  return usage != 0 ? usage : status;
}

}  // namespace hertzo
