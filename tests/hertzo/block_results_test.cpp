// What the program works out from each measured block for its front ends: the trends and the
// Allan runs with their restarts on a gap and on another gate, the sensitivity bands about each
// block's middle, and the log record with the precise display's labels.
#include "hertzo/core/block_results.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>

#include "common/audio/scripted_input.h"
#include "common/format.h"
#include "hertzo/core/log_row.h"
#include "hertzo/core/operations.h"
#include "hertzo/core/program.h"
#include "tests/support/fake_output.h"
#include "tests/support/files.h"

namespace hertzo {
namespace {

class HertzoBlockResultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 48000 Hz, sensitivity 10 (a threshold of 3217), coefficient 1, divider exponent 8.
    meters::testing::WriteFile("hz.dat",
                               "48000\r\n10\r\n 1.00000000000000E+0003\r\n"
                               " 1.00000000000000E+0000\r\n8\r\n");
    auto input = std::make_unique<meters::ScriptedInputDevice>();
    input_ = input.get();
    program_ = std::make_unique<HertzoProgram>(
        meters::AudioDevices{std::move(input),
                             std::make_unique<meters::testing::RecordingOutput>()},
        loop_);
    program_->results.clock = meters::RunClock([this] { return now_; });
    program_->FormCreate();
  }
  void TearDown() override { program_.reset(); }

  // One block of 1500 Hz on the left and 440 Hz on the right (whole periods, so that blocks
  // join up), each of `amplitude` peak about `offset`, `seconds` into the run.
  void Block(double seconds, std::array<double, 2> amplitude = {10000, 10000},
             std::array<double, 2> offset = {0, 0}) {
    now_ = std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(seconds)));
    std::vector<meters::StereoFrame> block(12000);
    for (std::size_t i = 0; i < block.size(); ++i) {
      const double t = static_cast<double>(i) / program_->meter.state.SampleRate;
      block[i] = {static_cast<std::int16_t>(std::lround(
                      offset[0] + amplitude[0] * std::sin(2 * std::numbers::pi * 1500 * t))),
                  static_cast<std::int16_t>(std::lround(
                      offset[1] + amplitude[1] * std::sin(2 * std::numbers::pi * 440 * t)))};
    }
    ASSERT_TRUE(input_->Record(block));
    loop_.RunPending();
  }

  meters::testing::WorkDir dir_{"hertzo_block_results"};
  meters::EventLoop loop_;
  std::chrono::steady_clock::time_point now_{};
  std::unique_ptr<HertzoProgram> program_;
  meters::ScriptedInputDevice* input_ = nullptr;
};

TEST_F(HertzoBlockResultsTest, TheAllanRunsStartAgainOnAGapAndOnAnotherGate) {
  const BlockResults& results = program_->results;
  EXPECT_EQ(results.readings_needed(), 3);
  for (int block = 0; block < 4; ++block) Block(0.25 * block);
  for (std::size_t c = 0; c < 2; ++c) {
    EXPECT_EQ(results.run(c).readings(), 4) << c;
    EXPECT_EQ(results.run(c).tau0(), 0.25) << c;
    EXPECT_EQ(results.trend(c).size(), 4u) << c;
  }
  EXPECT_EQ(results.trend(0).last_time(), 0.75);  // the run clock's seconds
  EXPECT_NEAR(results.trend(0).StatsSince(0).mean, 1500, 0.01);
  EXPECT_NEAR(results.trend(1).StatsSince(0).mean, 440, 0.01);
  EXPECT_EQ(results.readings_needed(), 0);
  // The right channel below the sensitivity is a gap in its run; the left one's goes on.
  Block(1, {10000, 1000});
  EXPECT_EQ(results.run(0).readings(), 5);
  EXPECT_EQ(results.run(1).readings(), 0);
  EXPECT_EQ(results.trend(0).size(), 5u);
  EXPECT_EQ(results.trend(1).size(), 4u);
  EXPECT_EQ(results.readings_needed(), 0);  // the fewer of the two
  Block(1.25);
  EXPECT_EQ(results.run(1).readings(), 1);
  // Another gate time: both runs start again at its length, the trends go on.
  program_->SetGate(GateTime::kOneSecond);
  EXPECT_EQ(program_->precise.gate(), GateTime::kOneSecond);
  EXPECT_EQ(results.run(0).readings(), 0);
  EXPECT_EQ(results.run(1).readings(), 0);
  EXPECT_EQ(results.readings_needed(), 3);
  for (int block = 0; block < 3; ++block) Block(1.5 + 0.25 * block);
  EXPECT_EQ(results.run(0).readings(), 0);  // no gate has ended: nothing enters
  EXPECT_EQ(results.trend(0).size(), 6u);   // the last of the one-block gates
  Block(2.25);
  for (std::size_t c = 0; c < 2; ++c) {
    EXPECT_EQ(results.run(c).readings(), 1) << c;
    EXPECT_EQ(results.run(c).tau0(), 1) << c;
  }
  EXPECT_EQ(results.trend(0).size(), 7u);
  EXPECT_EQ(results.readings_needed(), 2);
}

// Each change of what the readings rest on begins a new run of both trends and Allan runs at
// the next reading: its statistics and its first reading (the ppm's reference) are the new
// run's alone, and the earlier readings stay on the record. Readings without a change go on in
// the run.
TEST_F(HertzoBlockResultsTest, EveryChangeOfWhatTheReadingsRestOnBeginsANewRun) {
  const BlockResults& results = program_->results;
  for (int block = 0; block < 4; ++block) Block(0.25 * block);
  ASSERT_EQ(results.trend(0).RunStatsSince(0).count, 4);
  EXPECT_EQ(results.trend(0).run_start(), 0);
  EXPECT_EQ(results.allan_change(), RunChange::kNone);
  struct Change {
    RunChange kind;
    std::function<void()> make;
  };
  const Change changes[] = {
      {RunChange::kCard,
       [&] { program_->SwitchDevices(meters::testing::ScriptedCard("USB Audio", input_)); }},
      {RunChange::kRate,
       [&] {
         program_->meter.controls.ComboBox1Text = "96000";
         program_->ComboBox1Change();
       }},
      {RunChange::kGate, [&] { program_->SetGate(GateTime::kOneSecond); }},
      {RunChange::kDivider, [&] { SpeedButton7Click(program_->meter); }},
      {RunChange::kCalibration, [&] { program_->meter.state.Correction = 1.0001; }},
  };
  double seconds = 1;
  for (const Change& change : changes) {
    SCOPED_TRACE(static_cast<int>(change.kind));
    const std::size_t kept = results.trend(0).size();
    change.make();
    for (int block = 0; block < 40 && results.trend(0).run_start() != seconds; ++block) {
      Block(seconds += 0.25);
    }
    ASSERT_EQ(results.trend(0).run_start(), seconds);
    for (std::size_t c = 0; c < 2; ++c) {
      const meters::Trend& trend = results.trend(c);
      const PreciseChannel& reading = results.reading().channels[c];
      EXPECT_EQ(trend.run_start(), seconds) << c;
      EXPECT_EQ(trend.RunStatsSince(0).count, 1) << c;
      EXPECT_EQ(trend.RunFirst(), reading.frequency) << c;
      EXPECT_EQ(trend.size(), kept + 1) << c;
      EXPECT_EQ(results.run(c).readings(), 1) << c;
    }
    EXPECT_EQ(results.allan_change(), change.kind);
    // The divider's reading is the source's before the divider: far from the last run's.
    if (change.kind == RunChange::kDivider) {
      EXPECT_NEAR(*results.trend(0).RunFirst(), 1500.0 * 256, 1);
    }
    const long count = results.reading().count;
    for (int block = 0; block < 40 && results.reading().count < count + 2; ++block) {
      Block(seconds += 0.25);
    }
    EXPECT_EQ(results.trend(0).RunStatsSince(0).count, 3);
    EXPECT_EQ(results.run(0).readings(), 3);
  }
}

// Another card begins its runs at its first block, also when it records no signal: the last
// card's deviation and statistics are not shown as its own.
TEST_F(HertzoBlockResultsTest, AnotherCardWithoutASignalBeginsNewRuns) {
  const BlockResults& results = program_->results;
  for (int block = 0; block < 4; ++block) Block(0.25 * block);
  program_->SwitchDevices(meters::testing::ScriptedCard("USB Audio", input_));
  Block(1, {0, 0});
  for (std::size_t c = 0; c < 2; ++c) {
    EXPECT_EQ(results.trend(c).run_start(), 1) << c;
    EXPECT_EQ(results.trend(c).RunStatsSince(0).count, 0) << c;
    EXPECT_EQ(results.trend(c).size(), 4u) << c;
    EXPECT_EQ(results.run(c).readings(), 0) << c;
  }
}

TEST_F(HertzoBlockResultsTest, TheBandsLieAboutEachBlocksMiddle) {
  const BlockResults& results = program_->results;
  EXPECT_FALSE(results.band(0));
  const double half = program_->meter.state.Threshold / 2.0;
  ASSERT_EQ(half, 1608.5);
  Block(0, {10000, 4000}, {1000, -2000});
  ASSERT_TRUE(results.band(0) && results.band(1));
  EXPECT_EQ(results.band(0)->low, 1000 - half);
  EXPECT_EQ(results.band(0)->high, 1000 + half);
  EXPECT_EQ(results.band(1)->low, -2000 - half);
  EXPECT_EQ(results.band(1)->high, -2000 + half);
  // They follow the next block, and the sensitivity as it is then.
  TrackBar1Change(program_->meter, 20);
  const double wider = program_->meter.state.Threshold / 2.0;
  ASSERT_GT(wider, half);
  Block(0.25, {10000, 4000}, {-500, 0});
  EXPECT_EQ(results.band(0)->low, -500 - wider);
  EXPECT_EQ(results.band(1)->high, wider);
}

TEST_F(HertzoBlockResultsTest, TheLogRowHoldsTheBlocksReadingAndTheLabelsShown) {
  const BlockResults& results = program_->results;
  const auto when = std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 50));
  program_->precise_display = true;
  Block(0);
  ASSERT_EQ(results.reading().count, 1);
  const FreqDisplay& display = program_->meter.display;
  EXPECT_EQ(display.Label2, "1.5000 кГц");  // the precise reading's, in the edge count's ranging
  const std::vector<std::string> row = program_->LogRow(when);
  ASSERT_EQ(row.size(), LogHeader().size());
  EXPECT_EQ(row[0], meters::IsoLocalTime(when, true));
  EXPECT_EQ(row[1], "48000");
  EXPECT_EQ(row[2], display.Label4);
  EXPECT_EQ(row[3], display.Label2);
  EXPECT_EQ(row[5], display.Label1);
  EXPECT_NEAR(std::stod(row[6]), 1500, 0.01);
  EXPECT_NEAR(std::stod(row[11]), 440, 0.01);
  EXPECT_EQ(row[16], "block");
  EXPECT_EQ(program_->meter.state.RawPeriod, results.reading().raw_period);
}

}  // namespace
}  // namespace hertzo
