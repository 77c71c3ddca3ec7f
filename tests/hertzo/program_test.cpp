// Start-up, the settings file, the rate switch with the notifications its reset leaves
// behind, and close, on a scripted recording device.
#include "hertzo/core/program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>
#include <sstream>

#include "common/audio/scripted_input.h"
#include "common/error.h"
#include "tests/support/fake_output.h"
#include "tests/support/files.h"

namespace hertzo {
namespace {

namespace fs = std::filesystem;

class HertzoProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteHz("48000", "10", "8"); }
  void TearDown() override { program_.reset(); }
  static void WriteHz(const std::string& rate, const std::string& sensitivity,
                      const std::string& exponent) {
    std::ofstream("hz.dat", std::ios::binary) << rate << "\r\n"
                                              << sensitivity << "\r\n 1.00000000000000E+0003\r\n"
                                              << " 9.99000999000999E-0001\r\n"
                                              << exponent << "\r\n";
  }
  static std::string Read() {
    std::ifstream in("hz.dat", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  HertzoProgram& Make() {
    auto input = std::make_unique<meters::ScriptedInputDevice>();
    input_ = input.get();
    program_ = std::make_unique<HertzoProgram>(
        meters::AudioDevices{std::move(input),
                             std::make_unique<meters::testing::RecordingOutput>()},
        loop_);
    counted_ = program_->blocks.Add([this] { ++measured_; });
    return *program_;
  }
  std::string Create(HertzoProgram& p) {
    try {
      p.FormCreate();
      return "";
    } catch (const meters::AppError& e) {
      return e.what();
    }
  }
  void Deliver(std::int16_t level) {
    ASSERT_TRUE(input_->Record({meters::StereoFrame{static_cast<std::int16_t>(-level), 0},
                                meters::StereoFrame{level, 0}}));
    loop_.RunPending();
  }

  meters::testing::WorkDir dir_{"hertzo_program"};
  meters::EventLoop loop_;
  std::unique_ptr<HertzoProgram> program_;
  meters::ScriptedInputDevice* input_ = nullptr;
  int measured_ = 0;
  meters::Subscribers<>::Subscription counted_;
};

TEST_F(HertzoProgramTest, StartUpReadsTheFileAndOpensCapture) {
  HertzoProgram& p = Make();
  ASSERT_EQ(Create(p), "");
  const FreqMeter& m = p.meter;
  EXPECT_EQ(m.state.StartDirectory.str(), dir_.path().string());
  EXPECT_EQ(m.state.SampleRate, 48000);
  EXPECT_EQ(m.controls.ComboBox1Text.str(), "48000");
  EXPECT_FALSE(m.controls.ComboBox1Enabled);
  EXPECT_EQ(m.controls.TrackBar1, 10);
  // The expected thresholds fit 321.68 per step of sensitivity: 10 gives 3216.8, rounded to 3217.
  EXPECT_EQ(m.state.Threshold, 3217);
  EXPECT_EQ(m.state.ActualFrequency, 1000);
  EXPECT_EQ(m.state.Correction, 0.999000999000999);
  EXPECT_EQ(m.controls.UpDown1, 8);
  // The label shows the divider's factor, not the exponent stored in the file: 2^8 = 256.
  EXPECT_EQ(m.controls.Label6, "256");
  EXPECT_FALSE(m.controls.Label6Enabled);
  EXPECT_FALSE(m.state.DividerOn);
  EXPECT_EQ(m.state.FramesPerBuffer, 12000);
  EXPECT_TRUE(input_->is_open());
  EXPECT_EQ(input_->rate(), 48000);
  p.FormClose();
  EXPECT_EQ(Read(), "48000\r\n10\r\n 1.00000000000000E+0003\r\n 9.99000999000999E-0001\r\n8\r\n");
}

TEST_F(HertzoProgramTest, StoredValuesOutsideTheControlsRanges) {
  struct Case {
    const char* rate;
    const char* sensitivity;
    const char* exponent;
    std::int32_t position, threshold, stored_exponent, divider;
    const char* written_sensitivity;
  };
  // The slider position is held to 0..100, but the threshold follows a negative sensitivity below
  // zero: -5 gives position 0 and threshold -1608, while 150 counts as 100 for both. Exponents end
  // up in 4..16: 2 becomes 4 (factor 16), and 40, 300 and also -1 become 16 (factor 65536).
  const Case cases[] = {{"192000", "150", "2", 100, 32168, 4, 16, "100"},
                        {"96000", "-5", "40", 0, -1608, 16, 65536, "0"},
                        {"48000", "0", "-1", 0, 0, 16, 65536, "0"},
                        {"44100", "100", "300", 100, 32168, 16, 65536, "100"},
                        // a threshold below every 32-bit integer is held at the lowest one
                        {"48000", "-2147483648", "8", 0, INT32_MIN, 8, 256, "0"}};
  for (const Case& c : cases) {
    WriteHz(c.rate, c.sensitivity, c.exponent);
    HertzoProgram& p = Make();
    ASSERT_EQ(Create(p), "") << c.rate;
    EXPECT_EQ(input_->rate(), std::stoi(c.rate));
    EXPECT_EQ(p.meter.controls.ComboBox1Text.str(), c.rate);
    EXPECT_EQ(p.meter.controls.TrackBar1, c.position);
    EXPECT_EQ(p.meter.state.Threshold, c.threshold);
    EXPECT_EQ(p.meter.state.DividerExponent, c.stored_exponent);
    EXPECT_EQ(p.meter.state.DividerValue, c.divider);
    p.FormClose();
    // The second line of the rewritten file is the sensitivity. getline drops the \n and leaves
    // the \r, hence the "\r" in the comparison. What is written is the slider's position, so -5
    // comes back as 0.
    std::istringstream lines(Read());
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    EXPECT_EQ(line, std::string(c.written_sensitivity) + "\r");
  }
}

TEST_F(HertzoProgramTest, ABadOrMissingFileStopsStartUpAndIsNeverWritten) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "'' is not a valid integer value"}, {"48k", "'48k' is not a valid integer value"}};
  for (const auto& [rate, error] : cases) {
    WriteHz(rate, "10", "8");
    const std::string before = Read();
    HertzoProgram& p = Make();
    EXPECT_EQ(Create(p), error);
    // The rate is parsed before the device is opened and before the controls are filled, so a bad
    // first line leaves capture closed, no buffer size and the selector's initial text.
    EXPECT_FALSE(input_->is_open());
    EXPECT_EQ(p.meter.state.FramesPerBuffer, 0);
    EXPECT_EQ(p.meter.controls.ComboBox1Text.str(), "ComboBox1");
    p.FormClose();
    EXPECT_EQ(Read(), before);
  }
  WriteHz("96000", "ten", "8");
  HertzoProgram& p = Make();
  EXPECT_EQ(Create(p), "'ten' is not a valid integer value");
  EXPECT_EQ(p.meter.state.SampleRate, 96000);  // read before the bad line
  fs::remove("hz.dat");
  HertzoProgram& q = Make();
  EXPECT_EQ(Create(q), "File not found");
  q.FormClose();
  EXPECT_FALSE(fs::exists("hz.dat"));
}

TEST_F(HertzoProgramTest, ARateSwitchReopensAndLocks) {
  HertzoProgram& p = Make();
  ASSERT_EQ(Create(p), "");
  // Unlocks the rate selector; a successful ComboBox1Change locks it again, so each further switch
  // begins with this click.
  SpeedButton3Click(p.meter);
  p.meter.controls.ComboBox1Text = "96000";
  p.ComboBox1Change();
  EXPECT_EQ(input_->rate(), 96000);
  EXPECT_EQ(p.meter.state.SampleRate, 96000);
  EXPECT_FALSE(p.meter.controls.ComboBox1Enabled);
  const std::size_t requests = input_->requests().size();
  p.ComboBox1Change();  // the same rate: still a full stop and reopen
  EXPECT_EQ(input_->requests().size(), requests + 2);

  SpeedButton3Click(p.meter);
  p.meter.controls.ComboBox1Text = "";
  // Capture is stopped before the text is parsed. A bad text therefore leaves the device closed,
  // while the selector stays unlocked for another try and SampleRate keeps the last good value,
  // 96000.
  EXPECT_THROW(p.ComboBox1Change(), meters::AppError);
  EXPECT_FALSE(input_->is_open());
  EXPECT_TRUE(p.meter.controls.ComboBox1Enabled);
  EXPECT_EQ(p.meter.state.SampleRate, 96000);
  p.meter.controls.ComboBox1Text = "1";  // any integer: the device decides
  p.ComboBox1Change();
  EXPECT_EQ(input_->rate(), 1);
  // Line 1 is what the selector shows, unless the next start could not read it.
  p.meter.controls.ComboBox1Text = "19200O";
  // The text ends in the letter O, not a zero, so it is no integer and the rate last switched to,
  // 1, is written instead.
  p.FormClose();
  EXPECT_EQ(Read().substr(0, 3), "1\r\n");
}

TEST_F(HertzoProgramTest, NotificationsLeftByTheResetStepTheIndicatorButAreNotMeasured) {
  HertzoProgram& p = Make();
  ASSERT_EQ(Create(p), "");
  Deliver(20000);
  EXPECT_EQ(p.meter.controls.Shape1, kLime);  // PairToggle 0 before it advanced
  Deliver(20000);
  EXPECT_EQ(p.meter.controls.Shape1, kGreen);
  EXPECT_EQ(measured_, 2);
  EXPECT_EQ(input_->queue().size(), 4u);
  // Kept to show that the old device's leftover blocks do not reach the labels after the switch.
  const std::string label = p.meter.display.Label4;

  SpeedButton3Click(p.meter);
  p.meter.controls.ComboBox1Text = "192000";
  p.ComboBox1Change();
  loop_.RunPending();  // four notifications of the old device's buffers
  EXPECT_EQ(measured_, 2);
  EXPECT_EQ(p.meter.display.Label4, label);
  EXPECT_EQ(p.capture().PairToggle(), 0);  // advanced four times
  EXPECT_EQ(input_->queue().size(), 4u);   // 0, 1, 2, 3 on the new device
  // Four blocks use each of the four queued buffers once, and all of them are measured again: 2 +
  // 4 = 6.
  for (int i = 0; i < 4; ++i) Deliver(20000);
  EXPECT_EQ(measured_, 6);
}

// A 50 Hz sine 40 dB above its noise: the edge count counts the noise's crossings too, the
// precise measurement does not. With the window's option the labels show the precise reading
// in the same bands, and the calibration takes its period.
TEST_F(HertzoProgramTest, ThePreciseOptionShowsThePreciseReadingAndCalibratesWithIt) {
  HertzoProgram& p = Make();
  ASSERT_EQ(Create(p), "");
  // A fixed seed gives the same noise on every run.
  std::mt19937 random(5);
  // The sine's RMS value is 10000/√2, about 7071; noise of 70.7 is a hundredth of that, which is
  // the 40 dB.
  std::normal_distribution<double> noise(0, 70.7);
  std::vector<meters::StereoFrame> block(12000);
  for (std::size_t i = 0; i < block.size(); ++i) {
    // 12000 frames at 48000 Hz last 0.25 s, or 12.5 periods of 50 Hz.
    const double v = 10000 * std::sin(2 * std::numbers::pi * 50 * static_cast<double>(i) / 48000);
    block[i] = {static_cast<std::int16_t>(std::lround(v + noise(random))),
                static_cast<std::int16_t>(std::lround(v + noise(random)))};
  }
  const auto deliver = [&] {
    ASSERT_TRUE(input_->Record(block));
    loop_.RunPending();
  };
  deliver();
  const FreqDisplay design = p.meter.display;
  const double design_period = p.meter.state.RawPeriod;
  EXPECT_NE(design.Label2, "50.000 Гц");
  EXPECT_EQ(p.precise.Reading(p.meter.state).count, 1);  // measured all the same

  p.precise_display = true;
  deliver();
  // The stored coefficient 0.999000999 makes 50 Hz read 50.05 Hz.
  EXPECT_EQ(p.meter.display.Label4, " 19.98 мс") << "edge count: " << design.Label4;
  EXPECT_EQ(p.meter.display.Label2, "50.050 Гц") << "edge count: " << design.Label2;
  EXPECT_EQ(p.meter.display.Label1, "50.050 Гц") << "edge count: " << design.Label1;
  // RawPeriod is the period before the coefficient is applied, so it stays at 0.02 s while the
  // label shows 19.98 ms. The tolerance is 50 parts per million, 1 µs.
  EXPECT_NEAR(p.meter.state.RawPeriod, 0.02, 0.02 * 50e-6) << "edge count: " << design_period;
  SpeedButton4Click(p.meter);
  p.meter.controls.Edit1 = meters::ShortText("50");
  // The new coefficient is the true period over the raw one: (1/50) / 0.02 = 1. It replaces the
  // stored 0.999, and the next block then reads 50.000 Hz.
  ConfirmCalibration(p.meter);
  EXPECT_NEAR(p.meter.state.Correction, 1, 50e-6);
  deliver();
  EXPECT_EQ(p.meter.display.Label2, "50.000 Гц");
  EXPECT_EQ(p.meter.display.Label9, " 20.00 мс");

  p.precise_display = false;
  deliver();
  // Exact equality holds because the block is the same and RawPeriod does not depend on the
  // coefficient, which the calibration has changed since.
  EXPECT_EQ(p.meter.state.RawPeriod, design_period);  // the edge count's again
}

TEST_F(HertzoProgramTest, AFailedWriteAbandonsTheCloseAndKeepsTheOldFile) {
  HertzoProgram& p = Make();
  ASSERT_EQ(Create(p), "");
  const std::string before = Read();
  // Makes the new contents differ from the old, so an unchanged file proves that the failed write
  // did not touch it.
  p.meter.state.Correction = 2;
  // Ten bytes run out within the second line: "48000\r\n" takes 7 and "10\r\n" 4 more.
  meters::testing::WithFileSizeLimit(10, [&] { EXPECT_THROW(p.FormClose(), meters::AppError); });
  EXPECT_EQ(Read(), before);
}

TEST_F(HertzoProgramTest, AnotherSoundCardMeasuresOnWithEverySettingKept) {
  HertzoProgram& p = Make();
  ASSERT_EQ(Create(p), "");
  // The gate belongs to the precise measurement, not to the meter copied below, so it is compared
  // separately after the switch.
  p.precise.SetGate(GateTime::kOneSecond);
  Deliver(20000);
  ASSERT_EQ(measured_, 1);
  const FreqMeter before = p.meter;

  auto refused = std::make_unique<meters::ScriptedInputDevice>();
  // This device refuses to open. The switch must then throw and leave the program on the old
  // device, still open.
  refused->open_ok = false;
  meters::ScriptedInputDevice* old_input = input_;
  EXPECT_THROW(
      p.SwitchDevices({std::move(refused), std::make_unique<meters::testing::RecordingOutput>()}),
      meters::AppError);
  EXPECT_TRUE(old_input->is_open());

  auto input = std::make_unique<meters::ScriptedInputDevice>();
  // input_ has to follow the new device before it is moved away, or the next Deliver would feed
  // the old one.
  input_ = input.get();
  p.SwitchDevices({std::move(input), std::make_unique<meters::testing::RecordingOutput>()});
  EXPECT_TRUE(input_->is_open());
  EXPECT_EQ(input_->rate(), 48000);
  EXPECT_FALSE(p.device_lost());
  Deliver(20000);
  EXPECT_EQ(measured_, 2);
  EXPECT_EQ(p.precise.gate(), GateTime::kOneSecond);
  EXPECT_EQ(p.meter.state.SampleRate, before.state.SampleRate);
  EXPECT_EQ(p.meter.state.Threshold, before.state.Threshold);
  EXPECT_EQ(p.meter.state.Correction, before.state.Correction);
  EXPECT_EQ(p.meter.state.DividerExponent, before.state.DividerExponent);
  EXPECT_EQ(p.meter.controls.TrackBar1, before.controls.TrackBar1);
  EXPECT_EQ(p.meter.controls.ComboBox1Text, before.controls.ComboBox1Text);
}

}  // namespace
}  // namespace hertzo
