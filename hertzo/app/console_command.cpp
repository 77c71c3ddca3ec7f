#include "hertzo/app/console_command.h"

#include <array>
#include <chrono>
#include <climits>
#include <optional>
#include <ostream>

#include "common/cli_args.h"
#include "common/console.h"
#include "common/csv_log.h"
#include "common/error.h"
#include "common/user_folder.h"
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
    const std::optional<std::string> device = cli.Text("--device");
    meters::AudioDevices devices = meters::ConsoleDevices(device);
    std::optional<meters::CsvLog> log =
        meters::OpenCommandLog(cli, "hertzo", kDataFiles, device, LogHeader());
    if (cli.Has("--desktop")) meters::EnterUserFolder("hertzo");

    meters::ConsoleSession session("hertzo", err);
    HertzoProgram program(std::move(devices), session.loop());
    if (gate) program.SetGate(*gate);
    const auto shown = program.blocks.Add([&] {
      out << DisplayLine(program.meter.display);
      if (gate) out << PreciseFields(program.results.reading(), program.meter.state);
      out << std::endl;
      if (!out) session.loop().Quit();  // the readings are lost; the status tells
      if (log && !log->failed()) {
        try {
          log->Write(program.results.LogRow(std::chrono::system_clock::now()));
        } catch (const meters::AppError& e) {
          session.Line(meters::ConsoleErrorText(e));  // measuring goes on without the log
        }
      }
      session.BlockDone();
    });
    if (!session.Guard([&] { program.FormCreate(); })) {
      status = 1;  // nothing can be measured
      return;
    }
    if (rate) {
      // As the operator does it: unlock the selector and choose the rate.
      SpeedButton3Click(program.meter);
      program.meter.controls.ComboBox1Text = std::to_string(*rate);
      if (!session.Guard([&] { program.ComboBox1Change(); })) {
        status = 1;
        return;
      }
    }
    // The start line says what is measured; a device that did not open says why instead.
    if (!program.capture().error()) {
      session.Line(meters::EscapeForTerminal(
          "measuring on " + device.value_or("the default device") + " at " +
          std::to_string(program.meter.state.SampleRate) + " Hz"));
      session.Columns(ColumnNames(gate.has_value()), cli.Has("--header"), out);
    }
    program.on_device_error = [&](const meters::AppError& e) { session.DeviceFailed(e); };
    program.on_recording_end = [&] { session.RecordingEnded(); };
    status = session.Run(blocks, program.capture());
    program.FormHide();
    status = session.Finish(status);  // a device that did not answer as it stopped
    if (log && log->failed() && status == 0) status = 1;  // the log lacks blocks that came
  });
  return usage != 0 ? usage : status;
}

}  // namespace hertzo
