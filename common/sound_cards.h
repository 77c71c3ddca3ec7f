// The sound cards that the programs can use, as the names that --device accepts: those that
// record in stereo (and, for the R,C,L meter, also play), the system's default first.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace meters {

// Names of the usable cards, the default first.
std::vector<std::string> UsableSoundCards(bool need_playback);

// The usable cards' names as UsableSoundCards gives them, and whether the first of them is the
// system's default recording card: it is not there when it cannot do the job (for the R,C,L
// meter, when it does not also play), and a list then starts with another card.
struct SoundCardList {
  std::vector<std::string> names;
  bool default_first = false;
};
SoundCardList UsableSoundCardList(bool need_playback);

// Prints one name a line; throws AppError when there is none.
void PrintSoundCards(std::ostream& out, bool need_playback);

}  // namespace meters
