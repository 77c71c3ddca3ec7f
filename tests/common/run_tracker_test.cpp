// The run key followed block by block: a reading whose key differs ends the run under way and
// tells its key; another card begins a run at its first block, and its first reading then goes
// on in that run when nothing else changed.
#include "common/run_tracker.h"

#include <gtest/gtest.h>

#include <string>

namespace meters {
namespace {

struct Key {
  std::string card;
  int rate = 0;
  bool operator==(const Key&) const = default;
};

TEST(RunTracker, AChangedKeyEndsTheRunAndTellsWhatItRestedOn) {
  RunTracker<Key> runs;
  EXPECT_FALSE(runs.NewCard("A"));  // no run under way yet
  EXPECT_FALSE(runs.Reading({"A", 48000}));
  EXPECT_FALSE(runs.Reading({"A", 48000}));
  const std::optional<Key> ended = runs.Reading({"A", 96000});
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->rate, 48000);
  EXPECT_EQ(runs.key()->rate, 96000);
}

TEST(RunTracker, AnotherCardBeginsARunAtItsFirstBlock) {
  RunTracker<Key> runs;
  runs.Reading({"A", 48000});
  EXPECT_FALSE(runs.NewCard("A"));
  EXPECT_TRUE(runs.NewCard("B"));
  EXPECT_FALSE(runs.NewCard("B"));  // once
  EXPECT_EQ(runs.key()->card, "B");
  // Its first reading at the same rate goes on in the run the card began.
  EXPECT_FALSE(runs.Reading({"B", 48000}));
  EXPECT_TRUE(runs.Reading({"B", 44100}));
}

}  // namespace
}  // namespace meters
