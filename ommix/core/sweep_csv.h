// A sweep's points read back from its CSV log (the records SweepLogRow writes, as ommix --sweep
// --csv and the sweep window save them), so that an earlier sweep can stand beside this one;
// and the loudspeaker's parameters as records of their own, one a parameter: name, value,
// sigma, unit.
#pragma once

#include <string>
#include <vector>

#include "ommix/core/speaker_model.h"
#include "ommix/core/speaker_vas.h"
#include "ommix/core/sweep.h"

namespace ommix {

// The points of the log's text (a leading byte-order mark allowed): the point's own sigma is
// sigma_ohm less the relative scale's part; a log without the scale's column keeps it all in
// the sigma, with a scale of 0. Throws
// AppError naming the line for a text that is not such a log. The points come ascending in
// frequency, as the sweep holds them, whatever the order of the log.
std::vector<SweepPoint> ParseSweepCsv(const std::string& text);
// The file at `path` read and parsed; AppError names the file.
std::vector<SweepPoint> ReadSweepCsv(const std::string& path);

// The header "name,value,sigma,unit" and a record for each parameter of the model (none when
// it is not located) and of Vas (when located), in base units.
std::vector<std::string> SpeakerCsvHeader();
std::vector<std::vector<std::string>> SpeakerCsvRows(const SpeakerModel& model,
                                                     const SpeakerVas* vas);

// Where the loudspeaker's parameters go beside the points' log: NAME-speaker.csv for NAME.csv.
std::string SpeakerCsvPath(const std::string& points_path);
// Writes them there (nothing when the model is not located); AppError when it cannot.
void WriteSpeakerCsv(const std::string& path, const SpeakerModel& model, const SpeakerVas* vas);

}  // namespace ommix
