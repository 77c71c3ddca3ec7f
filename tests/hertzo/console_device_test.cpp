// The frequency meter with recording devices that refuse, end or fail: a stored rate the
// device cannot take and a recording at another rate end the console at once with a clear
// line; a loss is reported once and a rate switch records again; a switch after a start-up
// that stopped early never opens capture without frames.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "common/audio/scripted_input.h"
#include "hertzo/app/console_command.h"
#include "hertzo/core/program.h"
#include "tests/support/command.h"
#include "tests/support/fake_output.h"
#include "tests/support/files.h"
#include "tests/support/wav_writer.h"

namespace hertzo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class HertzoDeviceTest : public ::testing::Test {
 protected:
  static void WriteHz(const std::string& rate) {
    meters::testing::WriteFile("hz.dat", rate +
                                             "\r\n10\r\n 1.00000000000000E+0003\r\n"
                                             " 1.00000000000000E+0000\r\n8\r\n");
  }
  meters::testing::WorkDir dir_{"hertzo_devices"};
  meters::testing::CommandRun command_{RunConsoleCommand};
};

TEST_F(HertzoDeviceTest, ADeviceThatCannotRecordEndsTheConsoleAtOnce) {
  meters::testing::WriteRecording("fast.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 96000, 2, 30000,
                                  [](int, long i) { return 0.5 * std::sin(i * 0.05); });
  struct Case {
    const char* stored_rate;
    const char* device;
    const char* err;
  };
  const Case cases[] = {
      {"0", "sim:f1=1000", "hertzo: recording device 'sim:f1=1000' does not open at 0 Hz.\n"},
      {"-5", "sim:f1=1000", "hertzo: recording device 'sim:f1=1000' does not open at -5 Hz.\n"},
      {"48000", "file:fast.wav",
       "hertzo: fast.wav: recorded at 96000 Hz; it can be played only at 48000 Hz.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored_rate);
    WriteHz(c.stored_rate);
    const auto start = Clock::now();
    EXPECT_EQ(command_.Run({"--console", "--device", c.device, "--blocks", "3"}), 1);
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_EQ(command_.err(), c.err);
    EXPECT_EQ(command_.out(), "");
  }
  // At its own rate the recording plays to its end: two whole blocks of 12000 frames.
  WriteHz("96000");
  EXPECT_EQ(command_.Run({"--console", "--device", "file:fast.wav"}), 0) << command_.err();
  EXPECT_EQ(meters::testing::Split(command_.out(), '\n').size(), 2u);
}

class HertzoLossTest : public HertzoDeviceTest {
 protected:
  HertzoProgram& Make() {
    auto input = std::make_unique<meters::ScriptedInputDevice>();
    input_ = input.get();
    program_ = std::make_unique<HertzoProgram>(
        meters::AudioDevices{std::move(input),
                             std::make_unique<meters::testing::RecordingOutput>()},
        loop_);
    counted_ = program_->blocks.Add([this] { ++blocks_; });
    program_->on_device_error = [this](const meters::AppError& e) { errors_.push_back(e.what()); };
    return *program_;
  }
  void Switch(HertzoProgram& p, const std::string& rate) {
    p.meter.controls.ComboBox1Enabled = true;
    p.meter.controls.ComboBox1Text = rate;
    p.ComboBox1Change();
  }

  meters::EventLoop loop_;
  std::unique_ptr<HertzoProgram> program_;
  meters::ScriptedInputDevice* input_ = nullptr;
  std::vector<std::string> errors_;
  int blocks_ = 0;
  meters::Subscribers<>::Subscription counted_;
};

TEST_F(HertzoLossTest, ALossIsToldOnceAndARateSwitchRecordsAgain) {
  WriteHz("48000");
  HertzoProgram& p = Make();
  p.FormCreate();
  ASSERT_TRUE(input_->Record({}));
  ASSERT_TRUE(input_->End(meters::AppError("recording device 'scripted' stopped working: gone")));
  ASSERT_TRUE(input_->End(meters::AppError("recording device 'scripted' stopped working: gone")));
  loop_.RunPending();
  EXPECT_EQ(blocks_, 1);
  EXPECT_EQ(errors_, std::vector<std::string>{"recording device 'scripted' stopped working: gone"});
  EXPECT_TRUE(p.device_lost());

  Switch(p, "96000");
  EXPECT_FALSE(p.device_lost());
  EXPECT_TRUE(p.capture().recording());
  EXPECT_EQ(input_->rate(), 96000);
  loop_.RunPending();  // the notifications the switch's reset left behind
  ASSERT_TRUE(input_->Record({}));
  loop_.RunPending();
  EXPECT_EQ(blocks_, 2);
  EXPECT_EQ(errors_.size(), 1u);
}

TEST_F(HertzoLossTest, ASwitchAfterAStartUpThatStoppedEarlyOpensNoCapture) {
  HertzoProgram& p = Make();  // no hz.dat: start-up stops, FramesPerBuffer stays 0
  EXPECT_THROW(p.FormCreate(), meters::AppError);
  EXPECT_EQ(p.meter.state.FramesPerBuffer, 0);
  Switch(p, "96000");
  EXPECT_EQ(p.meter.state.SampleRate, 96000);
  EXPECT_FALSE(p.meter.controls.ComboBox1Enabled);
  EXPECT_FALSE(input_->is_open());
  EXPECT_FALSE(p.capture().recording());
  ASSERT_TRUE(p.capture().error());
  EXPECT_STREQ(p.capture().error()->what(), "capture is not opened: no frames per buffer");
  loop_.RunPending();
  EXPECT_EQ(blocks_, 0);
  EXPECT_TRUE(errors_.empty());  // as for any device that does not open: no error box
}

}  // namespace
}  // namespace hertzo
