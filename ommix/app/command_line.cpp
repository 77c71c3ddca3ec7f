#include "ommix/app/command_line.h"

#include "common/program_entry.h"
#include "ommix/app/analyze_command.h"
#include "ommix/app/console_command.h"
#include "ommix/app/sweep_command.h"
#include "ommix/core/program.h"

#ifndef OMMIX_VERSION
#error "OMMIX_VERSION must be defined by the build"
#endif

namespace ommix {
namespace {

constexpr const char kUsage[] =
    "ommix [--device NAME] [--desktop] [--precise | --no-precise]\n"
    "       ommix --list-devices\n"
    "       ommix --analyze FILE --mode MODE --freq HZ [options] [--precise [--calibration FILE]]\n"
    "       ommix --console [--device NAME] [--mode MODE] [--blocks N] [--desktop]\n"
    "                       [--precise] [--calibrate open|short|load [--load-ohms R]\n"
    "                       [--load-tolerance PCT]] [--csv FILE] [--header]\n"
    "       ommix --sweep [--from HZ] [--to HZ] [--points N] [--mode MODE] [--fast]\n"
    "                     [--csv FILE] [--device NAME] [--desktop]\n"
    "       ommix --help | --version";

// What --help shows after the title and the usage.
constexpr const char kHelp[] =
    "Options go in any order. One command at most: --console, --sweep, --analyze,\n"
    "--list-devices;\n"
    "--help and --version show their text whatever else is given.\n"
    "\n"
    "The window (no command): the meter's window on the devices of --device\n"
    "  --device NAME     a sound card's name or part of it, file:PATH, or sim:KEY=VALUE,...\n"
    "                    (default: the system's default devices; see --list-devices)\n"
    "  --desktop         start in the per-user folder (~/.local/share/ommix), filled from the\n"
    "                    shipped files on first start, as the desktop menu does\n"
    "  --precise         the result line shows the value of the sine fit (remembered)\n"
    "  --no-precise      the result line shows the peak-to-peak value (remembered)\n"
    "\n"
    "--console: measure live on a sound device, one line per analysed block\n"
    "  --device NAME     as for the window\n"
    "  --desktop         as for the window\n"
    "  --mode MODE       rxlow, rxhigh, cxlow, cxhigh or lx (default: rxlow)\n"
    "  --blocks N        stop after N blocks (default: run until Ctrl-C)\n"
    "  --precise         also measure by a sine fit of each channel: each line gains the value\n"
    "                    with its uncertainty, the series resistance, D or Q and the phase\n"
    "  --calibrate KIND  calibrate the precise measurement through the reference of --mode\n"
    "                    (rxlow, cxlow, lx: 1 kOhm; cxhigh: 10 Ohm; rxhigh: none) across\n"
    "                    20 Hz to 20 kHz: open (the leads apart), short (the leads joined) or\n"
    "                    load (a resistor of known value in the clamps); on a file: device\n"
    "                    from the steady tones of the recording; writes ommix_osl.dat only\n"
    "  --load-ohms R     the load's value in ohm as a multimeter reads it (998.7, 4.7k, 1M)\n"
    "  --load-tolerance PCT  the load value's standard uncertainty in % (default 0.1)\n"
    "  --header          print the columns' names as the first line of standard output\n"
    "                    (without it they go to standard error as measuring starts)\n"
    "  --csv FILE        also log every analysed block to FILE as CSV (UTF-8), with the\n"
    "                    window's texts and the precise numbers; after 1000000 rows the log\n"
    "                    goes on in FILE-2, FILE-3, ... (the number before the extension)\n"
    "\n"
    "--sweep: measure the impedance across frequency through the reference of --mode, one\n"
    "                    line per point (f, R, X, |Z|, the phase, their sigmas and whether the\n"
    "                    reading is good) once its value is final (a point measured again\n"
    "                    comes last), then the resonances and a loudspeaker's parameters;\n"
    "                    Ctrl-C, SIGTERM or SIGHUP stops it and lists the points not measured\n"
    "  --from HZ         the lowest frequency, 10 to 20000 (default 20)\n"
    "  --to HZ           the highest frequency, 10 to 20000 (default 20000)\n"
    "  --points N        the frequencies, log-spaced in whole hertz, 2 to 1000 (default 61:\n"
    "                    1/6 octave); about 0.35 s each\n"
    "  --mode MODE       as for --console; its reference is the one the sweep measures through\n"
    "  --fast            a multitone on every frequency at once: the whole curve in 1.6 s\n"
    "  --csv FILE        also write the points to FILE as CSV, in ohm, hertz and degrees\n"
    "  --device NAME     as for the window\n"
    "  --desktop         as for the window\n"
    "\n"
    "--analyze FILE: analyse a stereo recording, one line per 4096-frame block\n"
    "  --mode MODE       rxlow, rxhigh, cxlow, cxhigh or lx (required)\n"
    "  --freq HZ         the test-tone frequency of the recording (required)\n"
    "  --ref KOHM        the reference resistor (default 1)\n"
    "  --rin KOHM        the sound card's input resistance (default 47)\n"
    "  --gain X          the right channel's calibration factor (default 1)\n"
    "  --capzero UF      the capacitance zero offset (default 0)\n"
    "  --coil-ohms OHM   the coil's resistance, for lx (default 0)\n"
    "  --series FILE     the standard series (default rang)\n"
    "  --short           match against the short series only\n"
    "  --precise         as for --console\n"
    "  --calibration FILE  correct the precise reading with this calibration file\n"
    "                    (ommix_osl.dat, or the older ommix_cal.dat; default none)\n"
    "\n"
    "--list-devices: list the sound cards that can record and play, by the names that\n"
    "                    --device accepts\n"
    "-h, --help: show this text\n"
    "--version: show the version\n"
    "\n"
    "Each line holds the window's texts separated by tabs, in Russian units: U1, U2, the\n"
    "reference, the test frequency, U1/U2, the value, its unit, the nearest standard value\n"
    "and the volume warning; --precise adds the precise value, ESR, D or Q and the phase.\n"
    "The console names its columns on standard error as it starts (\"ommix: columns: U1,\n"
    "U2, ...\"), or with --header on the first line of standard output, separated by tabs.\n"
    "Numbers in options are decimal.\n"
    "The precise reading uses the calibration in ommix_osl.dat and ommix_cal.dat (the\n"
    "console) or that of --calibration (--analyze); a field is \"-\" until the tone is back\n"
    "after a change of frequency.\n";

// Made on first use, after the data files' names it copies.
const meters::ProgramTable& Program() {
  static const meters::ProgramTable table = {
      .program = "ommix",
      .version = OMMIX_VERSION,
      .usage = kUsage,
      .title = "the R,C,L meter",
      .help = kHelp,
      // The options that take a value, of every command, and the commands.
      .valued = {"--device", "--mode", "--blocks", "--calibrate", "--csv", "--analyze", "--freq",
                 "--ref", "--rin", "--gain", "--capzero", "--coil-ohms", "--series", "--load-ohms",
                 "--load-tolerance", "--calibration", "--from", "--to", "--points"},
      .commands = {{"--analyze", RunAnalyzeCommand},
                   {"--console", RunConsoleCommand},
                   {"--list-devices", {}},
                   {"--sweep", RunSweepCommand}},
      .need_playback = true,
      .settings_files = kSettingsFiles,
  };
  return table;
}

}  // namespace

int RunOmmix(std::span<const std::string> args, std::ostream& out, std::ostream& err,
             const meters::WindowRunner& windows, const meters::StartErrorBox& start_error) {
  return meters::RunProgram(args, out, err, Program(), windows, start_error);
}

}  // namespace ommix
