#include "hertzo/app/command_line.h"

#include "common/program_entry.h"
#include "hertzo/app/console_command.h"
#include "hertzo/app/measure_command.h"
#include "hertzo/core/program.h"

#ifndef HERTZO_VERSION
#error "HERTZO_VERSION must be defined by the build"
#endif

namespace hertzo {
namespace {

constexpr const char kUsage[] =
    "hertzo [--device NAME] [--desktop] [--precise | --no-precise]\n"
    "       hertzo --list-devices\n"
    "       hertzo --measure FILE [--sensitivity N] [--correction X] [--divider N]\n"
    "                             [--precise [--gate 1|10|block]]\n"
    "       hertzo --console [--device NAME] [--rate HZ] [--blocks N] [--desktop]\n"
    "                        [--precise [--gate 1|10|block]] [--csv FILE] [--header]\n"
    "       hertzo --help | --version";

// What --help shows after the title and the usage.
constexpr const char kHelp[] =
    "Options go in any order. One command at most: --console, --measure, --list-devices;\n"
    "--help and --version show their text whatever else is given.\n"
    "\n"
    "The window (no command): the meter's window on the device of --device\n"
    "  --device NAME     a sound card's name or part of it, file:PATH, or sim:KEY=VALUE,...\n"
    "                    (default: the system's default recording device; see\n"
    "                    --list-devices)\n"
    "  --desktop         start in the per-user folder (~/.local/share/hertzo), filled from\n"
    "                    the shipped files on first start, as the desktop menu does\n"
    "  --precise         show the precise measurement in the labels and calibrate with it,\n"
    "                    from now on\n"
    "  --no-precise      the edge count again (the default)\n"
    "\n"
    "--console: measure live on a sound device, one line per measured block\n"
    "  --device NAME     as for the window\n"
    "  --desktop         as for the window\n"
    "  --rate HZ         48000, 96000 or 192000 (default: the rate stored in hz.dat)\n"
    "  --blocks N        stop after N blocks (default: run until Ctrl-C)\n"
    "  --precise         append the precise fields to every line\n"
    "  --gate G          with --precise: combine 1 block (block, the default), 1 s (1) or\n"
    "                    10 s (10) of blocks into each precise reading\n"
    "  --header          print the columns' names as the first line of standard output\n"
    "                    (without it they go to standard error as measuring starts)\n"
    "  --csv FILE        also log every measured block to FILE as CSV (UTF-8), with the\n"
    "                    window's texts and the precise numbers; after 1000000 rows the log\n"
    "                    goes on in FILE-2, FILE-3, ... (the number before the extension)\n"
    "\n"
    "--measure FILE: measure a stereo recording at its own rate, one line per 12000-frame\n"
    "                    block\n"
    "  --sensitivity N   0..100: the higher, the stronger a signal must be (default 0)\n"
    "  --correction X    the calibration coefficient on every period (default 1)\n"
    "  --divider N       4..16: account for an external 2^N divider (default none)\n"
    "  --precise         as for --console\n"
    "  --gate G          as for --console\n"
    "\n"
    "--list-devices: list the sound cards that can record, by the names that --device\n"
    "                    accepts\n"
    "-h, --help: show this text\n"
    "--version: show the version\n"
    "\n"
    "Each line holds the window's texts separated by tabs, in Russian units: the left\n"
    "period, the left frequency, the right period and the right frequency. With --precise\n"
    "seven fields follow: the left channel's precise frequency in Hz, to the digits its\n"
    "uncertainty allows, that uncertainty in ppm, the sound card's clock error in ppm from\n"
    "the calibration coefficient, the right channel's precise frequency and uncertainty, and\n"
    "the right's phase and delay against the left while both carry one frequency; the\n"
    "frequencies stay empty until the first gate has ended.\n"
    "The console names its columns on standard error as it starts (\"hertzo: columns:\n"
    "period L, ...\"), or with --header on the first line of standard output, separated by\n"
    "tabs. Numbers in options are decimal.\n";

// Made on first use, after the data files' names it copies.
const meters::ProgramTable& Program() {
  static const meters::ProgramTable table = {
      .program = "hertzo",
      .version = HERTZO_VERSION,
      .usage = kUsage,
      .title = "the two-channel frequency meter",
      .help = kHelp,
      // The options that take a value, of every command, and the commands.
      .valued = {"--device", "--rate", "--blocks", "--gate", "--csv", "--measure", "--sensitivity",
                 "--correction", "--divider"},
      .commands = {{"--measure", RunMeasureCommand},
                   {"--console", RunConsoleCommand},
                   {"--list-devices", {}}},
      .need_playback = false,
      .settings_files = kDataFiles,
  };
  return table;
}

}  // namespace

int RunHertzo(std::span<const std::string> args, std::ostream& out, std::ostream& err,
              const meters::WindowRunner& windows, const meters::StartErrorBox& start_error) {
  return meters::RunProgram(args, out, err, Program(), windows, start_error);
}

}  // namespace hertzo
