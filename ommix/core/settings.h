// The R,C,L meter's settings files: "ommix.dat" (seven settings, one a line) and
// "ommix_r.dat" (the exact-values list, one entry a line). Values read are taken as they
// stand; the parsers' values for malformed text are used without a message.
#pragma once

#include <string>
#include <vector>

#include "common/short_text.h"
#include "ommix/core/controls.h"

namespace ommix {

// Reads "ommix.dat" into the state and the controls that show it (Edit6, TrackBar1, whose
// change runs the volume rule). Throws meters::AppError when the file cannot be read.
void ReadSettings(Meter& meter, const std::string& path);
// The seven lines as they are written.
std::vector<meters::ShortText> SettingsLines(const MeterState& state);

// Appends every line of "ommix_r.dat" to the exact-values list; lines read before an error
// stay. Throws meters::AppError when the file cannot be read.
void ReadExactValues(Meter& meter, const std::string& path);
// Entries 0, 1 and 2 as they are written: a missing entry is an empty line.
std::vector<meters::ShortText> ExactValueLines(const Meter& meter);

}  // namespace ommix
