// The capture component on a scripted device: the pair re-queue cycle request by request,
// resets, stops, reopens, failing devices and a consumer that throws.
#include "common/capture_device.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/audio/scripted_input.h"

namespace meters {
namespace {

class CaptureTest : public ::testing::Test {
 protected:
  CaptureTest()
      : capture(device, loop, [this](const CaptureBlock& b) {
          if (throw_next) {
            throw_next = false;
            throw AppError("Floating point division by zero");
          }
          seen.push_back(b);
        }) {}

  int Index(const WaveHeader* h) const {
    for (int i = 0; i < 4; ++i) {
      if (h == headers[i]) return i;
    }
    return -1;
  }
  std::vector<int> QueueIndices() {
    std::vector<int> out;
    for (const WaveHeader* h : device.queue()) out.push_back(Index(h));
    return out;
  }
  // Records one buffer with a marker in its first frame and handles the notification.
  void RecordOne(std::int16_t marker) {
    ASSERT_TRUE(device.Record({StereoFrame{marker, marker}}));
    loop.RunPending();
  }

  ScriptedInputDevice device;
  EventLoop loop{[this](const AppError& e) { errors.push_back(e.what()); }};
  CaptureDevice capture;
  std::vector<CaptureBlock> seen;
  std::vector<std::string> errors;
  bool throw_next = false;
  const WaveHeader* headers[4] = {};
};

TEST_F(CaptureTest, ReproducesTheCycleTableRequestByRequest) {
  capture.OpenCapture(48000, 4096);
  EXPECT_EQ(device.rate(), 48000);
  ASSERT_EQ(device.requests().size(), 2u);
  headers[0] = device.requests()[0].header;
  headers[1] = device.requests()[1].header;

  struct Row {
    int delivered;
    int toggle_on_entry;
    std::vector<std::pair<int, bool>> requests;
    std::vector<int> queue_after;
    int toggle_after;
  };
  const std::vector<Row> table = {
      {0, 0, {{2, true}, {3, true}}, {1, 2, 3}, 1},
      {1, 1, {{0, true}, {1, true}}, {2, 3, 0, 1}, 0},
      {2, 0, {{2, true}, {3, false}}, {3, 0, 1, 2}, 1},
      {3, 1, {{0, false}, {1, false}}, {0, 1, 2}, 0},
      {0, 0, {{2, false}, {3, true}}, {1, 2, 3}, 1},
      {1, 1, {{0, true}, {1, true}}, {2, 3, 0, 1}, 0},
      {2, 0, {{2, true}, {3, false}}, {3, 0, 1, 2}, 1},  // from here messages 3 to 6 repeat
      {3, 1, {{0, false}, {1, false}}, {0, 1, 2}, 0},
      {0, 0, {{2, false}, {3, true}}, {1, 2, 3}, 1},
  };
  for (std::size_t m = 0; m < table.size(); ++m) {
    const Row& row = table[m];
    SCOPED_TRACE("message " + std::to_string(m + 1));
    EXPECT_EQ(capture.PairToggle(), row.toggle_on_entry);
    const std::size_t before = device.requests().size();
    RecordOne(static_cast<std::int16_t>(100 + m));
    if (m == 0) {
      headers[2] = device.requests()[before].header;
      headers[3] = device.requests()[before + 1].header;
    }
    ASSERT_EQ(device.requests().size(), before + 2);
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(Index(device.requests()[before + k].header), row.requests[k].first);
      EXPECT_EQ(device.requests()[before + k].accepted, row.requests[k].second);
    }
    EXPECT_EQ(QueueIndices(), row.queue_after);
    EXPECT_EQ(capture.PairToggle(), row.toggle_after);
    ASSERT_EQ(seen.size(), m + 1);
    EXPECT_TRUE(seen.back().recorded);
    EXPECT_EQ(seen.back().pair_toggle, row.toggle_on_entry);
    EXPECT_EQ(seen.back().block.size(), 4096u);
    EXPECT_EQ(seen.back().block[0].left, 100 + static_cast<int>(m));
    EXPECT_EQ(seen.back().buffer, row.delivered);
    EXPECT_EQ(capture.CurrentBlock().data(), seen.back().block.data());
  }
}

// A window thread that falls behind: after each notification it handles, the device fills
// every buffer queued, among them buffers that the pair policy queued again before their own
// notifications were handled. Every block still reads as it was recorded, never as a later fill
// of the same buffer.
TEST_F(CaptureTest, ALaggingConsumerReadsEveryBlockAsItWasRecorded) {
  std::vector<int> recorded;  // the marker of each fill, in recording order
  std::vector<int> measured;  // the marker each block showed when the consumer had it
  CaptureDevice lagging(device, loop, [&](const CaptureBlock& b) {
    measured.push_back(b.block.empty() ? -1 : b.block[0].left);
  });
  lagging.OpenCapture(48000, 4096);
  for (int step = 0; step < 24; ++step) {
    while (device.Record({StereoFrame{static_cast<std::int16_t>(recorded.size() + 1), 0}})) {
      recorded.push_back(static_cast<int>(recorded.size() + 1));
    }
    const std::size_t before = measured.size();
    ASSERT_TRUE(loop.RunUntil([&] { return measured.size() > before; },
                              EventLoop::Clock::now() + std::chrono::seconds(5)));
  }
  ASSERT_LE(measured.size(), recorded.size());
  recorded.resize(measured.size());
  EXPECT_EQ(measured, recorded);
}

TEST_F(CaptureTest, AThrowingConsumerKeepsPairToggleAndEveryBufferStillComes) {
  capture.OpenCapture(48000, 4096);
  RecordOne(1);
  throw_next = true;
  RecordOne(2);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(capture.PairToggle(), 1);  // not advanced by the failed message
  for (int i = 0; i < 12; ++i) {
    RecordOne(static_cast<std::int16_t>(10 + i));
    EXPECT_GE(device.queue().size(), 2u);
    EXPECT_LE(capture.PairToggle(), 1);
  }
  EXPECT_EQ(seen.size(), 13u);
}

TEST_F(CaptureTest, StopReturnsQueuedBuffersButNoneReachesTheConsumer) {
  capture.OpenCapture(48000, 4096);
  RecordOne(1);
  ASSERT_EQ(device.queue().size(), 3u);
  capture.StopCapture();
  EXPECT_FALSE(device.is_open());
  EXPECT_FALSE(capture.is_open());
  EXPECT_TRUE(capture.CurrentBlock().empty());
  loop.RunPending();  // the three notifications of the reset
  EXPECT_EQ(seen.size(), 1u);
  capture.StopCapture();  // twice: nothing more happens
  EXPECT_FALSE(capture.is_open());
}

TEST_F(CaptureTest, NotificationsLeftByAResetBeforeAReopenAreNotMeasured) {
  capture.OpenCapture(48000, 12000);
  RecordOne(1);
  RecordOne(2);  // queue 2, 3, 0, 1; PairToggle 0
  ASSERT_EQ(device.queue().size(), 4u);
  capture.StopCapture();
  capture.OpenCapture(96000, 12000);  // its reset left four notifications behind
  EXPECT_EQ(device.rate(), 96000);
  const std::size_t before = seen.size();
  loop.RunPending();
  ASSERT_EQ(seen.size(), before + 4);
  for (std::size_t i = before; i < seen.size(); ++i) {
    EXPECT_FALSE(seen[i].recorded);
    EXPECT_TRUE(seen[i].block.empty());
  }
  EXPECT_EQ(seen[before].pair_toggle, 0);
  EXPECT_EQ(seen[before + 1].pair_toggle, 1);
  EXPECT_EQ(device.queue().size(), 4u);  // the first re-queued 2 and 3 on the new device
  for (int i = 0; i < 8; ++i) RecordOne(static_cast<std::int16_t>(i));
  for (std::size_t i = before + 4; i < seen.size(); ++i) EXPECT_TRUE(seen[i].recorded);
}

TEST_F(CaptureTest, ADeviceThatDoesNotOpenDeliversNothing) {
  device.open_ok = false;
  capture.OpenCapture(48000, 4096);
  EXPECT_FALSE(device.Record({}));
  loop.RunPending();
  EXPECT_TRUE(seen.empty());
  for (const auto& request : device.requests()) EXPECT_FALSE(request.accepted);
  capture.StopCapture();
}

TEST_F(CaptureTest, ANotificationOutlivingTheComponentIsDropped) {
  EventLoop other;
  ScriptedInputDevice other_device;
  {
    CaptureDevice short_lived(other_device, other, [](const CaptureBlock&) { FAIL(); });
    short_lived.OpenCapture(48000, 16);
    ASSERT_TRUE(other_device.Record({}));
  }
  other.RunPending();  // must not touch the destroyed component
}

}  // namespace
}  // namespace meters
