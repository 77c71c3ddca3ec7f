#include "ommix/app/console_command.h"

#include <climits>
#include <map>
#include <optional>
#include <ostream>

#include "common/cli_args.h"
#include "common/console.h"
#include "common/error.h"
#include "common/user_folder.h"
#include "ommix/app/analyze_command.h"
#include "ommix/core/program.h"

namespace ommix {
namespace {

// The option's name of the mode being measured; both inductance halves are "lx".
const char* ModeName(MeasureMode mode) {
  switch (mode) {
    case MeasureMode::RxLow:
      return "rxlow";
    case MeasureMode::RxHigh:
      return "rxhigh";
    case MeasureMode::CxLow:
      return "cxlow";
    case MeasureMode::CxHigh:
      return "cxhigh";
    case MeasureMode::LxResistive:
    case MeasureMode::LxReactive:
      return "lx";
    case MeasureMode::CalibrateU2:
      return "calibration";
  }
  return "?";
}

}  // namespace

int RunConsoleCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  static const std::map<std::string, Radio> kModes = {
      {"rxlow", Radio::RadioButton1}, {"rxhigh", Radio::RadioButton6},
      {"cxlow", Radio::RadioButton2}, {"cxhigh", Radio::RadioButton5},
      {"lx", Radio::RadioButton3},
  };
  int status = 0;
  const int usage = meters::RunCommand("ommix", kConsoleUsage, out, err, [&] {
    const meters::CliArgs cli(args, {"--device", "--mode", "--blocks"}, {"--console", "--desktop"});
    std::optional<Radio> radio;
    if (const auto mode = cli.Text("--mode")) {
      const auto found = kModes.find(*mode);
      if (found == kModes.end()) {
        throw meters::UsageError("option --mode: '" + *mode +
                                 "' is not rxlow, rxhigh, cxlow, cxhigh or lx");
      }
      radio = found->second;
    }
    const int blocks = cli.Integer("--blocks", 1, INT32_MAX).value_or(0);
    const std::optional<std::string> device = cli.Text("--device");
    meters::AudioDevices devices = meters::ConsoleDevices(device);
    if (cli.Has("--desktop")) meters::EnterUserFolder("ommix");

    meters::ConsoleSession session("ommix", err);
    const MessageBox box = session.MessageBox();
    OmmixProgram program(std::move(devices), session.loop(), box);
    program.on_block = [&] {
      out << DisplayLine(program.meter.display) << std::endl;
      if (!out) session.loop().Quit();  // the readings are lost; the status tells
      session.BlockDone();
    };
    if (!session.Guard([&] { program.FormCreate(); })) {
      status = 1;  // nothing can be measured
      return;
    }
    program.FormShow();
    if (radio) session.Guard([&] { CheckRadioButton(program.meter, *radio, box); });
    // The start line says what is measured; a device that did not open says why instead.
    if (!program.capture().error()) {
      session.Line(meters::EscapeForTerminal("measuring on " +
                                             device.value_or("the default device") + " at " +
                                             std::to_string(program.meter.state.CaptureSampleRate) +
                                             " Hz in mode " + ModeName(program.meter.state.Mode)));
    }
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
