#include "ommix/app/console_command.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>

#include "common/cli_args.h"
#include "common/console.h"
#include "common/csv_log.h"
#include "common/error.h"
#include "common/format.h"
#include "common/user_folder.h"
#include "ommix/app/analyze_command.h"
#include "ommix/core/calibration.h"
#include "ommix/core/log_row.h"
#include "ommix/core/program.h"
#include "ommix/core/wiring.h"

namespace ommix {
namespace {

// Applies a finished calibration and writes its file; tells the outcome on the session.
bool FinishCalibration(OmmixProgram& program, const CalibrationRun& run,
                       meters::ConsoleSession& session) {
  try {
    program.precise.set_calibration(run.Result(program.precise.calibration()));
    program.SaveCalibration();
  } catch (const meters::AppError& e) {
    session.Line(meters::ConsoleErrorText(e));
    return false;
  }
  const Calibration& c = program.precise.calibration();
  std::ostringstream text;
  if (run.kind() == CalibrationKind::Short) {
    text << "short calibration: right input gain " << meters::FixedFormat(c.gain, 0, 5)
         << ", delay " << meters::FixedFormat(c.delay * 1e6, 0, 3) << " us";
  } else {
    text << "open calibration: stray capacitance "
         << meters::FixedFormat(c.capacitance * 1e12, 0, 3) << " pF, conductance "
         << meters::FixedFormat(c.conductance * 1e9, 0, 3) << " nS";
  }
  session.Line(text.str() + "; written to " + kCalibrationFile);
  return true;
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
    const meters::CliArgs cli(args, {"--device", "--mode", "--blocks", "--calibrate", "--csv"},
                              {"--console", "--desktop", "--precise"});
    std::optional<Radio> radio;
    if (const auto mode = cli.Text("--mode")) {
      const auto found = kModes.find(*mode);
      if (found == kModes.end()) {
        throw meters::UsageError("option --mode: '" + *mode +
                                 "' is not rxlow, rxhigh, cxlow, cxhigh or lx");
      }
      radio = found->second;
    }
    std::optional<CalibrationKind> calibrate;
    if (const auto kind = cli.Text("--calibrate")) {
      if (*kind != "short" && *kind != "open") {
        throw meters::UsageError("option --calibrate: '" + *kind + "' is not short or open");
      }
      calibrate = *kind == "short" ? CalibrationKind::Short : CalibrationKind::Open;
      // A calibration plays its own frequencies: the capacitance and inductance modes, which
      // would change them, calibrate as rxlow, through the same reference.
      if (radio == Radio::RadioButton2 || radio == Radio::RadioButton3) radio = Radio::RadioButton1;
    }
    const bool precise = cli.Has("--precise");
    const int blocks = cli.Integer("--blocks", 1, INT32_MAX).value_or(0);
    const std::optional<std::string> device = cli.Text("--device");
    meters::AudioDevices devices = meters::ConsoleDevices(device);
    // A relative log name is taken from where the command was given, before --desktop moves.
    // A log over a file that the run reads would empty it first.
    std::optional<meters::CsvLog> log;
    if (const auto csv = cli.File("--csv")) {
      const std::filesystem::path folder =
          cli.Has("--desktop") ? meters::UserDataFolder("ommix") : std::filesystem::path(".");
      meters::RefuseLogOverOwnFiles(*csv, folder, meters::OwnFiles(kDataFiles, device));
      log.emplace(*csv, LogHeader());
    }
    if (cli.Has("--desktop")) meters::EnterUserFolder("ommix");

    meters::ConsoleSession session("ommix", err);
    const MessageBox box = session.MessageBox();
    OmmixProgram program(std::move(devices), session.loop(), box);
    std::optional<CalibrationRun> run;
    if (calibrate) run.emplace(*calibrate);
    program.on_block = [&] {
      out << DisplayLine(program.meter.display);
      if (precise) out << '\t' << PreciseFields(program.precise.reading());
      out << std::endl;
      if (!out) session.loop().Quit();  // the readings are lost; the status tells
      if (log && !log->failed()) {
        try {
          log->Write(
              LogRow(std::chrono::system_clock::now(), program.meter.state, program.meter.display,
                     program.precise.reading(),
                     CheckWiring(program.precise.reading(), program.precise.calibration()).text));
        } catch (const meters::AppError& e) {
          session.Line(meters::ConsoleErrorText(e));  // measuring goes on without the log
        }
      }
      if (run && !run->done()) {
        run->Add(program.precise.reading());
        if (run->done()) {
          if (!FinishCalibration(program, *run, session)) status = 1;
          session.loop().Quit();
          return;
        }
        program.meter.state.TestFrequency = run->frequency();
      }
      session.BlockDone();
    };
    if (!session.Guard([&] { program.FormCreate(); })) {
      status = 1;  // nothing can be measured
      return;
    }
    program.FormShow();
    if (radio) session.Guard([&] { CheckRadioButton(program.meter, *radio, box); });
    if (!program.calibration_error().empty()) {
      session.Line(meters::EscapeForTerminal(program.calibration_error()));
    }
    if (run) {
      if (!program.calibration_read()) {
        status = 1;  // the file would replace a calibration that was never read
        return;
      }
      program.meter.state.TestFrequency = run->frequency();
    }
    // The start line says what is done; a device that did not open says why instead.
    const std::string doing = !run                                    ? "measuring"
                              : run->kind() == CalibrationKind::Short ? "calibrating the short"
                                                                      : "calibrating the open";
    if (!program.capture().error()) {
      session.Line(meters::EscapeForTerminal(doing + " on " +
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
    // A calibration that could not be written has set the status already.
    status = std::max(status, session.Run(blocks, program.capture()));
    program.FormHide();
    program.FormDestroy();
    status = session.Finish(status);  // a device that did not answer as it stopped
    if (log && log->failed() && status == 0) status = 1;  // the log lacks blocks that came
    if (run && !run->done() && status == 0) {
      err << "ommix: the calibration did not finish"
          << (blocks > 0 ? " within " + std::to_string(blocks) + " blocks" : std::string())
          << "; nothing written" << std::endl;
      status = 1;
    }
  });
  return usage != 0 ? usage : status;
}

}  // namespace ommix
