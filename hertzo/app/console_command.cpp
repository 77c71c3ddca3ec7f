#include "hertzo/app/console_command.h"

#include <climits>
#include <ostream>

#include "common/cli_args.h"
#include "common/console.h"
#include "hertzo/app/measure_command.h"
#include "hertzo/core/program.h"

namespace hertzo {

int RunConsoleCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  constexpr const char* kUsage = "hertzo --console [--device NAME] [--rate HZ] [--blocks N]";
  int status = 0;
  const int usage = meters::RunCommand("hertzo", kUsage, err, [&] {
    const meters::CliArgs cli(args, {"--device", "--rate", "--blocks"}, {"--console"});
    const auto rate = cli.Text("--rate");
    const int blocks = cli.Integer("--blocks", 1, INT32_MAX).value_or(0);
    meters::AudioDevices devices = meters::ConsoleDevices(cli.Text("--device"));

    meters::ConsoleSession session("hertzo", err);
    HertzoProgram program(std::move(devices), session.loop());
    program.on_block = [&] {
      out << DisplayLine(program.meter.display) << std::endl;
      session.BlockDone();
    };
    if (!session.Guard([&] { program.FormCreate(); })) {
      status = 1;  // nothing can be measured
      return;
    }
    if (rate) {
      // As the operator does it: unlock the selector and choose the rate.
      SpeedButton3Click(program.meter);
      program.meter.controls.ComboBox1Text = *rate;
      if (!session.Guard([&] { program.ComboBox1Change(); })) {
        status = 1;
        return;
      }
    }
    program.on_device_error = [&](const meters::AppError& e) { session.DeviceFailed(e); };
    program.on_recording_end = [&] { session.RecordingEnded(); };
    status = session.Run(blocks, program.capture());
    program.FormHide();
  });
  return usage != 0 ? usage : status;
}

}  // namespace hertzo
