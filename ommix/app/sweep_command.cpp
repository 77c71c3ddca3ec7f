#include "ommix/app/sweep_command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <ostream>

#include "common/cli_args.h"
#include "common/console.h"
#include "common/csv_log.h"
#include "common/error.h"
#include "common/format.h"
#include "common/user_folder.h"
#include "ommix/app/console_command.h"
#include "ommix/core/log_row.h"
#include "ommix/core/operations.h"
#include "ommix/core/program.h"
#include "ommix/core/resonance.h"

namespace ommix {
namespace {

// The sweep's span: the lowest tone a block holds a cycle of, the highest every card passes.
constexpr double kLowest = 10;
constexpr double kHighest = 20000;

// A number to `digits` significant digits, as %g writes it.
std::string Number(double value, int digits = 6) {
  if (!std::isfinite(value)) return "-";
  char text[40];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

std::string Reading(const SweepPoint& p) {
  if (p.usable) return "ok";
  std::string text = std::string("no: ") + SweepIssueText(p.issue);
  if (p.better_mode) text += std::string("; --mode ") + ModeName(*p.better_mode) + " suits it";
  return text;
}

std::string Line(const SweepPoint& p) {
  if (!p.measured) {
    return Number(p.frequency) + "\t-\t-\t-\t-\t-\t-\t" + Reading(p);
  }
  return Number(p.frequency) + '\t' + Number(p.resistance) + '\t' + Number(p.reactance) + '\t' +
         Number(p.magnitude) + '\t' + Number(p.phase) + '\t' + Number(p.sigma, 2) + '\t' +
         Number(p.phase_sigma, 2) + '\t' + Reading(p);
}

const char* KindName(Resonance::Kind kind) {
  switch (kind) {
    case Resonance::Kind::kMaximum:
      return "|Z| maximum";
    case Resonance::Kind::kMinimum:
      return "|Z| minimum";
    case Resonance::Kind::kPhaseZero:
      break;
  }
  return "phase zero";
}

}  // namespace

int RunSweepCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  int status = 0;
  const int usage = meters::RunCommand("ommix", kSweepUsage, out, err, [&] {
    const meters::CliArgs cli(args, {"--device", "--mode", "--from", "--to", "--points", "--csv"},
                              {"--sweep", "--desktop", "--fast"});
    const std::optional<Radio> radio = ModeOption(cli);
    SweepSettings settings;
    const auto hertz = [&cli](const char* name, double fallback) {
      const double value = cli.Real(name).value_or(fallback);
      if (!(value >= kLowest && value <= kHighest)) {
        throw meters::UsageError(std::string("option ") + name + ": " + Number(value) +
                                 " is out of range; the sweep takes 10 to 20000 Hz");
      }
      return value;
    };
    settings.from = hertz("--from", settings.from);
    settings.to = hertz("--to", settings.to);
    if (!(settings.from < settings.to)) {
      throw meters::UsageError("option --from: " + Number(settings.from) +
                               " Hz is not below --to " + Number(settings.to) + " Hz");
    }
    settings.points = cli.Integer("--points", 2, 1000).value_or(settings.points);
    settings.fast = cli.Has("--fast");
    const std::optional<std::string> device = cli.Text("--device");
    meters::AudioDevices devices = meters::ConsoleDevices(device);
    std::optional<meters::CsvLog> log =
        meters::OpenCommandLog(cli, "ommix", kDataFiles, device, SweepLogHeader());
    if (cli.Has("--desktop")) meters::EnterUserFolder("ommix");

    meters::ConsoleSession session("ommix", err);
    const MessageBox box = session.MessageBox();
    OmmixProgram program(std::move(devices), session.loop(), box);
    std::vector<SweepPoint> points;
    bool finished = false;
    program.on_sweep_end = [&](const Sweep& sweep) {
      points = sweep.points();
      finished = true;
      session.loop().Quit();
    };
    program.on_block = [&] { session.BlockDone(); };
    if (!session.Guard([&] { program.FormCreate(); })) {
      status = 1;
      return;
    }
    program.FormShow();
    if (radio) session.Guard([&] { CheckRadioButton(program.meter, *radio, box); });
    if (!program.calibration_error().empty()) {
      session.Line(meters::EscapeForTerminal(program.calibration_error()));
    }
    if (!session.Guard([&] { program.StartSweep(settings); })) {
      status = 1;
      return;
    }
    const std::size_t total = program.sweep()->points().size();
    if (!program.capture().error()) {
      session.Line(meters::EscapeForTerminal(
          "sweeping " + std::to_string(total) + " points from " + Number(settings.from) + " to " +
          Number(settings.to) + " Hz" + (settings.fast ? " with a multitone" : "") + " on " +
          device.value_or("the default device") + " at " +
          std::to_string(program.meter.state.CaptureSampleRate) + " Hz in mode " +
          ModeName(program.meter.state.Mode)));
    }
    program.on_device_error = [&](const meters::AppError& e) { session.DeviceFailed(e); };
    program.on_recording_end = [&] { session.RecordingEnded(); };
    status = session.Run(0, program.capture());
    if (!finished && program.sweep() != nullptr) points = program.sweep()->points();
    program.FormHide();
    program.FormDestroy();
    status = session.Finish(status);

    const auto measured = static_cast<std::size_t>(std::count_if(
        points.begin(), points.end(), [](const SweepPoint& p) { return p.measured; }));
    if (!finished) {
      err << "ommix: the sweep stopped after " << measured << " of " << total << " points"
          << std::endl;
    }
    out << "f/Hz\tR/ohm\tX/ohm\t|Z|/ohm\tphase/deg\tsigma/ohm\tsigma/deg\treading\n";
    for (const SweepPoint& p : points) {
      if (finished || p.measured) out << Line(p) << '\n';
    }
    if (finished) {
      const ResonanceAnalysis analysis = AnalyzeResonances(points);
      if (analysis.resonances.empty()) out << "resonances: none found\n";
      for (const Resonance& r : analysis.resonances) {
        out << "resonance: " << KindName(r.kind) << " at " << Number(r.frequency, 5) << " Hz, |Z| "
            << Number(r.magnitude, 5) << " ohm, Q " << (r.q > 0 ? Number(r.q, 3) : "-") << '\n';
      }
      if (analysis.speaker) {
        const SpeakerParameters& s = *analysis.speaker;
        out << "loudspeaker: Re " << Number(s.re, 4) << " ohm, fs " << Number(s.fs, 4)
            << " Hz, Zmax " << Number(s.zmax, 4) << " ohm, r0 " << Number(s.r0, 4) << ", f1 "
            << Number(s.f1, 4) << " Hz, f2 " << Number(s.f2, 4) << " Hz, Qms " << Number(s.qms, 3)
            << ", Qes " << Number(s.qes, 3) << ", Qts " << Number(s.qts, 3) << '\n';
      }
    }
    out.flush();
    if (log) {
      try {
        for (const SweepPoint& p : points) {
          if (finished || p.measured) log->Write(SweepLogRow(p));
        }
      } catch (const meters::AppError& e) {
        err << "ommix: " << meters::ConsoleErrorText(e) << std::endl;
        status = std::max(status, 1);
      }
    }
  });
  return usage != 0 ? usage : status;
}

}  // namespace ommix
