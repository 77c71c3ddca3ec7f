#include "ommix/app/sweep_command.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <numbers>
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
#include "common/quantity.h"
#include "common/user_folder.h"
#include "ommix/app/console_command.h"
#include "ommix/core/log_row.h"
#include "ommix/core/operations.h"
#include "ommix/core/program.h"
#include "ommix/core/resonance.h"
#include "ommix/core/speaker_model.h"
#include "ommix/core/speaker_vas.h"
#include "ommix/core/sweep_analysis.h"
#include "ommix/core/sweep_csv.h"

namespace ommix {
namespace {

// The sweep's span: the lowest tone a block holds a cycle of, the highest every card passes.
constexpr double kLowest = 10;
constexpr double kHighest = 20000;

// A number to `digits` significant digits, as %g writes it.
std::string Number(double value, int digits = 6) {
  return meters::FormatQuantity({value, 0, {}},
                                {.prefix = false, .general = digits, .no_number = "-"});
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

// A derived value with its standard deviation: "56.26 ±0.02 Hz", as many digits as two of the
// deviation need.
std::string Value(double value, double sigma, std::string_view unit = {}) {
  return meters::FormatQuantity({value, sigma, unit}, {.prefix = false, .plus_minus = " ±"});
}

// The summary after the points: each resonance located with its deviations, or where the
// points show it and why it is not located; then a loudspeaker's parameters.
void WriteAnalysis(std::ostream& out, const SweepAnalysis& analysis) {
  const ResonanceAnalysis& a = analysis.resonances;
  if (a.resonances.empty()) out << "resonances: none found\n";
  for (const Resonance& r : a.resonances) {
    out << "resonance: " << KindName(r.kind);
    if (!r.located()) {
      out << " near " << Number(r.frequency, 3)
          << " Hz not located: " << NotLocatedText(r.not_located) << '\n';
      continue;
    }
    out << " at " << Value(r.frequency, r.frequency_sigma, "Hz") << ", |Z| "
        << Value(r.magnitude, r.magnitude_sigma, "ohm") << ", Q " << Value(r.q, r.q_sigma) << '\n';
  }
  if (a.speaker) {
    const SpeakerParameters& s = *a.speaker;
    const SpeakerParameters& d = a.speaker_sigma;
    out << "loudspeaker: Re " << Value(s.re, d.re, "ohm") << ", fs " << Value(s.fs, d.fs, "Hz")
        << ", Zmax " << Value(s.zmax, d.zmax, "ohm") << ", r0 " << Value(s.r0, d.r0) << ", f1 "
        << Value(s.f1, d.f1, "Hz") << ", f2 " << Value(s.f2, d.f2, "Hz") << ", Qms "
        << Value(s.qms, d.qms) << ", Qes " << Value(s.qes, d.qes) << ", Qts " << Value(s.qts, d.qts)
        << '\n';
  }
}

std::string ModelLine(const SpeakerModel& m) {
  if (!m.located) return "not located: " + m.reason;
  std::string text =
      "Re " + ValueWithSigma(m.re) + " ohm, Le " + ValueWithSigma(m.le, 1e-3) + " mH";
  if (m.lossy) {
    text += ", L2 " + ValueWithSigma(m.l2, 1e-3) + " mH, R2 " + ValueWithSigma(m.r2) + " ohm";
  }
  return text + ", fs " + ValueWithSigma(m.fs) + " Hz, Qms " + ValueWithSigma(m.qms) + ", Qes " +
         ValueWithSigma(m.qes) + ", Qts " + ValueWithSigma(m.qts) + ", r0 " + ValueWithSigma(m.r0) +
         ", Zmax " + ValueWithSigma(m.zmax) + " ohm, f1 " + ValueWithSigma(m.f1) + " Hz, f2 " +
         ValueWithSigma(m.f2) + " Hz, chi2/dof " + Number(m.chi2 / m.dof, 3);
}

std::string VasLine(const SpeakerVas& v) {
  if (!v.located) return "not located: " + v.reason;
  return "Vas " + ValueWithSigma(v.vas, 1e-3) + " l, Mms " + ValueWithSigma(v.mms, 1e-3) +
         " g, Cms " + ValueWithSigma(v.cms, 1e-3) + " mm/N, Rms " + ValueWithSigma(v.rms) +
         " kg/s, Bl " + ValueWithSigma(v.bl) + " T m, eta0 " + ValueWithSigma(v.eta0, 1e-2) +
         " %, sensitivity " + ValueWithSigma(v.sensitivity) + " dB";
}

// A typed quantity in SI units: a number and one of `units` (suffix and its factor), or no
// suffix for the base unit. Strict: "10g" and "0.01" are a mass, "10 g", "10gr" and "g" are not.
struct Unit {
  const char* suffix;
  double factor;
};

double Quantity(const meters::CliArgs& cli, const char* option, const char* what,
                std::initializer_list<Unit> units) {
  const std::string text = cli.Required(option);
  std::size_t end = 0;
  while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) != 0 ||
                               text[end] == '.' || text[end] == 'e' || text[end] == 'E' ||
                               ((text[end] == '-' || text[end] == '+') && end > 0 &&
                                (text[end - 1] == 'e' || text[end - 1] == 'E')))) {
    ++end;
  }
  // "1e" is 1 with no unit e; give the exponent's letter back when no digit follows it.
  while (end > 0 && (text[end - 1] == 'e' || text[end - 1] == 'E' || text[end - 1] == '+' ||
                     text[end - 1] == '-')) {
    --end;
  }
  std::string units_text;
  for (const Unit& u : units) units_text += std::string(units_text.empty() ? "" : ", ") + u.suffix;
  const std::string suffix = text.substr(end);
  double factor = 0;
  for (const Unit& u : units) {
    if (suffix == u.suffix) factor = u.factor;
  }
  if (suffix.empty()) factor = 1;
  char* stop = nullptr;
  const std::string number = text.substr(0, end);
  const double value = number.empty() ? 0 : std::strtod(number.c_str(), &stop);
  if (number.empty() || stop != number.c_str() + number.size() || factor == 0) {
    throw meters::UsageError(std::string("option ") + option + ": " + meters::Quoted(text) +
                             " is not " + what + "; write a number in SI units or with one of " +
                             units_text + " right after it");
  }
  if (!(value > 0) || !std::isfinite(value)) {
    throw meters::UsageError(std::string("option ") + option + ": " + meters::Quoted(text) +
                             " is not above 0");
  }
  return value * factor;
}

// A relative tolerance typed in per cent ("2" or "2%").
double Tolerance(const meters::CliArgs& cli, const char* option, double fallback) {
  const std::optional<std::string> text = cli.Text(option);
  if (!text) return fallback;
  std::string number = *text;
  if (!number.empty() && number.back() == '%') number.pop_back();
  char* stop = nullptr;
  const double value = number.empty() ? -1 : std::strtod(number.c_str(), &stop);
  if (number.empty() || stop != number.c_str() + number.size() || !(value >= 0 && value < 100)) {
    throw meters::UsageError(std::string("option ") + option + ": " + meters::Quoted(*text) +
                             " is not a tolerance from 0 to 100 %");
  }
  return value / 100;
}

// What the Vas options ask for: the first sweep's points and the setup, or nothing.
struct VasRequest {
  std::string first;
  std::vector<SweepPoint> points;
  VasSetup setup;
};

std::optional<VasRequest> VasOptions(const meters::CliArgs& cli) {
  const bool mass = cli.Has("--added-mass"), box = cli.Has("--box-volume");
  const bool diameter = cli.Has("--cone-diameter"), area = cli.Has("--cone-area");
  const std::optional<std::string> first = cli.File("--first");
  if (mass && box) {
    throw meters::UsageError("options --added-mass and --box-volume: give one, not both");
  }
  if (diameter && area) {
    throw meters::UsageError("options --cone-diameter and --cone-area: give one, not both");
  }
  const bool any = mass || box || diameter || area || first || cli.Has("--mass-tolerance") ||
                   cli.Has("--area-tolerance") || cli.Has("--volume-tolerance");
  if (!any) return std::nullopt;
  if (!first) {
    throw meters::UsageError(
        "option --first: Vas needs the first sweep's points (the --csv file of a sweep without the "
        "mass or the box)");
  }
  if (!mass && !box) {
    throw meters::UsageError("option --first: give --added-mass or --box-volume with it");
  }
  if (!diameter && !area) {
    throw meters::UsageError("option --first: give --cone-diameter or --cone-area with it");
  }
  VasRequest request;
  request.first = *first;
  VasSetup& setup = request.setup;
  setup.method = mass ? VasSetup::Method::kAddedMass : VasSetup::Method::kClosedBox;
  if (mass) setup.mass = Quantity(cli, "--added-mass", "a mass", {{"g", 1e-3}, {"kg", 1}});
  if (box) {
    setup.volume = Quantity(cli, "--box-volume", "a volume", {{"l", 1e-3}, {"m3", 1}});
  }
  if (diameter) {
    const double d =
        Quantity(cli, "--cone-diameter", "a length", {{"mm", 1e-3}, {"cm", 1e-2}, {"m", 1}});
    setup.area = std::numbers::pi * d * d / 4;
  } else {
    setup.area = Quantity(cli, "--cone-area", "an area", {{"cm2", 1e-4}, {"m2", 1}});
  }
  setup.mass_tolerance = Tolerance(cli, "--mass-tolerance", setup.mass_tolerance);
  setup.volume_tolerance = Tolerance(cli, "--volume-tolerance", setup.volume_tolerance);
  setup.area_tolerance = Tolerance(cli, "--area-tolerance", setup.area_tolerance);
  return request;
}

// The loudspeaker's model of the whole curve (when the sweep shows a loudspeaker's peak, or Vas
// was asked for) and Vas from the first sweep, on `out`, and into NAME-speaker.csv beside the
// log NAME.csv.
void PrintSpeaker(std::ostream& out, const SpeakerModel& model, const VasRequest* vas,
                  const std::optional<std::string>& csv) {
  if (!model.three_point && !vas) return;
  out << "loudspeaker model: " << ModelLine(model) << '\n';
  std::optional<SpeakerVas> result;
  if (vas) {
    const SpeakerModel first = FitSpeakerModel(vas->points);
    out << "first sweep's loudspeaker model: " << ModelLine(first) << '\n';
    const bool mass = vas->setup.method == VasSetup::Method::kAddedMass;
    result = FindVas(first, model, vas->setup);
    out << (mass ? "vas (added mass): " : "vas (closed box): ") << VasLine(*result) << '\n';
  }
  if (csv) WriteSpeakerCsv(SpeakerCsvPath(*csv), model, result ? &*result : nullptr);
}

}  // namespace

int RunSweepCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  int status = 0;
  const int usage = meters::RunCommand("ommix", kSweepUsage, out, err, [&] {
    const meters::CliArgs cli(
        args,
        {"--device", "--mode", "--from", "--to", "--points", "--averages", "--csv", "--first",
         "--added-mass", "--box-volume", "--cone-diameter", "--cone-area", "--mass-tolerance",
         "--area-tolerance", "--volume-tolerance"},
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
    std::optional<VasRequest> vas = VasOptions(cli);
    if (const std::optional<std::string> csv = cli.File("--csv"); vas && csv) {
      std::error_code error;
      if (std::filesystem::equivalent(*csv, vas->first, error) ||
          std::filesystem::equivalent(SpeakerCsvPath(*csv), vas->first, error)) {
        throw meters::UsageError("option --csv: '" + meters::EscapeForTerminal(*csv) +
                                 "' would overwrite the first sweep's points");
      }
    }
    if (const std::optional<std::string> csv = cli.File("--csv")) {
      meters::RefuseLogOverOwnFiles(
          SpeakerCsvPath(*csv),
          cli.Has("--desktop") ? meters::UserDataFolder("ommix") : std::filesystem::path("."),
          meters::OwnFiles(kDataFiles, cli.Text("--device")));
    }
    // The first sweep is read before this one starts, so that a bad file costs no sweep.
    if (vas) vas->points = ReadSweepCsv(vas->first);
    meters::ConsoleRun console("ommix", cli, kDataFiles, SweepLogHeader(), out, err);
    meters::ConsoleSession& session = console.session();
    OmmixProgram program(console.TakeDevices(), session.loop(), session.MessageBox());
    TellDeviceChecks(program, session);
    PointWriter writer(out, console.log(), session);
    bool finished = false;
    SweepAnalysis analysis;
    const auto ended = program.sweep_end.Add([&](const Sweep& sweep, const SweepAnalysis& result) {
      writer.Follow(sweep);
      analysis = result;
      finished = true;
      session.loop().Quit();
    });
    const auto progress =
        program.sweep_progress.Add([&](const Sweep& sweep) { writer.Follow(sweep); });
    meters::ConsoleSteps steps;
    steps.timers = false;
    steps.start = [&] {
      StartOnConsole(program, session, radio);
      return session.Guard([&] { program.StartSweep(settings); });
    };
    steps.start_lines = [&] {
      const Sweep& sweep = *program.sweep();
      const std::size_t total = sweep.points().size();
      std::vector<std::string> lines = {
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
          console.OnDevice(program.meter.state.CaptureSampleRate) + " in mode " +
          ModeName(program.meter.state.Mode)};
      if (const unsigned notes = sweep.CalibrationNotes(); notes != 0) {
        lines.push_back(CalibrationWarning(program, sweep, notes));
      }
      return lines;
    };
    std::size_t total = 0;
    steps.before_run = [&] {
      writer.Start(*program.sweep());
      total = program.sweep()->points().size();
    };
    steps.after = [&](int run) {
      if (!finished) {
        const std::vector<SweepPoint>& points = writer.points();
        const auto measured = std::count_if(points.begin(), points.end(),
                                            [](const SweepPoint& p) { return p.measured; });
        err << "ommix: the sweep stopped after " << measured << " of " << total << " points"
            << std::endl;
      }
      writer.Rest(finished);
      if (finished) {
        WriteAnalysis(out, analysis);
        PrintSpeaker(out, analysis.speaker, vas ? &*vas : nullptr, cli.File("--csv"));
      }
      out.flush();
      // The log lacks points measured.
      return console.log() && console.log()->failed() ? std::max(run, 1) : run;
    };
    status = console.Run(program, steps);
  });
  return usage != 0 ? usage : status;
}

}  // namespace ommix
