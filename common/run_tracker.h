// The key of what a run of readings rests on besides the signal (the card, the mode, the rate,
// the calibration...), followed block by block, so that a trend begins a new run whenever it
// changes and its statistics never mix readings of different measurements. Another card begins
// a run at its first block, whatever that block gives: the last card's run must not stand for
// one that reads nothing yet (or never does). `Key` has a `card` member and compares with ==.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace meters {

template <class Key>
class RunTracker {
 public:
  // At every block, with the name of the card that recorded it: true when a run is under way on
  // another card, which then begins a new one (the key names the new card from here on).
  bool NewCard(const std::string& card) {
    if (!key_ || key_->card == card) return false;
    key_->card = card;
    return true;
  }
  // At every reading, with its key: the key of the run it ends when it begins a new one; none
  // when it goes on in the run under way, or is the first.
  std::optional<Key> Reading(Key key) {
    std::optional<Key> ended;
    if (key_ && *key_ != key) ended = std::move(*key_);
    key_ = std::move(key);
    return ended;
  }
  // The key of the run under way; none before the first reading.
  const std::optional<Key>& key() const { return key_; }

 private:
  std::optional<Key> key_;
};

}  // namespace meters
