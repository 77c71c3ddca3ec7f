// The sound card a window starts on: the one chosen last time while it is there, otherwise the
// system's default with a line saying so; a recording or a simulated device is never kept for
// the next start. The names the choice keeps at hand.
#include "common/device_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace meters {
namespace {

struct StartCase {
  const char* remembered;
  std::vector<std::string> cards;
  const char* started;  // the name the devices were made for
  bool notice;
};

class StartDeviceTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartDeviceTest, StartsOnTheRememberedCardWhileItIsThere) {
  const StartCase& c = GetParam();
  std::vector<std::string> made;
  const StartDevice start = ChooseStartDevice(
      c.remembered, [&] { return c.cards; },
      [&](const std::string& name) {
        made.push_back(name);
        return MakeAudioDevices(name);
      });
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(made.back(), c.started);
  EXPECT_EQ(start.name, c.started);
  EXPECT_TRUE(start.devices.input && start.devices.output);
  EXPECT_EQ(start.notice.has_value(), c.notice);
  if (c.notice) {
    EXPECT_NE(start.notice->find(c.remembered), std::string::npos) << *start.notice;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartDeviceTest,
    ::testing::Values(StartCase{"", {"default", "USB Audio"}, "", false},
                      StartCase{"default", {"default"}, "", false},
                      StartCase{"USB Audio", {"default", "USB Audio"}, "USB Audio", false},
                      // The card was unplugged since: the default, and a line.
                      StartCase{"USB Audio", {"default"}, "", true},
                      // A simulated device or a recording is never started on, also when an
                      // older run kept one: the start from the menu measures on the card.
                      StartCase{"sim:r=1k", {"default"}, "", false},
                      StartCase{"file:take.wav", {"default"}, "", false}));

TEST(KeptForNextStart, CardsButNoSimulatedDevicesNorRecordings) {
  struct Case {
    const char* name;
    bool simulated;
    bool kept;
  };
  for (const Case& c :
       {Case{"", false, true}, Case{"USB Audio", false, true},
        // A card's name may hold "sim" anywhere but at its start.
        Case{"Sim Card: USB (hw:1,0)", false, true}, Case{"sim:r=4.7k", true, false},
        Case{"sim:", true, false}, Case{"file:take.wav", false, false},
        Case{"file:/home/user/sim:x.wav", false, false}}) {
    EXPECT_EQ(IsSimulatedDevice(c.name), c.simulated) << c.name;
    EXPECT_EQ(KeptForNextStart(c.name), c.kept) << c.name;
  }
}

// The newest name leads, a name chosen again moves up instead of coming twice, the default is
// not kept, and the oldest go beyond the length.
TEST(WithRecentDevice, KeepsTheLastNamesNewestFirstWithoutRepeats) {
  std::vector<std::string> history;
  for (const char* name : {"sim:r=4.7k,c=1e-18", "sim:r=0", "", "USB Audio", "sim:r=0"}) {
    history = WithRecentDevice(history, name);
  }
  EXPECT_EQ(history, (std::vector<std::string>{"sim:r=0", "USB Audio", "sim:r=4.7k,c=1e-18"}));
  for (int i = 0; i < 10; ++i) history = WithRecentDevice(history, "sim:r=" + std::to_string(i));
  ASSERT_EQ(history.size(), kDeviceHistoryLength);
  EXPECT_EQ(history.front(), "sim:r=9");
  EXPECT_EQ(history.back(), "sim:r=2");
  // A list read back from the settings may hold repeats or blanks of its own making: the next
  // choice leaves neither.
  history = WithRecentDevice({"a", "", "b", "a"}, "b");
  EXPECT_EQ(history, (std::vector<std::string>{"b", "a"}));
}

}  // namespace
}  // namespace meters
