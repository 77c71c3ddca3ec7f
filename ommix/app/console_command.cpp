#include "ommix/app/console_command.h"

#include <climits>
#include <map>
#include <optional>
#include <ostream>

#include "common/cli_args.h"
#include "common/console.h"
#include "ommix/app/analyze_command.h"
#include "ommix/core/program.h"

namespace ommix {

int RunConsoleCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  static const std::map<std::string, Radio> kModes = {
      {"rxlow", Radio::RadioButton1}, {"rxhigh", Radio::RadioButton6},
      {"cxlow", Radio::RadioButton2}, {"cxhigh", Radio::RadioButton5},
      {"lx", Radio::RadioButton3},
  };
  constexpr const char* kUsage =
      "ommix --console [--device NAME] [--mode rxlow|rxhigh|cxlow|cxhigh|lx] [--blocks N]";
  int status = 0;
  const int usage = meters::RunCommand("ommix", kUsage, err, [&] {
    const meters::CliArgs cli(args, {"--device", "--mode", "--blocks"}, {"--console"});
    std::optional<Radio> radio;
    if (const auto mode = cli.Text("--mode")) {
      const auto found = kModes.find(*mode);
      if (found == kModes.end()) throw meters::UsageError("unknown mode '" + *mode + "'");
      radio = found->second;
    }
    const int blocks = cli.Integer("--blocks", 1, INT32_MAX).value_or(0);
    meters::AudioDevices devices = meters::ConsoleDevices(cli.Text("--device"));

    meters::ConsoleSession session("ommix", err);
    const MessageBox box = session.MessageBox();
    OmmixProgram program(std::move(devices), session.loop(), box);
    program.on_block = [&] {
      out << DisplayLine(program.meter.display) << std::endl;
      session.BlockDone();
    };
    if (!session.Guard([&] { program.FormCreate(); })) {
      status = 1;  // nothing can be measured
      return;
    }
    program.FormShow();
    if (radio) session.Guard([&] { CheckRadioButton(program.meter, *radio, box); });
    session.loop().AddTimer(std::chrono::milliseconds(1000), [&] { Timer1Timer(program.meter); });
    session.loop().AddTimer(std::chrono::milliseconds(3000), [&] {
      if (program.meter.controls.Timer2Enabled) Timer2Timer(program.meter);
    });
    program.on_device_error = [&](const meters::AppError& e) { session.DeviceFailed(e); };
    program.on_recording_end = [&] { session.RecordingEnded(); };
    status = session.Run(blocks, program.capture());
    program.FormHide();
    program.FormDestroy();
  });
  return usage != 0 ? usage : status;
}

}  // namespace ommix
