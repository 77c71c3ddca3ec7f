// The R,C,L meter with recordings that refuse or end and devices that fail: the console ends
// at once with one clear line and the right status, and never spins; the program reports a
// loss once and measures again after the generator's restart. (A missing sound card is tried
// with the sound server tests, which load the sound libraries.)
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "common/audio/scripted_input.h"
#include "common/audio/threaded_devices.h"
#include "common/console.h"
#include "ommix/app/console_command.h"
#include "ommix/core/program.h"
#include "tests/support/command.h"
#include "tests/support/cpu_time.h"
#include "tests/support/fake_output.h"
#include "tests/support/files.h"
#include "tests/support/wav_writer.h"

namespace ommix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"ommix.dat", "ommix_r.dat", "rang"}) {
      fs::copy_file(fs::path(METERS_DATA_DIR) / name, dir_.path() / name);
    }
  }
  static std::vector<std::string> LinesOf(const std::string& text) {
    return meters::testing::Split(text, '\n');
  }
  meters::testing::WorkDir dir_{"ommix_devices"};
};

// A sine of 200 Hz on both channels, `frames` long, at `rate`, with `channels` channels.
void Tone(const std::string& path, int rate, int channels, long frames) {
  meters::testing::WriteRecording(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, channels, frames,
                                  [&](int, long i) { return 0.5 * std::sin(i * 0.026); });
}

TEST_F(DeviceTest, BadDevicesEndTheConsoleAtOnce) {
  Tone("mono.wav", 48000, 1, 20000);
  Tone("slow.wav", 44100, 2, 20000);
  Tone("short.wav", 48000, 2, 4000);
  meters::testing::WriteFile("junk.wav", "not a recording");
  struct Case {
    const char* device;
    int status;
    std::vector<std::string> in_err;  // each on the last line of standard error
  };
  const Case cases[] = {
      {"file:/nonexistent", 1, {"ommix: ", "/nonexistent"}},
      {"file:junk.wav", 1, {"ommix: ", "junk.wav"}},
      {"file:mono.wav", 1, {"ommix: mono.wav: is mono; a stereo recording is needed."}},
      {"file:slow.wav",
       1,
       {"ommix: slow.wav: recorded at 44100 Hz; it can be played only at 48000 Hz."}},
      {"file:short.wav",
       1,
       {"ommix: recording device 'file:short.wav' ended before its first whole block."}},
  };
  meters::testing::CommandRun command(RunConsoleCommand);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    const auto start = Clock::now();
    EXPECT_EQ(command.Run({"--console", "--device", c.device, "--blocks", "5"}), c.status);
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_EQ(command.out(), "");
    const auto lines = LinesOf(command.err());
    ASSERT_FALSE(lines.empty());
    for (const std::string& part : c.in_err) {
      EXPECT_NE(lines.back().find(part), std::string::npos) << command.err();
    }
  }
}

TEST_F(DeviceTest, ARecordingEndsTheConsoleAfterItsLastWholeBlock) {
  Tone("take.wav", 48000, 2, 3 * 4096 + 1000);
  meters::testing::CommandRun command(RunConsoleCommand);
  EXPECT_EQ(command.Run({"--console", "--device", "file:take.wav"}), 0) << command.err();
  EXPECT_EQ(LinesOf(command.out()).size(), 3u);
  EXPECT_EQ(command.err().substr(0, command.err().find('\n') + 1),
            "ommix: measuring on file:take.wav at 48000 Hz in mode rxlow\n");
  EXPECT_EQ(LinesOf(command.err()).size(), 2u) << command.err();  // and the columns' names
}

// Delivers silence at about real time, then fails for good.
class FailingSource : public meters::FrameSource {
 public:
  explicit FailingSource(Clock::duration after) : after_(after) {}
  bool Open(std::int32_t) override {
    fail_at_ = Clock::now() + after_;
    return true;
  }
  std::size_t Read(meters::StereoFrame* out, std::size_t frames) override {
    if (Clock::now() >= fail_at_) failed_ = true;
    if (failed_) return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(frames * 1000000 / 48000));
    std::fill(out, out + frames, meters::StereoFrame{1000, 1000});
    return frames;
  }
  void Close() override {}
  bool Ended() const override { return failed_; }
  std::optional<meters::AppError> Error() const override {
    if (!failed_) return std::nullopt;
    return meters::AppError("recording device 'card' stopped working: gone");
  }

 private:
  Clock::duration after_;
  Clock::time_point fail_at_;
  bool failed_ = false;
};

// Plays in real time, then fails for good.
class FailingSink : public meters::FrameSink {
 public:
  explicit FailingSink(Clock::duration after) : after_(after) {}
  bool Exists() override { return true; }
  bool Open(std::int32_t) override {
    fail_at_ = Clock::now() + after_;
    return true;
  }
  void Play(const meters::StereoFrame*, std::size_t count,
            const std::function<bool()>& abort) override {
    const auto end = Clock::now() + std::chrono::microseconds(count * 1000000 / 48000);
    while (!failed_ && !abort() && Clock::now() < end) {
      std::this_thread::sleep_for(20ms);
      if (Clock::now() >= fail_at_) failed_ = true;
    }
    ++plays;
  }
  void Close() override {}
  std::optional<meters::AppError> Error() const override {
    if (!failed_) return std::nullopt;
    return meters::AppError("playback device 'card' stopped working: gone");
  }
  std::atomic<int> plays{0};

 private:
  Clock::duration after_;
  Clock::time_point fail_at_;
  std::atomic<bool> failed_{false};
};

TEST_F(DeviceTest, ADeviceLostMidRunEndsTheConsoleWithOneLineAndTheProgramRests) {
  struct Case {
    const char* lost;
    Clock::duration input_after;
    Clock::duration output_after;
  };
  for (const Case& c : {Case{"recording", 600ms, 1h}, Case{"playback", 1h, 600ms}}) {
    SCOPED_TRACE(c.lost);
    std::ostringstream err;
    meters::ConsoleSession session("ommix", err);
    auto sink = std::make_unique<FailingSink>(c.output_after);
    FailingSink* played = sink.get();
    OmmixProgram program(
        meters::AudioDevices{std::make_unique<meters::ThreadedInputDevice>(
                                 std::make_unique<FailingSource>(c.input_after), "card"),
                             std::make_unique<meters::ThreadedOutputDevice>(std::move(sink))},
        session.loop(), session.MessageBox());
    int blocks = 0;
    const auto counted = program.blocks.Add([&] {
      ++blocks;
      session.BlockDone();
    });
    Clock::time_point lost_at;
    // Wired as the console command wires it.
    program.on_device_error = [&](const meters::AppError& e) {
      lost_at = Clock::now();
      session.DeviceFailed(e);
    };
    program.on_recording_end = [&] { session.RecordingEnded(); };
    ASSERT_TRUE(session.Guard([&] { program.FormCreate(); }));
    EXPECT_EQ(session.Run(0, program.capture()), 1);
    EXPECT_LT(Clock::now() - lost_at, 2s);
    EXPECT_GT(blocks, 0);
    const auto lines = LinesOf(err.str());
    ASSERT_EQ(lines.size(), 1u) << err.str();
    EXPECT_EQ(lines[0], std::string("ommix: ") + c.lost + " device 'card' stopped working: gone.");
    EXPECT_TRUE(program.device_lost());

    // As in the window, which stays open: nothing is retried, nothing spins.
    const auto cpu = meters::testing::ProcessCpuTime();
    const int plays = played->plays;
    session.loop().RunUntil(nullptr, Clock::now() + 1s);
    EXPECT_LT(meters::testing::ProcessCpuTime() - cpu, 250ms);  // a spin takes the whole second
    if (std::string(c.lost) == "playback") {
      EXPECT_EQ(played->plays, plays);
    }
    EXPECT_EQ(LinesOf(err.str()).size(), 1u);
    program.FormHide();
    program.FormDestroy();
  }
}

class ProgramLossTest : public DeviceTest {
 protected:
  OmmixProgram& Make() {
    auto input = std::make_unique<meters::ScriptedInputDevice>();
    auto output = std::make_unique<meters::testing::RecordingOutput>();
    output->stall_after = 2;  // the generator then waits, as on a device playing in real time
    input_ = input.get();
    output_ = output.get();
    program_ =
        std::make_unique<OmmixProgram>(meters::AudioDevices{std::move(input), std::move(output)},
                                       loop_, [](const std::string&) {});
    program_->restart_pause = 0ms;
    counted_ = program_->blocks.Add([this] { ++blocks_; });
    program_->on_device_error = [this](const meters::AppError& e) { errors_.push_back(e.what()); };
    return *program_;
  }
  // Runs the loop until `done` or a second has passed.
  void RunUntil(const std::function<bool()>& done) { loop_.RunUntil(done, Clock::now() + 1s); }

  meters::EventLoop loop_;
  std::unique_ptr<OmmixProgram> program_;
  meters::ScriptedInputDevice* input_ = nullptr;
  meters::testing::RecordingOutput* output_ = nullptr;
  std::vector<std::string> errors_;
  int blocks_ = 0;
  meters::Subscribers<>::Subscription counted_;
};

TEST_F(ProgramLossTest, LosingBothStreamsIsToldOnceAndTheRestartMeasuresAgain) {
  OmmixProgram& p = Make();
  p.FormCreate();
  ASSERT_TRUE(input_->Record({}));
  loop_.RunPending();
  EXPECT_EQ(blocks_, 1);

  // The sound server goes: the recording ends with an error, the generator's device fails.
  ASSERT_TRUE(input_->End(meters::AppError("recording device 'scripted' stopped working: gone")));
  output_->SetFailed(true);
  RunUntil([&] { return output_->failed_waits > 0 && !errors_.empty(); });
  loop_.RunUntil(nullptr, Clock::now() + 100ms);
  EXPECT_EQ(errors_, std::vector<std::string>{"recording device 'scripted' stopped working: gone"});
  EXPECT_TRUE(p.device_lost());
  EXPECT_FALSE(p.capture().recording());

  // The operator restarts the generator once the device is back: both streams open again.
  output_->SetFailed(false);
  p.sb3Click();
  EXPECT_FALSE(p.device_lost());
  EXPECT_TRUE(p.generator_running());
  EXPECT_TRUE(p.capture().recording());
  EXPECT_EQ(p.meter.state.TestFrequency, 20000);
  ASSERT_TRUE(input_->Record({}));
  loop_.RunPending();
  EXPECT_EQ(blocks_, 2);

  // A later loss is told again, once.
  ASSERT_TRUE(input_->End(meters::AppError("recording device 'scripted' stopped working: again")));
  loop_.RunPending();
  EXPECT_EQ(errors_.size(), 2u);
  p.FormHide();
  p.FormDestroy();
}

TEST_F(ProgramLossTest, TheRestartLeavesARecordingCaptureAlone) {
  OmmixProgram& p = Make();
  p.FormCreate();
  const std::size_t requests = input_->requests().size();
  p.sb3Click();
  EXPECT_EQ(input_->requests().size(), requests);  // not reopened
  EXPECT_TRUE(p.capture().recording());
  EXPECT_TRUE(errors_.empty());
}

}  // namespace
}  // namespace ommix
