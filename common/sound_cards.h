// The sound cards that the programs can use, as the names that --device accepts: those that
// record in stereo (and, for the R,C,L meter, also play), the system's default first.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace meters {

// Names of the usable cards, the default first.
std::vector<std::string> UsableSoundCards(bool need_playback);

// Prints one name a line; throws AppError when there is none.
void PrintSoundCards(std::ostream& out, bool need_playback);

}  // namespace meters
