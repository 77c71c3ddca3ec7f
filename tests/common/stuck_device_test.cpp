// Device threads that hang inside their back end for good, as in a sound server that froze:
// opening, resetting and closing give up within their limits, the thread is left behind and
// told once, the device refuses to open while it is stuck, nothing of the owner's is touched
// once it has been given up (the sanitizer builds check the memory), and the thread ends on its
// own when its call returns. (A pipe cannot stall a recording: a `file:` device that is not a
// regular file is refused before it is opened.)
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/audio/device_waits.h"
#include "common/audio/threaded_devices.h"

namespace meters {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Holds whoever passes it until released; shared, so that it outlives a device left behind.
class Gate {
 public:
  void Pass() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    cv_.wait(lock, [&] { return open_; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  int waiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int waiting_ = 0;
  bool open_ = false;
};

// Waits until every thread left behind has ended, as each must once its call returns.
bool AllEnded() {
  for (int i = 0; i < 300 && StuckDeviceThreads() > 0; ++i) std::this_thread::sleep_for(10ms);
  return StuckDeviceThreads() == 0;
}

// A source that hangs in one of its calls, deaf to Interrupt, until the gate opens; then it
// delivers whole chunks of frames.
class HangingSource : public FrameSource {
 public:
  enum class Where { kOpen, kRead, kClose };
  HangingSource(Where where, std::shared_ptr<Gate> gate) : where_(where), gate_(std::move(gate)) {}
  bool Open(std::int32_t) override {
    if (where_ == Where::kOpen) gate_->Pass();
    return true;
  }
  std::size_t Read(StereoFrame* out, std::size_t frames) override {
    if (where_ == Where::kRead) gate_->Pass();
    std::this_thread::sleep_for(1ms);
    std::fill(out, out + frames, StereoFrame{3, 3});
    return frames;
  }
  void Close() override {
    if (where_ == Where::kClose) gate_->Pass();
  }

 private:
  Where where_;
  std::shared_ptr<Gate> gate_;
};

TEST(StuckDevice, ARecordingThreadThatHangsIsLeftBehindToldOnceAndEndsOnItsOwn) {
  using Where = HangingSource::Where;
  struct Case {
    const char* name;
    Where where;
    bool cut;  // the operator has asked the program to end
  };
  for (const Case& c :
       {Case{"open", Where::kOpen, false}, Case{"read", Where::kRead, false},
        Case{"close", Where::kClose, false}, Case{"read, cut", Where::kRead, true}}) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(StuckDeviceThreads(), 0);
    TakeLeftBehindReports();
    auto gate = std::make_shared<Gate>();
    auto device = std::make_unique<ThreadedInputDevice>(
        std::make_unique<HangingSource>(c.where, gate), "card");
    std::atomic<int> done{0};
    auto buffers = std::make_unique<std::vector<StereoFrame>>(2 * 4096);
    WaveHeader h[2] = {{buffers->data(), 4096}, {buffers->data() + 4096, 4096}};

    auto start = Clock::now();
    const bool opened = device->Open(48000, [&](WaveHeader*) { ++done; }, {});
    if (c.where == Where::kOpen) {
      EXPECT_FALSE(opened);
      EXPECT_GE(Clock::now() - start, kDeviceOpenLimit - 100ms);
      EXPECT_LT(Clock::now() - start, kDeviceOpenLimit + 1s);
      ASSERT_TRUE(device->Error());
      EXPECT_STREQ(device->Error()->what(), "recording device 'card' does not answer");
      EXPECT_TRUE(TakeLeftBehindReports().empty());  // the failed open tells it
    } else {
      ASSERT_TRUE(opened);
      ASSERT_TRUE(device->AddBuffer(&h[0]));
      ASSERT_TRUE(device->AddBuffer(&h[1]));
      device->Start();
      if (c.where == Where::kRead) {
        for (int i = 0; i < 500 && gate->waiting() == 0; ++i) std::this_thread::sleep_for(2ms);
        ASSERT_EQ(gate->waiting(), 1);
      } else {
        for (int i = 0; i < 500 && done < 2; ++i) std::this_thread::sleep_for(2ms);
        ASSERT_EQ(done, 2);
      }
      if (c.cut) CutDeviceWaitsShort();
      start = Clock::now();
      device->Reset();
      device->Close();
      const auto took = Clock::now() - start;
      ResumeDeviceWaits();
      EXPECT_GE(took, c.cut ? kDeviceShortLimit - 100ms : kDeviceStopLimit - 100ms);
      EXPECT_LT(took, (c.cut ? kDeviceShortLimit : kDeviceStopLimit) + 1s);
      const std::vector<AppError> reports = TakeLeftBehindReports();
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_STREQ(reports[0].what(), "recording device 'card' does not answer");
      EXPECT_EQ(reports[0].window_text(), "Звуковая карта «card» не отвечает");
    }
    EXPECT_EQ(StuckDeviceThreads(), 1);

    // While its thread is stuck the device does not open again, and says so at once.
    start = Clock::now();
    EXPECT_FALSE(device->Open(48000, [&](WaveHeader*) { ++done; }, {}));
    EXPECT_LT(Clock::now() - start, 100ms);
    ASSERT_TRUE(device->Error());
    EXPECT_STREQ(device->Error()->what(), "recording device 'card' does not answer");

    // The owner's buffers go; the thread, once free, touches none of them and ends.
    const int seen = done;
    buffers.reset();
    gate->Release();
    ASSERT_TRUE(AllEnded());
    EXPECT_EQ(done, seen);
    EXPECT_TRUE(TakeLeftBehindReports().empty());

    // Then it opens again.
    std::vector<StereoFrame> again(4096);
    WaveHeader header{again.data(), 4096};
    ASSERT_TRUE(device->Open(48000, [&](WaveHeader*) { ++done; }, {}));
    ASSERT_TRUE(device->AddBuffer(&header));
    device->Start();
    for (int i = 0; i < 500 && done == seen; ++i) std::this_thread::sleep_for(2ms);
    EXPECT_EQ(done, seen + 1);
    device.reset();
    EXPECT_EQ(StuckDeviceThreads(), 0);
  }
}

// A sink whose play hangs, deaf to its abort, until the gate opens, and then reads every frame
// it was given.
class HangingSink : public FrameSink {
 public:
  explicit HangingSink(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  bool Exists() override { return true; }
  bool Open(std::int32_t) override { return true; }
  void Play(const StereoFrame* frames, std::size_t count, const std::function<bool()>&) override {
    gate_->Pass();
    long sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += frames[i].left;
    heard += sum;
  }
  void Close() override {}
  std::atomic<long> heard{0};

 private:
  std::shared_ptr<Gate> gate_;
};

TEST(StuckDevice, APlaybackThreadThatHangsIsLeftBehindAndNeverReadsTheOwnersBuffers) {
  ASSERT_EQ(StuckDeviceThreads(), 0);
  TakeLeftBehindReports();
  auto gate = std::make_shared<Gate>();
  auto device = std::make_unique<ThreadedOutputDevice>(std::make_unique<HangingSink>(gate), "card");
  ASSERT_TRUE(device->Open(48000));
  using Result = OutputDevice::WaitResult;
  EXPECT_EQ(device->Wait(0ms), Result::kDone);  // the open
  auto buffer = std::make_unique<std::vector<StereoFrame>>(1024, StereoFrame{1, 1});
  device->Write(buffer->data(), 1024);
  for (int i = 0; i < 500 && gate->waiting() == 0; ++i) std::this_thread::sleep_for(2ms);
  ASSERT_EQ(gate->waiting(), 1);

  auto start = Clock::now();
  device->Reset();
  EXPECT_GE(Clock::now() - start, kDeviceStopLimit - 100ms);
  EXPECT_LT(Clock::now() - start, kDeviceStopLimit + 1s);
  // It plays nothing more, and every wait answers at once.
  EXPECT_EQ(device->Wait(1s), Result::kFailed);
  ASSERT_TRUE(device->Error());
  EXPECT_STREQ(device->Error()->what(), "playback device 'card' does not answer");
  start = Clock::now();
  device->Close();  // not waited for a second time
  EXPECT_LT(Clock::now() - start, 100ms);
  const std::vector<AppError> reports = TakeLeftBehindReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_STREQ(reports[0].what(), "playback device 'card' does not answer");
  EXPECT_EQ(StuckDeviceThreads(), 1);
  EXPECT_FALSE(device->Open(48000));

  // The owner's buffer and the device go; the thread plays its own copy and ends.
  buffer.reset();
  device.reset();
  gate->Release();
  EXPECT_TRUE(AllEnded());
}

}  // namespace
}  // namespace meters
