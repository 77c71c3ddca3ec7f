// "ommix --sweep": the R,C,L meter as an impedance analyzer on the console. Start-up runs from
// the working directory like --console's, the mode is switched as the operator would, and a
// stepped (or, with --fast, a multitone) sweep measures the component's impedance across
// frequency through the mode's reference, on the live device. It prints one line per point as
// soon as the sweep has its final value (a point measured again at the end comes after the
// others), flushed, and --csv FILE writes it as a CSV record at once, never over a file the
// run reads: a run cut short keeps every point it measured. A stopped sweep then lists the
// points it did not measure; a finished one prints the resonances it finds and, for an
// impedance peak, a loudspeaker's parameters, by the three-point method and by a model of the
// whole curve. With --first, the points of an earlier sweep of the same loudspeaker without the
// mass on its cone or the box around it, and the mass or the box's volume and the cone's size,
// it prints Vas and what follows from it. With --csv NAME.csv the model's parameters (and Vas)
// go to NAME-speaker.csv, a record each: name, value, sigma, unit. A calibration of another card,
// rate or span is told at the start and on each point it touches.
#pragma once

#include <iosfwd>
#include <span>
#include <string>

namespace ommix {

inline constexpr const char kSweepUsage[] =
    "ommix --sweep [--from HZ] [--to HZ] [--points N] [--mode rxlow|rxhigh|cxlow|cxhigh|lx]"
    " [--fast] [--averages N] [--csv FILE] [--device NAME] [--desktop]"
    " [--first FILE.csv (--added-mass MASS | --box-volume VOLUME)"
    " (--cone-diameter LENGTH | --cone-area AREA) [--mass-tolerance PCT] [--area-tolerance PCT]"
    " [--volume-tolerance PCT]]";

// args are the arguments after the program name, "--sweep" included. Returns the exit status:
// 0 (the sweep ended, or Ctrl-C, SIGTERM or SIGHUP stopped it), 1 when start-up failed, the device
// failed, or the output or the log could not be written, 2 for bad usage.
int RunSweepCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace ommix
