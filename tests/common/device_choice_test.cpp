// The sound card a window starts on: the one chosen last time while it is there, otherwise the
// system's default with a line saying so; a recording is never kept for the next start.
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
                      StartCase{"sim:r=1k", {}, "sim:r=1k", false},
                      // A simulated device whose keys no longer make one.
                      StartCase{"sim:r=-1", {"default"}, "", true},
                      // A recording is never started on, also when an older run kept one.
                      StartCase{"file:take.wav", {"default"}, "", false}));

TEST(KeptForNextStart, CardsAndSimulatedDevicesButNoRecordings) {
  EXPECT_TRUE(KeptForNextStart(""));
  EXPECT_TRUE(KeptForNextStart("USB Audio"));
  EXPECT_TRUE(KeptForNextStart("sim:r=4.7k"));
  EXPECT_FALSE(KeptForNextStart("file:take.wav"));
  EXPECT_FALSE(KeptForNextStart("file:/home/user/file:x.wav"));
}

}  // namespace
}  // namespace meters
