// What the program works out from each analysed block for its front ends: the trend with its
// restart on another mode, the log record with the wiring check, and the result line the
// precise option chooses.
#include "ommix/core/block_results.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>

#include "common/audio/scripted_input.h"
#include "common/format.h"
#include "ommix/core/log_row.h"
#include "ommix/core/operations.h"
#include "ommix/core/program.h"
#include "tests/support/fake_output.h"
#include "tests/support/files.h"

namespace ommix {
namespace {

class BlockResultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    meters::testing::WriteFile("ommix.dat",
                               " 4.70000000000000E+0001\r\n16384\r\n 2.50000000000000E-0003\r\n"
                               " 1.00000000000000E+0000\r\n1\r\n200\r\n1000\r\n");
    meters::testing::WriteFile("rang", "10+\r\n22+\r\n47+\r\n51\r\n68+\r\n");
    meters::testing::WriteFile("ommix_r.dat", "0.0000\r\n1.0000\r\n0.0100\r\n");
    auto input = std::make_unique<meters::ScriptedInputDevice>();
    input_ = input.get();
    program_ = std::make_unique<OmmixProgram>(
        meters::AudioDevices{std::move(input),
                             std::make_unique<meters::testing::RecordingOutput>()},
        loop_, [](const std::string&) {});
    program_->results.clock = meters::RunClock([this] { return now_; });
    program_->FormCreate();
    program_->FormShow();
  }
  void TearDown() override { program_.reset(); }

  // One block of 680 ohm in the clamps at the test frequency (200 Hz) and the capture's rate,
  // seen through the 1 kOhm reference and the 47 kOhm input, `seconds` into the run; silence
  // when `level` is 0.
  void Block(double seconds, double level = 16000) {
    now_ = start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(seconds));
    const MeterState& state = program_->meter.state;
    const double step = 2 * std::numbers::pi * state.TestFrequency / state.CaptureSampleRate;
    std::vector<meters::StereoFrame> tone(4096);
    for (std::size_t i = 0; i < tone.size(); ++i) {
      const double s = level * std::sin(step * static_cast<double>(i));
      tone[i] = {static_cast<std::int16_t>(std::lrint(s)),
                 static_cast<std::int16_t>(std::lrint(s * 979.1667 / 1659.1667))};
    }
    ASSERT_TRUE(input_->Record(tone));
    loop_.RunPending();
  }
  // Until the precise reading has settled.
  void Settle() {
    for (int block = 0; block < kPreciseSettleBlocks; ++block) Block(0);
    ASSERT_TRUE(program_->precise.reading().settled);
  }

  meters::testing::WorkDir dir_{"ommix_block_results"};
  meters::EventLoop loop_;
  const std::chrono::steady_clock::time_point start_{std::chrono::hours(1)};
  std::chrono::steady_clock::time_point now_ = start_;
  std::unique_ptr<OmmixProgram> program_;
  meters::ScriptedInputDevice* input_ = nullptr;
};

TEST_F(BlockResultsTest, TheTrendStartsAfreshOnAnotherModeAndNotOtherwise) {
  const BlockResults& results = program_->results;
  EXPECT_TRUE(results.trend().empty());
  Settle();
  ASSERT_EQ(results.trend().size(), 1u);
  EXPECT_EQ(results.trend_kind(), PreciseKind::Resistance);
  Block(2.5);
  EXPECT_EQ(results.trend().size(), 2u);
  EXPECT_EQ(results.trend().last_time(), 2.5);  // the run clock's seconds
  EXPECT_NEAR(results.trend().StatsSince(0).mean, 680, 0.1);
  // A block without the tone gives no value: it neither enters nor clears the trend.
  Block(3, 0);
  ASSERT_FALSE(program_->precise.reading().valid);
  EXPECT_EQ(results.trend().size(), 2u);
  Block(4);
  EXPECT_EQ(results.trend().size(), 3u);
  // Rx above 100 kOhm measures in ohm as well, through another shunt: a new trend.
  CheckRadioButton(program_->meter, Radio::RadioButton6, [](const std::string&) {});
  for (int block = 0; block < kPreciseSettleBlocks && results.trend().size() == 3; ++block) {
    Block(5 + block);
  }
  ASSERT_EQ(program_->precise.reading().mode, MeasureMode::RxHigh);
  EXPECT_EQ(results.trend().size(), 1u);
  EXPECT_EQ(results.trend_kind(), PreciseKind::Resistance);
}

// Each change of what the readings rest on begins a new run of the trend at the next reading:
// its statistics and its first reading are the new run's alone, and the earlier readings stay
// (another mode's are let go: they are another quantity). Blocks without a change go on in
// the run.
TEST_F(BlockResultsTest, EveryChangeOfWhatTheReadingsRestOnBeginsANewRun) {
  const BlockResults& results = program_->results;
  const meters::Trend& trend = results.trend();
  MeterState& state = program_->meter.state;
  Settle();
  Block(1);
  ASSERT_EQ(trend.RunStatsSince(0).count, 2);
  EXPECT_EQ(trend.run_start(), 0);
  struct Change {
    const char* what;
    bool other_quantity;  // the trend starts afresh
    std::function<void()> make;
  };
  const Change changes[] = {
      {"mode", true,
       [&] { CheckRadioButton(program_->meter, Radio::RadioButton6, [](const std::string&) {}); }},
      {"frequency", false,
       [&] {
         state.FreqForR = 300;
         state.TestFrequency = 300;
       }},
      {"reference", false, [&] { state.RefResistance = 1.1; }},
      {"rate", false, [&] { state.CaptureSampleRate = 44100; }},
      {"calibration", false,
       [&] {
         Calibration calibration;
         calibration.gain = 1.001;
         program_->precise.set_calibration(calibration);
       }},
  };
  double seconds = 2;
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    const std::size_t kept = trend.size();
    change.make();
    for (int block = 0; block < 2 * kPreciseSettleBlocks && trend.run_start() != seconds; ++block) {
      Block(seconds += 1);
    }
    ASSERT_EQ(trend.run_start(), seconds);
    ASSERT_TRUE(program_->precise.reading().valid);
    EXPECT_EQ(trend.RunStatsSince(0).count, 1);
    EXPECT_EQ(trend.RunFirst(), program_->precise.reading().value);
    EXPECT_EQ(trend.size(), change.other_quantity ? 1 : kept + 1);
    Block(seconds += 1);
    Block(seconds += 1);
    EXPECT_EQ(trend.RunStatsSince(0).count, 3);
    EXPECT_EQ(trend.run_start(), seconds - 2);
  }
}

// Another card begins its run at its first block, before it gives a reading or when it never
// does: the last card's statistics are not shown as its own.
TEST_F(BlockResultsTest, AnotherCardBeginsANewRunAtItsFirstBlock) {
  const BlockResults& results = program_->results;
  const meters::Trend& trend = results.trend();
  Settle();
  Block(1);
  ASSERT_EQ(trend.RunStatsSince(0).count, 2);
  const double before = trend.run_start();
  program_->SwitchDevices(meters::testing::ScriptedCard("USB Audio", input_));
  EXPECT_EQ(trend.run_start(), before);  // no block of it yet
  Block(2, 0);                           // silence: no reading
  EXPECT_EQ(trend.run_start(), 2);
  EXPECT_EQ(trend.RunStatsSince(0).count, 0);
  EXPECT_FALSE(trend.RunFirst());
  EXPECT_EQ(trend.size(), 2u);  // the earlier card's readings stay on the record
  for (int block = 0; block < 2 * kPreciseSettleBlocks && trend.RunStatsSince(0).count == 0;
       ++block) {
    Block(3 + block);
  }
  EXPECT_EQ(trend.RunStatsSince(0).count, 1);
  EXPECT_EQ(trend.run_start(), 2);
}

TEST_F(BlockResultsTest, TheLogRowIsTheBlocksRecordWithTheWiringCheck) {
  const BlockResults& results = program_->results;
  const auto when = std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 50));
  // Before the tone is back there is no check to tell, and no value to log.
  Block(0);
  std::vector<std::string> row = program_->LogRow(when);
  ASSERT_EQ(row.size(), LogHeader().size());
  EXPECT_EQ(row[0], meters::IsoLocalTime(when, true));
  EXPECT_EQ(row[1], "rxlow");
  EXPECT_EQ(row[9], "0");  // settled
  EXPECT_EQ(row[11], "");  // value
  EXPECT_EQ(row[24], "");  // wiring
  EXPECT_EQ(row[29], "");  // averaged: the bench has no mean yet
  Settle();
  row = program_->LogRow(when);
  EXPECT_EQ(results.wiring().fault, WiringFault::kNone) << results.wiring().text;
  EXPECT_FALSE(results.wiring().text.empty());
  EXPECT_EQ(row[24], results.wiring().text);
  // The bench's columns follow the design's, in the headline's unit.
  EXPECT_EQ(LogHeader()[25], "nominal");
  EXPECT_EQ(row[29], "1");
  EXPECT_NEAR(std::stod(row[30]), 680, 0.1);
  EXPECT_GT(std::stod(row[31]), 0);
  EXPECT_EQ(row[2], "200");
  EXPECT_EQ(row[9], "1");
  EXPECT_NEAR(std::stod(row[11]), 680, 0.1);
  EXPECT_EQ(row[12], "Ом");
  EXPECT_EQ(row[6], program_->meter.display.Label9.text);
}

TEST_F(BlockResultsTest, TheResultLineIsThePreciseOnceItHasAReadingWhenChosen) {
  const MeterDisplay& peak = program_->meter.display;
  const PreciseLabels& precise = program_->precise.labels();
  const auto shows = [&](const LabelState& l9, const LabelState& l12, const LabelState& l10) {
    const ResultLine line = program_->result_line();
    return line.Label9 == &l9 && line.Label12 == &l12 && line.Label10 == &l10;
  };
  // Until the precise measurement has written its labels, the option changes nothing.
  program_->precise_display = true;
  EXPECT_TRUE(shows(peak.Label9, peak.Label12, peak.Label10));
  Settle();
  ASSERT_TRUE(precise.Label9.written);
  EXPECT_TRUE(shows(precise.Label9, precise.Label12, precise.Label10));
  EXPECT_EQ(program_->result_line().Label9->text, " 680.0");
  // The option is read as the line is shown, not when the block came.
  program_->precise_display = false;
  EXPECT_TRUE(shows(peak.Label9, peak.Label12, peak.Label10));
}

TEST_F(BlockResultsTest, WithoutACalibrationTheShareIsTheTypedShuntsAndThereIsNoShunt) {
  const BlockResults& results = program_->results;
  Settle();
  // The typed shunt sets the scale: its tolerance is all the calibration's share.
  const PreciseReading& r = program_->precise.reading();
  const std::optional<LcrReading>& main = results.readings().main();
  ASSERT_TRUE(main && main->calibration_part);
  EXPECT_NEAR(*main->calibration_part, r.value * kTypedShuntTolerance, 1e-9 * r.value);
  EXPECT_EQ(r.calibration_notes, unsigned{kUncalibrated});
  EXPECT_FALSE(results.card_input());
  EXPECT_FALSE(results.shunt());
  EXPECT_EQ(results.calibration_slot(), ReferenceSlot::kOneKilohm);
  CheckRadioButton(program_->meter, Radio::RadioButton6, [](const std::string&) {});
  Block(1);
  EXPECT_EQ(results.calibration_slot(), SlotOf(MeasureMode::RxHigh));
}

}  // namespace
}  // namespace ommix
