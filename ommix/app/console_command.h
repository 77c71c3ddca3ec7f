// "ommix --console": the whole meter live without a window. Start-up runs from the working
// directory like the window's, the generator and capture run on the chosen device, the mode
// is switched through the operator's own operation, and every analysed block is printed as a
// line of the label texts. One line on standard error names the device, rate and mode used,
// and one the columns' names (with --header, the first line of standard output instead).
// Shut-down follows the window's order; no settings file is written. With --desktop it runs
// in the per-user folder, as the window started from the menu does. --precise appends the
// precise reading to each line; --calibrate open|short|load runs a calibration of the precise
// measurement instead of measuring and writes only its calibration file. --csv FILE logs every
// analysed block as a CSV record; a log that cannot be created stops the start, one that fails
// later is told once and the measuring goes on without it. A log over one of the files the
// run reads (the data files, the recording of file:PATH) is bad usage.
#pragma once

#include <iosfwd>
#include <optional>
#include <span>
#include <string>

#include "common/cli_args.h"
#include "common/console.h"
#include "ommix/core/controls.h"

namespace ommix {

inline constexpr const char kConsoleUsage[] =
    "ommix --console [--device NAME] [--mode rxlow|rxhigh|cxlow|cxhigh|lx] [--blocks N]"
    " [--desktop] [--precise] [--header]"
    " [--calibrate open|short|load [--load-ohms R] [--load-tolerance PCT]] "
    "[--csv FILE]";

// args are the arguments after the program name, "--console" included. Returns the exit
// status: 0, 1 when start-up failed (the log not created included), the output or the log
// cannot be written or a calibration failed or did not finish within --blocks, 2 for bad
// usage.
int RunConsoleCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// The mode of a --mode option (rxlow, rxhigh, cxlow, cxhigh or lx) as the radio button that
// chooses it; none without the option. Any other name is bad usage (UsageError).
std::optional<Radio> ModeOption(const meters::CliArgs& cli);

class OmmixProgram;
// The R,C,L meter on a console run: the device check that fails told as a line, in English
// where the window shows its box.
void TellDeviceChecks(OmmixProgram& program, meters::ConsoleSession& session);
// The console's start once start-up has run: the mode of --mode chosen as the operator would,
// and a calibration file that could not be read or was refused told.
void StartOnConsole(OmmixProgram& program, meters::ConsoleSession& session,
                    std::optional<Radio> radio);

}  // namespace ommix
