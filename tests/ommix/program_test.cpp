// Start-up and shut-down of the R,C,L meter: the steps of start-up in order, an error that
// ends start-up at its step, the settings files read and written, and the order of the stops.
#include "ommix/core/program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "common/audio/scripted_input.h"
#include "common/error.h"
#include "tests/support/fake_output.h"
#include "tests/support/files.h"

namespace ommix {
namespace {

namespace fs = std::filesystem;

// Each test runs the program's start-up and shut-down handlers on scripted sound devices, in the
// working directory held by dir_. SetUp puts a complete set of files there, so a test only changes
// or removes the ones it is about, and does so before CreateError, which is where they are read.
// Recorded sound reaches the analysis through loop_, so results are checked after
// loop_.RunPending().
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One value per line, and the order is the format: input resistance in kOhm (4.7E+0001 is 47),
    // volume, capacitance zero, U2 gain, the series flag and two frequencies.
    Write("ommix.dat",
          " 4.70000000000000E+0001\r\n16384\r\n 2.50000000000000E-0003\r\n"
          " 1.25000000000000E+0000\r\n1\r\n200\r\n1000\r\n");
    // A plus marks an entry of the short series, so 51 belongs to the full series only.
    Write("rang", "10+\r\n22+\r\n47+\r\n51\r\n");
    Write("ommix_r.dat", "0.0000\r\n1.0000\r\n0.0100\r\n");
  }
  // The program goes first, while boxes_ still exists: its message callback appends to boxes_,
  // which is declared after program_ and would otherwise be destroyed before it.
  void TearDown() override { program_.reset(); }
  static void Write(const std::string& name, const std::string& bytes) {
    meters::testing::WriteFile(name, bytes);
  }
  static std::string Read(const std::string& name) { return meters::testing::ReadFile(name); }
  // The raw pointers are taken before the devices are moved into the program, which owns them from
  // then on. A second call builds the new program and then destroys the old one, so references
  // from an earlier Make and earlier device pointers must not be used afterwards.
  OmmixProgram& Make() {
    auto input = std::make_unique<meters::ScriptedInputDevice>();
    auto output = std::make_unique<meters::testing::RecordingOutput>();
    input_ = input.get();
    output_ = output.get();
    program_ = std::make_unique<OmmixProgram>(
        meters::AudioDevices{std::move(input), std::move(output)}, loop_,
        [this](const std::string& text) { boxes_.push_back(text); });
    return *program_;
  }
  // Returns the text of the AppError that ended start-up, or an empty string when every step ran.
  // An exception of another type passes through and fails the test.
  std::string CreateError(OmmixProgram& p) {
    try {
      p.FormCreate();
      return "";
    } catch (const meters::AppError& e) {
      return e.what();
    }
  }

  meters::testing::WorkDir dir_{"ommix_program"};
  meters::EventLoop loop_;
  std::unique_ptr<OmmixProgram> program_;
  meters::ScriptedInputDevice* input_ = nullptr;
  meters::testing::RecordingOutput* output_ = nullptr;
  std::vector<std::string> boxes_;
};

TEST_F(ProgramTest, StartUpRunsEveryStep) {
  OmmixProgram& p = Make();
  EXPECT_EQ(CreateError(p), "");
  const Meter& m = p.meter;
  EXPECT_EQ(m.state.StartDirectory.str(), dir_.path().string());
  EXPECT_EQ(m.state.InputResistance, 47);
  EXPECT_EQ(m.controls.Edit6.str(), "47.00");
  EXPECT_EQ(m.controls.TrackBar1, 50);
  EXPECT_EQ(m.state.Volume, 16384);
  EXPECT_EQ(m.state.CapZero, 0.0025);
  EXPECT_EQ(m.state.U2Gain, 1.25);
  EXPECT_EQ(m.controls.SpeedButton2, "П");
  EXPECT_EQ(m.controls.Edit1.str(), "200");
  EXPECT_EQ(m.controls.Edit2.str(), "1000");
  EXPECT_EQ(m.state.SeriesCount, 4);
  EXPECT_EQ(m.controls.ComboBox1Items.size(), 3u);
  EXPECT_EQ(m.state.TestFrequency, 200);
  EXPECT_EQ(m.state.LeftAmplitude, 16384);
  EXPECT_TRUE(p.generator_running());
  EXPECT_TRUE(input_->is_open());
  EXPECT_EQ(input_->rate(), 48000);
  EXPECT_TRUE(m.controls.Timer2Enabled);
  p.FormShow();
  EXPECT_EQ(m.controls.ComboBox1Text.str(), "1.0000");
  EXPECT_EQ(m.state.RefResistance, 1);

  // Blocks flow from the device to the analysis.
  int blocks = 0;
  const auto counted = p.blocks.Add([&] { ++blocks; });
  input_->Record({meters::StereoFrame{1000, 500}, meters::StereoFrame{-1000, -500}});
  loop_.RunPending();
  EXPECT_EQ(blocks, 1);
  EXPECT_EQ(m.display.Label2.text, "  61 мВ");
}

TEST_F(ProgramTest, TheStoredVolumeBecomesTheNearestTrackStep) {
  // Stored volume, track position, resulting volume. A position stands for position * 32768 / 100:
  // 1000 is nearest to step 3, which gives 983, so the stored number itself is not kept. 40000 is
  // held at step 100. Step 0 gives 100 and not silence.
  const std::tuple<const char*, int, int> cases[] = {
      {"16384", 50, 16384}, {"1000", 3, 983}, {"40000", 100, 32768}, {"100", 0, 100}};
  for (auto [stored, position, volume] : cases) {
    Write("ommix.dat", std::string("47\r\n") + stored + "\r\n0\r\n1\r\n0\r\n200\r\n1000\r\n");
    OmmixProgram& p = Make();
    EXPECT_EQ(CreateError(p), "");
    EXPECT_EQ(p.meter.controls.TrackBar1, position) << stored;
    EXPECT_EQ(p.meter.state.Volume, volume) << stored;
    EXPECT_EQ(p.meter.state.LeftAmplitude, volume) << stored;
  }
}

TEST_F(ProgramTest, TheSeriesLineAndShortFiles) {
  // Only a line that begins with 1 selects the full series: "10" counts, while " 1" with its
  // leading space and an empty line both select the short one.
  const std::pair<const char*, const char*> cases[] = {
      {"1", "П"}, {"10", "П"}, {"0", "К"}, {"", "К"}, {" 1", "К"}};
  for (auto [line, caption] : cases) {
    Write("ommix.dat", std::string("47\r\n16384\r\n0\r\n1\r\n") + line + "\r\n200\r\n1000\r\n");
    OmmixProgram& p = Make();
    EXPECT_EQ(CreateError(p), "");
    EXPECT_EQ(p.meter.controls.SpeedButton2, caption) << line;
  }
  Write("ommix.dat", "12.5\r\n");  // the missing lines read as empty texts
  OmmixProgram& p = Make();
  EXPECT_EQ(CreateError(p), "");
  // The one line present is still used. The numbers after it become 0 without an error, unlike an
  // empty line in "rang", which ends start-up.
  EXPECT_EQ(p.meter.state.InputResistance, 12.5);
  EXPECT_EQ(p.meter.state.FreqForR, 0);
  EXPECT_EQ(p.meter.state.FullSeries, kFalse);
}

TEST_F(ProgramTest, AMissingSettingsFileEndsStartUpAndIsNeverWritten) {
  fs::remove("ommix.dat");
  OmmixProgram& p = Make();
  EXPECT_EQ(CreateError(p), "File not found");
  // The controls still hold their initial contents, which shows that no later step ran.
  EXPECT_EQ(p.meter.controls.Edit6.str(), "Edit6");
  EXPECT_EQ(p.meter.controls.TrackBar1, 0);
  EXPECT_TRUE(p.meter.controls.ComboBox1Items.empty());
  EXPECT_FALSE(p.generator_running());
  EXPECT_FALSE(input_->is_open());
  EXPECT_FALSE(p.meter.controls.Timer2Enabled);
  // Showing the form after a failed start must also work: the list of exact values is empty, so no
  // reference is chosen and it stays 0.
  p.FormShow();
  EXPECT_EQ(p.meter.state.RefResistance, 0);
  // The close must not create the file from values that were never loaded, or the next start would
  // take them for real settings.
  p.FormClose();
  EXPECT_FALSE(fs::exists("ommix.dat"));
  EXPECT_EQ(Read("ommix_r.dat"), "0.0000\r\n1.0000\r\n0.0100\r\n");  // start-up never read it
}

TEST_F(ProgramTest, ABadSeriesStopsBeforeTheExactValuesAndTheSound) {
  // The first line is valid but does not count: the bad second line leaves the series empty.
  Write("rang", "10\r\n4 7\r\n");
  OmmixProgram& p = Make();
  EXPECT_EQ(CreateError(p), "'4 7' is not a valid integer value");
  EXPECT_EQ(p.meter.state.SeriesCount, 0);
  EXPECT_TRUE(p.meter.controls.ComboBox1Items.empty());
  EXPECT_FALSE(p.generator_running());
  EXPECT_FALSE(input_->is_open());
  // The settings were read before the series failed, so the close writes them, with the changed
  // gain. The exact values were not reached, so their file keeps its bytes. Each file is written
  // only if this start read it.
  p.meter.state.U2Gain = 2;
  p.FormClose();
  EXPECT_NE(Read("ommix.dat").find(" 2.00000000000000E+0000"), std::string::npos);
  EXPECT_EQ(Read("ommix_r.dat"), "0.0000\r\n1.0000\r\n0.0100\r\n");
}

TEST_F(ProgramTest, AMissingOutputDeviceIsReportedAndStartUpGoesOn) {
  OmmixProgram& p = Make();
  // Set after Make, which creates the device, and before FormCreate, which tries to open it. This
  // failure goes to the message callback and not out as an exception, so capture still starts.
  output_->exists = false;
  EXPECT_EQ(CreateError(p), "");
  EXPECT_EQ(boxes_, std::vector<std::string>{"Ошибка аудиоустройства"});
  EXPECT_FALSE(p.generator_running());
  EXPECT_TRUE(input_->is_open());
}

TEST_F(ProgramTest, CloseWritesWhatTheNextStartReadsBack) {
  {
    OmmixProgram& p = Make();
    ASSERT_EQ(CreateError(p), "");
    // The file keeps 15 significant digits. One third loses about 3.3e-16 and is compared with a
    // tolerance, while the next two values have just 15 digits and must come back exactly.
    p.meter.state.InputResistance = 1.0 / 3;
    p.meter.state.CapZero = 0.000123456789012345;
    p.meter.state.U2Gain = 0.999000999000999;
    p.meter.state.FullSeries = kFalse;
    p.meter.state.FreqForR = 30;
    p.meter.state.FreqForL = 20000;
    p.meter.controls.ComboBox1Items.push_back("7.0000");  // a fourth entry is not written
    p.meter.controls.ComboBox1Items[1] = "0.9980";
    p.FormClose();
  }
  EXPECT_EQ(Read("ommix_r.dat"), "0.0000\r\n0.9980\r\n0.0100\r\n");
  OmmixProgram& p = Make();
  ASSERT_EQ(CreateError(p), "");
  EXPECT_NEAR(p.meter.state.InputResistance, 1.0 / 3, 1e-15);  // 15 significant digits
  EXPECT_EQ(p.meter.state.U2Gain, 0.999000999000999);
  EXPECT_EQ(p.meter.state.CapZero, 0.000123456789012345);
  EXPECT_EQ(p.meter.state.FullSeries, kFalse);
  EXPECT_EQ(p.meter.state.FreqForR, 30);
  EXPECT_EQ(p.meter.state.FreqForL, 20000);
}

// The list takes as many entries as the file has, but the close writes three lines whatever its
// length: entries 4 and 5 are dropped, and a single entry is followed by two empty lines.
TEST_F(ProgramTest, ExactValuesFilesOfOtherLengths) {
  Write("ommix_r.dat", "1\r\n2\r\n3\r\n4\r\n5\r\n");
  OmmixProgram& p = Make();
  ASSERT_EQ(CreateError(p), "");
  EXPECT_EQ(p.meter.controls.ComboBox1Items.size(), 5u);
  p.FormClose();
  EXPECT_EQ(Read("ommix_r.dat"), "1\r\n2\r\n3\r\n");

  Write("ommix_r.dat", "0.5\r\n");
  OmmixProgram& q = Make();
  ASSERT_EQ(CreateError(q), "");
  // With one entry there is no second one to choose, so the text stays empty and the reference 0.
  q.FormShow();
  EXPECT_EQ(q.meter.controls.ComboBox1Text.str(), "");
  EXPECT_EQ(q.meter.state.RefResistance, 0);
  q.FormClose();
  EXPECT_EQ(Read("ommix_r.dat"), "0.5\r\n\r\n\r\n");
}

TEST_F(ProgramTest, AFailedWriteAbandonsTheCloseAndKeepsTheOldFile) {
  OmmixProgram& p = Make();
  ASSERT_EQ(CreateError(p), "");
  // The whole content is compared after the failed write, since writing over the file in place
  // would have left it cut short.
  const std::string before = Read("ommix.dat");
  p.meter.state.U2Gain = 3;
  // Smaller than the settings file.
  meters::testing::WithFileSizeLimit(10, [&] { EXPECT_THROW(p.FormClose(), meters::AppError); });
  EXPECT_EQ(Read("ommix.dat"), before);
  p.FormClose();  // closing again writes from the start
  EXPECT_NE(Read("ommix.dat").find(" 3.00000000000000E+0000"), std::string::npos);
}

TEST_F(ProgramTest, ShutDownStopsCaptureThenTheGenerator) {
  OmmixProgram& p = Make();
  ASSERT_EQ(CreateError(p), "");
  // Hiding ends capture only. The generator plays on until FormDestroy, which closes the output
  // once.
  p.FormHide();
  EXPECT_FALSE(input_->is_open());
  EXPECT_TRUE(p.generator_running());
  p.FormDestroy();
  EXPECT_FALSE(p.generator_running());
  EXPECT_EQ(output_->closes, 1);
}

TEST_F(ProgramTest, EveryAnalysedBlockGetsAPreciseReadingOnceTheToneIsBack) {
  OmmixProgram& p = Make();
  ASSERT_EQ(CreateError(p), "");
  p.FormShow();
  // 680 ohm in the clamps, seen through the 1 kOhm reference and the 47 kOhm input.
  std::vector<meters::StereoFrame> tone(4096);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    // The reference and the input resistance lie in parallel: 1000 * 47000 / 48000 = 979.1667 ohm.
    // With 680 ohm in series the second channel gets 979.1667 / 1659.1667 = 0.590 of the first,
    // about 9443 of 16000. Both peaks fit in 16 bits.
    const double s = 16000 * std::sin(2 * std::numbers::pi * 200 * static_cast<double>(i) / 48000);
    tone[i] = {static_cast<std::int16_t>(std::lrint(s)),
               static_cast<std::int16_t>(std::lrint(s * 979.1667 / 1659.1667))};
  }
  // Counting from 1 makes the check exact: settled must be false for every block before the last
  // and turn true on that one, neither sooner nor later.
  for (int block = 1; block <= kPreciseSettleBlocks; ++block) {
    ASSERT_TRUE(input_->Record(tone));
    loop_.RunPending();
    EXPECT_EQ(p.precise.reading().frequency, 200);
    EXPECT_EQ(p.precise.reading().settled, block == kPreciseSettleBlocks) << block;
  }
  EXPECT_NEAR(p.precise.reading().value, 680, 0.1);
  EXPECT_EQ(p.precise.labels().Label9.text, " 680.0");
}

TEST_F(ProgramTest, ThePreciseCalibrationIsReadAtStartUpAndNeverWrittenUnread) {
  const std::string older = " 1.05\r\n 2E-6\r\n0\r\n 3E-12\r\n";
  Write("ommix_cal.dat", older);
  FrequencyCalibration c;
  c.Curve(ReferenceSlot::kNone, Standard::kOpen).points = {{1000, {1e-4, 2e-3}, 1e-12}};
  // A name outside ASCII shows that the card's text survives writing and reading.
  c.Curve(ReferenceSlot::kNone, Standard::kOpen).card = "Карта";
  {
    OmmixProgram& p = Make();
    ASSERT_EQ(CreateError(p), "");
    // No frequency calibration file exists yet. That counts as read, with an empty result, and so
    // permits the save below.
    EXPECT_TRUE(p.calibration_read());
    EXPECT_EQ(p.precise.calibration(), (Calibration{1.05, 2e-6, 0, 3e-12}));
    EXPECT_TRUE(p.precise.frequency_calibration().empty());
    // A new calibration goes to its own file; the older one is only ever read.
    p.precise.set_frequency_calibration(c);
    p.SaveCalibration();
    EXPECT_EQ(Read("ommix_cal.dat"), older);
    EXPECT_EQ(ReadFrequencyCalibration(kFrequencyCalibrationFile), c);
  }
  // A start-up that ends before the files are read leaves them alone.
  const std::string stored = Read(kFrequencyCalibrationFile);
  // The series is loaded before the calibration, so this start ends with the calibration unread.
  // Saving or starting a new one must then throw, or the stored curves would be lost.
  fs::remove("rang");
  OmmixProgram& p = Make();
  EXPECT_EQ(CreateError(p), "File not found");
  EXPECT_FALSE(p.calibration_read());
  EXPECT_THROW(p.SaveCalibration(), meters::AppError);
  EXPECT_THROW(p.StartCalibration(Standard::kShort), meters::AppError);
  EXPECT_EQ(Read(kFrequencyCalibrationFile), stored);
  // One that cannot be read leaves the meter measuring, uncorrected, and says why.
  Write("rang", "10+\r\n");
  fs::remove(kFrequencyCalibrationFile);
  // A directory under the file's name makes a path that exists but cannot be read. Start-up goes
  // on, yet saving stays barred, because what is stored there is unknown.
  fs::create_directory(kFrequencyCalibrationFile);
  OmmixProgram& q = Make();
  EXPECT_EQ(CreateError(q), "");
  EXPECT_TRUE(q.generator_running());
  EXPECT_FALSE(q.calibration_read());
  EXPECT_NE(q.calibration_error().find(kFrequencyCalibrationFile), std::string::npos)
      << q.calibration_error();
  EXPECT_TRUE(q.precise.frequency_calibration().empty());
  EXPECT_THROW(q.SaveCalibration(), meters::AppError);
}

TEST_F(ProgramTest, ARefusedCalibrationIsToldMeasuresUncorrectedAndMayBeReplaced) {
  Write("ommix_cal.dat", " 1.00000000000000E+0300\r\n0\r\n0\r\n0\r\n\r\n\r\n");
  Write(kFrequencyCalibrationFile, "ommix frequency calibration 1\r\ncurve 1k sideways\r\n");
  OmmixProgram& p = Make();
  EXPECT_EQ(CreateError(p), "");
  EXPECT_TRUE(p.generator_running());
  EXPECT_EQ(p.calibration_error(),
            "ommix_cal.dat: line 1: gain 1e+300 is out of range. ommix_osl.dat: line 2: no "
            "reference '1k' or standard 'sideways'; a calibration step will keep it beside as "
            "ommix_osl.dat.refused-DATE-TIME and start a new file.");
  EXPECT_EQ(p.precise.calibration(), Calibration{});
  // What they hold could never be used: a new calibration takes their place.
  EXPECT_TRUE(p.calibration_read());
  FrequencyCalibration c;
  c.Curve(ReferenceSlot::kOneKilohm, Standard::kShort).points = {{200, {1, 0}, 0}};
  p.precise.set_frequency_calibration(c);
  p.SaveCalibration();
  EXPECT_EQ(ReadFrequencyCalibration(kFrequencyCalibrationFile), c);
}

TEST_F(ProgramTest, ALongStartDirectoryIsCutTo255Characters) {
  // Each round adds 41 characters, so the path passes 300 while every single name stays short. The
  // new directory has no settings file, which ends start-up, but the start directory has been
  // stored by then.
  fs::path deep = dir_.path();
  while (deep.string().size() <= 300) deep /= std::string(40, 'd');
  fs::create_directories(deep);
  fs::current_path(deep);
  OmmixProgram& p = Make();
  EXPECT_EQ(CreateError(p), "File not found");
  EXPECT_EQ(p.meter.state.StartDirectory.size(), 255u);
  EXPECT_EQ(p.meter.state.StartDirectory.str(), deep.string().substr(0, 255));
}

TEST_F(ProgramTest, AnotherSoundCardMeasuresOnWithEverySettingKept) {
  OmmixProgram& p = Make();
  ASSERT_EQ(CreateError(p), "");
  p.FormShow();
  // Moves the volume away from the stored step 50, so that 40 at the end proves the setting was
  // kept and not read from the file again.
  p.TrackBar1Change(40);
  std::vector<meters::StereoFrame> tone(4096);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    const double s = 16000 * std::sin(2 * std::numbers::pi * 200 * static_cast<double>(i) / 48000);
    tone[i] = {static_cast<std::int16_t>(std::lrint(s)),
               static_cast<std::int16_t>(std::lrint(s * 979.1667 / 1659.1667))};
  }
  for (int block = 0; block < kPreciseSettleBlocks; ++block) {
    ASSERT_TRUE(input_->Record(tone));
    loop_.RunPending();
  }
  ASSERT_TRUE(p.precise.reading().settled);
  const std::int32_t frequency = p.meter.state.TestFrequency;
  const std::int32_t volume = p.meter.state.Volume;
  const double reference = p.meter.state.RefResistance;
  meters::ScriptedInputDevice* old_input = input_;

  // A card that does not open: the meter goes back to the old one and says why.
  auto refused = std::make_unique<meters::ScriptedInputDevice>();
  // The failed switch throws and leaves the old devices in the program, open and playing, so
  // old_input is still valid here.
  refused->open_ok = false;
  EXPECT_THROW(
      p.SwitchDevices({std::move(refused), std::make_unique<meters::testing::RecordingOutput>()}),
      meters::AppError);
  EXPECT_TRUE(old_input->is_open());
  EXPECT_TRUE(p.generator_running());

  auto input = std::make_unique<meters::ScriptedInputDevice>();
  auto output = std::make_unique<meters::testing::RecordingOutput>();
  input_ = input.get();
  p.SwitchDevices({std::move(input), std::move(output)});
  EXPECT_TRUE(input_->is_open());
  EXPECT_EQ(input_->rate(), 48000);
  EXPECT_TRUE(p.generator_running());
  // The tone comes back through the new card before the precise measurement counts it.
  for (int block = 1; block <= kPreciseSettleBlocks; ++block) {
    ASSERT_TRUE(input_->Record(tone));
    loop_.RunPending();
    EXPECT_EQ(p.precise.reading().settled, block == kPreciseSettleBlocks) << block;
  }
  EXPECT_NEAR(p.precise.reading().value, 680, 0.1);
  EXPECT_EQ(p.meter.state.TestFrequency, frequency);
  EXPECT_EQ(p.meter.state.Volume, volume);
  EXPECT_EQ(p.meter.state.RefResistance, reference);
  EXPECT_EQ(p.meter.controls.TrackBar1, 40);
  // The refused card was reported by the exception alone, without a message box.
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace ommix
