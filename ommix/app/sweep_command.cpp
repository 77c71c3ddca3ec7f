#include "ommix/app/sweep_command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/audio/sim_devices.h"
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

// What the calibration applied to a point may lack, in a few words: "calibration of another
// card".
std::string NoteWords(unsigned notes) {
  std::string text;
  const auto add = [&text](bool on, const char* words) {
    if (!on) return;
    if (!text.empty()) text += "; ";
    text += words;
  };
  add((notes & kOtherCard) != 0, "calibration of another card");
  add((notes & kOtherRate) != 0, "calibration at another rate");
  add((notes & kOutsideSpan) != 0, "outside the calibrated span");
  add((notes & kNoLoad) != 0, "no load calibrated");
  return text;
}

std::string Reading(const SweepPoint& p) {
  if (p.issue == SweepIssue::kStopped) return SweepIssueText(p.issue);
  std::string text = "ok";
  if (!p.usable) {
    text = std::string("no: ") + SweepIssueText(p.issue);
    if (p.better_mode) text += std::string("; --mode ") + ModeName(*p.better_mode) + " suits it";
  }
  // A sweep without a calibration says so once at its start, not on every point.
  if (const std::string words = p.measured ? NoteWords(p.calibration_notes) : std::string();
      !words.empty()) {
    text += "; " + words;
  }
  return text;
}

std::string Line(const SweepPoint& p) {
  if (!p.measured) {
    return Number(p.frequency) + "\t-\t-\t-\t-\t-\t-\t" + Reading(p);
  }
  return Number(p.frequency) + '\t' + Number(p.resistance) + '\t' + Number(p.reactance) + '\t' +
         Number(p.magnitude) + '\t' + Number(p.phase) + '\t' + Number(MagnitudeSigma(p), 2) + '\t' +
         Number(p.phase_sigma, 2) + '\t' + Reading(p);
}

// The line told before the first point when the calibration that the sweep applies was made on
// another card, at another rate, or over less than the sweep's span (`notes`, of all its
// points), with what it was made on.
std::string CalibrationWarning(const OmmixProgram& program, const Sweep& sweep, unsigned notes) {
  const ReferenceSlot slot = SlotOf(program.meter.state.Mode);
  if ((notes & kUncalibrated) != 0) {
    // No standard of the reference at all, so nothing else to tell of one.
    return std::string("reference ") + SlotName(slot) +
           " is not calibrated: the scale of R, X and |Z| rests on the typed shunt, within " +
           Number(TypedTolerance(slot) * 100) + " %";
  }
  const std::string card = meters::CardIdentity(program.device_name());
  const std::int32_t rate = program.meter.state.CaptureSampleRate;
  std::string other_card, other_rate;
  double low = 0, high = HUGE_VAL;
  for (const Standard standard : {Standard::kOpen, Standard::kShort, Standard::kLoad}) {
    const StandardCurve& curve = program.precise.frequency_calibration().Curve(slot, standard);
    if (curve.empty()) continue;
    if (other_card.empty() && !curve.card.empty() && curve.card != card) other_card = curve.card;
    if (other_rate.empty() && curve.rate > 0 && curve.rate != rate) {
      other_rate = std::to_string(curve.rate);
    }
    low = std::max(low, curve.points.front().frequency);
    high = std::min(high, curve.points.back().frequency);
  }
  std::vector<std::string> parts;
  if ((notes & kOtherCard) != 0) {
    parts.push_back("was made on another sound card" +
                    (other_card.empty() ? std::string()
                                        : " (" + other_card + "; the sweep runs on " + card + ")"));
  }
  if ((notes & kOtherRate) != 0) {
    parts.push_back("was made at another sample rate" +
                    (other_rate.empty() ? std::string()
                                        : " (" + other_rate + " Hz; the sweep runs at " +
                                              std::to_string(rate) + " Hz)"));
  }
  if ((notes & kOutsideSpan) != 0) {
    const std::vector<SweepPoint>& points = sweep.points();
    parts.push_back(std::string("covers ") +
                    (high >= low ? Number(low) + " to " + Number(high) + " Hz, " : "") +
                    "not all of the sweep's " + Number(points.front().frequency) + " to " +
                    Number(points.back().frequency) + " Hz");
  }
  if ((notes & kNoLoad) != 0) parts.push_back("has no load: the scale rests on the typed shunt");
  std::string text = std::string("the calibration of reference ") + SlotName(slot);
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? " " : ", ") + parts[i];
  return text + "; the sweep's points may be off";
}

// Writes each point once, as soon as the sweep has its final value, as a line on the output
// and a record in the log, both on their way before the next block: a run cut short keeps
// every point it had.
class PointWriter {
 public:
  PointWriter(std::ostream& out, std::optional<meters::CsvLog>& log,
              meters::ConsoleSession& session)
      : out_(out), log_(log), session_(session) {}

  void Start(const Sweep& sweep) {
    points_ = sweep.points();
    written_.assign(points_.size(), false);
    out_ << "f/Hz\tR/ohm\tX/ohm\t|Z|/ohm\tphase/deg\tsigma/ohm\tsigma/deg\treading" << std::endl;
  }
  // The points that have become final since the last call.
  void Follow(const Sweep& sweep) {
    points_ = sweep.points();
    const std::vector<std::size_t>& ready = sweep.final_points();
    for (; taken_ < ready.size(); ++taken_) Write(ready[taken_]);
  }
  // After the sweep's end: the points it never came to (no tone came back) as they are; after
  // a stop, those not final yet, one not measured at all as such.
  void Rest(bool finished) {
    for (std::size_t i = 0; i < points_.size(); ++i) {
      if (written_[i]) continue;
      if (!finished && !points_[i].measured) {
        points_[i].issue = SweepIssue::kStopped;
        points_[i].usable = false;
        points_[i].better_mode.reset();
      }
      Write(i);
    }
  }
  const std::vector<SweepPoint>& points() const { return points_; }

 private:
  void Write(std::size_t i) {
    written_[i] = true;
    out_ << Line(points_[i]) << std::endl;
    if (!out_) session_.loop().Quit();  // the points are lost; the status tells
    if (!log_ || log_->failed()) return;
    try {
      log_->Write(SweepLogRow(points_[i]));
    } catch (const meters::AppError& e) {
      session_.Line(meters::ConsoleErrorText(e));  // the sweep goes on without the log
    }
  }

  std::ostream& out_;
  std::optional<meters::CsvLog>& log_;
  meters::ConsoleSession& session_;
  std::vector<SweepPoint> points_;
  std::vector<bool> written_;
  std::size_t taken_ = 0;  // of the sweep's final points
};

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
    const meters::CliArgs cli(
        args, {"--device", "--mode", "--from", "--to", "--points", "--averages", "--csv"},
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
    settings.averages = cli.Integer("--averages", 1, 100).value_or(settings.averages);
    const std::optional<std::string> device = cli.Text("--device");
    meters::AudioDevices devices = meters::ConsoleDevices(device);
    std::optional<meters::CsvLog> log =
        meters::OpenCommandLog(cli, "ommix", kDataFiles, device, SweepLogHeader());
    if (cli.Has("--desktop")) meters::EnterUserFolder("ommix");

    meters::ConsoleSession session("ommix", err);
    const MessageBox box = session.MessageBox();
    OmmixProgram program(std::move(devices), session.loop(), box);
    PointWriter writer(out, log, session);
    bool finished = false;
    program.on_sweep_end = [&](const Sweep& sweep) {
      writer.Follow(sweep);
      finished = true;
      session.loop().Quit();
    };
    program.on_block = [&] {
      if (const Sweep* sweep = program.sweep()) writer.Follow(*sweep);
      session.BlockDone();
    };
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
    const Sweep& sweep = *program.sweep();
    const std::size_t total = sweep.points().size();
    if (!program.capture().error()) {
      session.Line(meters::EscapeForTerminal(
          "sweeping " + std::to_string(total) + " points" +
          (static_cast<int>(total) < settings.points
               ? " (of " + std::to_string(settings.points) +
                     " asked: the span holds no more whole hertz)"
               : std::string()) +
          " from " + Number(settings.from) + " to " + Number(settings.to) + " Hz" +
          (settings.fast ? " with a multitone" +
                               (settings.averages > 1
                                    ? " averaged over " + std::to_string(settings.averages) + " s"
                                    : std::string())
                         : "") +
          " on " + device.value_or("the default device") + " at " +
          std::to_string(program.meter.state.CaptureSampleRate) + " Hz in mode " +
          ModeName(program.meter.state.Mode)));
      if (const unsigned notes = sweep.CalibrationNotes(); notes != 0) {
        session.Line(meters::EscapeForTerminal(CalibrationWarning(program, sweep, notes)));
      }
    }
    writer.Start(sweep);
    program.on_device_error = [&](const meters::AppError& e) { session.DeviceFailed(e); };
    program.on_recording_end = [&] { session.RecordingEnded(); };
    status = session.Run(0, program.capture());
    program.FormHide();
    program.FormDestroy();
    status = session.Finish(status);

    if (!finished) {
      const std::vector<SweepPoint>& points = writer.points();
      const auto measured = std::count_if(points.begin(), points.end(),
                                          [](const SweepPoint& p) { return p.measured; });
      err << "ommix: the sweep stopped after " << measured << " of " << total << " points"
          << std::endl;
    }
    writer.Rest(finished);
    if (finished) {
      const ResonanceAnalysis analysis = AnalyzeResonances(writer.points());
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
    if (log && log->failed()) status = std::max(status, 1);  // the log lacks points measured
  });
  return usage != 0 ? usage : status;
}

}  // namespace ommix
