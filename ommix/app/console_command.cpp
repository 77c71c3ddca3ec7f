#include "ommix/app/console_command.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <complex>
#include <optional>
#include <ostream>
#include <sstream>

#include "common/cli_args.h"
#include "common/console.h"
#include "common/error.h"
#include "common/format.h"
#include "common/parse.h"
#include "ommix/app/console_text.h"
#include "ommix/core/calibration.h"
#include "ommix/core/log_row.h"
#include "ommix/core/program.h"

namespace ommix {
namespace {

// The reference a calibration step measures through, with the modes that share it.
const char* ReferenceText(ReferenceSlot slot) {
  switch (slot) {
    case ReferenceSlot::kTenOhm:
      return "the 10 Ohm reference (mode cxhigh)";
    case ReferenceSlot::kNone:
      return "the card's own input, no reference (mode rxhigh)";
    default:
      return "the 1 kOhm reference (modes rxlow, cxlow, lx)";
  }
}

// The line that tells what a finished step found.
std::string CalibrationSummary(const OmmixProgram& program, Standard standard, ReferenceSlot slot) {
  const FrequencyCalibration& c = program.precise.frequency_calibration();
  const StandardCurve& curve = c.Curve(slot, standard);
  std::ostringstream text;
  text << StandardName(standard) << " calibration through " << ReferenceText(slot) << ": "
       << curve.points.size() << (curve.points.size() == 1 ? " frequency" : " frequencies")
       << " from " << meters::FixedFormat(curve.points.front().frequency, 0, 1) << " to "
       << meters::FixedFormat(curve.points.back().frequency, 0, 1) << " Hz";
  std::complex<double> shunt;
  if (standard == Standard::kLoad &&
      MeasuredShunt(c, program.precise.calibration(), slot, 1000, shunt)) {
    text << "; the shunt at 1 kHz is " << meters::FixedFormat(shunt.real(), 0, 1) << " "
         << (shunt.imag() < 0 ? "-" : "+") << " j"
         << meters::FixedFormat(std::fabs(shunt.imag()), 0, 1) << " ohm";
    CardInput input;
    if (slot == ReferenceSlot::kNone && FitCardInput(c, program.precise.calibration(), input)) {
      text << " (the card's input: " << meters::FixedFormat(input.resistance / 1000, 0, 2)
           << " kohm behind " << meters::FixedFormat(input.coupling * 1e6, 0, 3) << " uF, "
           << meters::FixedFormat(input.capacitance * 1e12, 0, 1) << " pF across)";
    }
  }
  text << "; written to " << kFrequencyCalibrationFile;
  return text.str();
}

}  // namespace

void TellDeviceChecks(OmmixProgram& program, meters::ConsoleSession& session) {
  // The device check's box text is the window's; the console tells why in English.
  program.device_check_box = [&session](const meters::AppError& missing) {
    session.Line(meters::ConsoleErrorText(missing));
  };
}

void StartOnConsole(OmmixProgram& program, meters::ConsoleSession& session,
                    std::optional<Radio> radio) {
  if (radio) {
    session.Guard([&] { CheckRadioButton(program.meter, *radio, session.MessageBox()); });
  }
  if (!program.calibration_error().empty()) {
    session.Line(meters::EscapeForTerminal(program.calibration_error()));
  }
}

std::optional<Radio> ModeOption(const meters::CliArgs& cli) {
  const std::optional<std::string> mode = cli.Text("--mode");
  if (!mode) return std::nullopt;
  const std::optional<Radio> radio = RadioByOption(*mode);
  if (!radio) {
    throw meters::UsageError("option --mode: " + meters::Quoted(*mode) + " is not " +
                             ModeOptionList());
  }
  return radio;
}

int RunConsoleCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  int status = 0;
  const int usage = meters::RunCommand("ommix", kConsoleUsage, out, err, [&] {
    const meters::CliArgs cli(args,
                              {"--device", "--mode", "--blocks", "--calibrate", "--csv",
                               "--load-ohms", "--load-tolerance"},
                              {"--console", "--desktop", "--precise", "--header"});
    std::optional<Radio> radio = ModeOption(cli);
    std::optional<Standard> calibrate;
    if (const auto kind = cli.Text("--calibrate")) {
      for (const Standard standard : {Standard::kOpen, Standard::kShort, Standard::kLoad}) {
        if (*kind == StandardName(standard)) calibrate = standard;
      }
      if (!calibrate) {
        throw meters::UsageError("option --calibrate: " + meters::Quoted(*kind) +
                                 " is not open, short or load");
      }
      // A calibration plays its own frequencies: the capacitance and inductance modes, which
      // would change them, calibrate as rxlow, through the same 1 kOhm reference (the start
      // line names the reference and the modes that share it, not the mode switched to).
      if (radio == Radio::RadioButton2 || radio == Radio::RadioButton3) radio = Radio::RadioButton1;
    }
    const auto percent_within = [&cli](const char* name, double low, double high) {
      const std::optional<double> value = cli.Real(name);
      if (value && !(*value >= low && *value <= high)) {
        throw meters::UsageError(std::string("option ") + name + ": " +
                                 meters::Quoted(*cli.Text(name)) + " is not a percentage from " +
                                 meters::FixedFormat(low, 0, 0) + " to " +
                                 meters::FixedFormat(high, 0, 0));
      }
      return value;
    };
    std::optional<double> load_ohms;
    if (const auto typed = cli.Text("--load-ohms")) {
      load_ohms = meters::ParseOhms(*typed);
      if (!load_ohms || *load_ohms > 1e9) {
        throw meters::UsageError("option --load-ohms: " + meters::Quoted(*typed) +
                                 " is not a resistance in ohm (1000, 998.7, 4.7k, 1M)");
      }
    }
    const std::optional<double> tolerance = percent_within("--load-tolerance", 0, 50);
    const double load_tolerance = tolerance.value_or(0.1) / 100;
    if (calibrate == Standard::kLoad && !load_ohms) {
      throw meters::UsageError("option --calibrate load needs --load-ohms R");
    }
    if (load_ohms && calibrate != Standard::kLoad) {
      throw meters::UsageError("option --load-ohms goes with --calibrate load");
    }
    if (tolerance && calibrate != Standard::kLoad) {
      throw meters::UsageError("option --load-tolerance goes with --calibrate load");
    }
    const bool precise = cli.Has("--precise");
    const int blocks = cli.Integer("--blocks", 1, INT32_MAX).value_or(0);
    meters::ConsoleRun console("ommix", cli, kDataFiles, LogHeader(), out, err);
    meters::ConsoleSession& session = console.session();
    OmmixProgram program(console.TakeDevices(), session.loop(), session.MessageBox());
    TellDeviceChecks(program, session);
    std::optional<ReferenceSlot> slot;  // of a calibration, once it has started
    bool calibrated = false;
    program.on_calibration_end = [&](const std::optional<meters::AppError>& error) {
      if (error) {
        session.Line(meters::ConsoleErrorText(*error));
        status = 1;
      } else {
        if (const std::optional<meters::AppError>& notice = program.calibration_notice())
          session.Line(meters::ConsoleErrorText(*notice));
        session.Line(CalibrationSummary(program, *calibrate, *slot));
        calibrated = true;
      }
      session.loop().Quit();
    };
    meters::ConsoleSteps steps;
    steps.blocks = blocks;
    steps.start = [&] {
      StartOnConsole(program, session, radio);
      if (!calibrate) return true;
      // A file that was never read would be replaced.
      if (!program.calibration_read()) return false;
      if (!session.Guard([&] {
            program.StartCalibration(*calibrate, load_ohms.value_or(0), load_tolerance);
          })) {
        return false;
      }
      slot = SlotOf(program.meter.state.Mode);
      return true;
    };
    steps.start_lines = [&] {
      const std::string on = console.OnDevice(program.meter.state.CaptureSampleRate);
      return std::vector<std::string>{
          !calibrate ? "measuring" + on + " in mode " + ModeName(program.meter.state.Mode)
                     : std::string("calibrating the ") + StandardName(*calibrate) + " through " +
                           ReferenceText(*slot) + on};
    };
    steps.columns = ColumnNames(precise);
    unsigned notes = 0;  // told once each time they change
    steps.line = [&](std::ostream& line) {
      line << DisplayLine(program.meter.display);
      if (precise) line << '\t' << PreciseFields(program.precise.reading());
      const PreciseReading& reading = program.precise.reading();
      // A degenerate calibration is told though it leaves no reading.
      if (precise && (reading.valid || (reading.calibration_notes & kDegenerate) != 0) &&
          reading.calibration_notes != notes) {
        notes = reading.calibration_notes;
        if (notes != 0) session.Line("precise reading: " + CalibrationNoteText(notes, true));
      }
    };
    steps.log_row = [&](auto when) { return program.LogRow(when); };
    steps.after = [&](int run) {
      // A calibration that could not be written has set the status already.
      int result = std::max(status, run);
      if (calibrate && !calibrated && result == 0 && session.interrupted()) {
        // The operator stopped the step: what was asked for was not done, and nothing is written.
        err << "ommix: the calibration was interrupted; nothing written" << std::endl;
        result = 1;
      } else if (calibrate && !calibrated && result == 0) {
        err << "ommix: the calibration did not finish"
            << (blocks > 0 ? " within " + std::to_string(blocks) + " blocks" : std::string())
            << "; nothing written" << std::endl;
        result = 1;
      }
      return result;
    };
    status = console.Run(program, steps);
  });
  return usage != 0 ? usage : status;
}

}  // namespace ommix
