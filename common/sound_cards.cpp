#include "common/sound_cards.h"

#include <algorithm>

#include "common/audio/portaudio_backend.h"
#include "common/error.h"

namespace meters {

SoundCardList UsableSoundCardList(bool need_playback) {
  std::vector<SoundCard> cards = ListSoundCards();
  std::stable_partition(cards.begin(), cards.end(),
                        [](const SoundCard& card) { return card.default_input; });
  SoundCardList list;
  for (const SoundCard& card : cards) {
    if (!card.records || (need_playback && !card.plays)) continue;
    if (list.names.empty()) list.default_first = card.default_input;
    list.names.push_back(card.name);
  }
  return list;
}

std::vector<std::string> UsableSoundCards(bool need_playback) {
  return UsableSoundCardList(need_playback).names;
}

void PrintSoundCards(std::ostream& out, bool need_playback) {
  const std::vector<std::string> names = UsableSoundCards(need_playback);
  if (names.empty()) throw AppError("no sound card that can record was found");
  for (const std::string& name : names) out << EscapeForTerminal(name) << '\n';
}

}  // namespace meters
