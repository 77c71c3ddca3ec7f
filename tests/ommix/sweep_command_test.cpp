// "ommix --sweep" run live on the simulated jig from a folder with the shipped data: its lines,
// its CSV file read back by another reader, and its bad usage.
#include "ommix/app/sweep_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "common/audio/sim_devices.h"
#include "ommix/app/command_line.h"
#include "ommix/app/console_command.h"
#include "tests/support/command.h"
#include "tests/support/csv_file.h"
#include "tests/support/files.h"

namespace ommix {
namespace {

namespace fs = std::filesystem;

class SweepCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"ommix.dat", "ommix_r.dat", "rang"}) {
      fs::copy_file(fs::path(METERS_DATA_DIR) / name, dir_.path() / name);
    }
  }
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), "--sweep");
    return command_.Run(args);
  }

  meters::testing::WorkDir dir_{"ommix_sweep"};
  meters::testing::CommandRun command_{RunSweepCommand};
};

// A loudspeaker's resonance, four points around it; the CSV as a spreadsheet reads it. Each
// point is printed once its value is final, so one measured again at the end (its blocks rang
// on and did not agree) comes after the others, in the log as on the output.
TEST_F(SweepCommandTest, ASweepPrintsItsPointsAndWritesThemAsCsv) {
  const std::string keys = "net=r6.2+l0.4m+(r40|l20m|c400u)";
  ASSERT_EQ(Run({"--csv", "z.csv", "--points", "4", "--to", "80", "--device", "sim:" + keys,
                 "--from", "40"}),
            0)
      << command_.err();
  EXPECT_EQ(command_.err(),
            "ommix: sweeping 4 points from 40 to 80 Hz on sim:" + keys +
                " at 48000 Hz in mode rxlow\n"
                "ommix: reference 1k is not calibrated: the scale of R, X and |Z| rests on the "
                "typed shunt, within 1 %\n");
  const std::vector<std::string> lines = command_.Lines();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "f/Hz\tR/ohm\tX/ohm\t|Z|/ohm\tphase/deg\tsigma/ohm\tsigma/deg\treading");
  std::vector<double> printed;  // the points' frequencies in the order printed
  for (std::size_t i = 1; i <= 4; ++i) printed.push_back(std::stod(lines[i]));
  std::vector<double> sorted = printed;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<double>{40, 50, 63, 80}));
  EXPECT_EQ(lines[5].substr(0, 25), "resonance: |Z| maximum at");

  std::string error;
  const auto records = meters::testing::ReadCsv("z.csv", error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0], (std::vector<std::string>{
                            "frequency_hz", "resistance_ohm", "reactance_ohm", "magnitude_ohm",
                            "phase_deg", "sigma_ohm", "phase_sigma_deg", "usable", "issue",
                            "better_mode", "blocks", "left_dbfs", "right_dbfs", "calibration"}));
  for (std::size_t i = 1; i < records.size(); ++i) {
    const auto& r = records[i];
    SCOPED_TRACE(r[0]);
    ASSERT_EQ(r.size(), 14u);
    EXPECT_EQ(std::stod(r[0]), printed[i - 1]);
    const std::complex<double> z = meters::JigComponentImpedance(keys, std::stod(r[0]));
    EXPECT_NEAR(std::stod(r[1]), z.real(), 0.005 * std::abs(z));
    EXPECT_NEAR(std::stod(r[2]), z.imag(), 0.005 * std::abs(z));
    EXPECT_NEAR(std::stod(r[3]) / std::abs(z), 1, 0.005);
    EXPECT_NEAR(std::stod(r[4]), std::arg(z) * 180 / 3.141592653589793, 0.5);
    // Uncalibrated, |Z|'s σ takes in the typed shunt's 1 %, and the phase's none of it.
    EXPECT_GE(std::stod(r[5]), 0.01 * std::stod(r[3]));
    EXPECT_LT(std::stod(r[6]), 0.05);
    EXPECT_EQ(r[7], "1");
    EXPECT_EQ(r[8], "");
    EXPECT_GT(std::stoi(r[10]), 0);
    EXPECT_EQ(r[13], "not calibrated: the scale rests on the typed shunt");
  }
}

// A calibration made on another card (the jig's card is its name without what is in its clamps)
// and over less than the sweep's span: told once at the start, and on every point it touches.
TEST_F(SweepCommandTest, ACalibrationOfAnotherCardIsToldAtTheStartAndOnEachPoint) {
  meters::testing::CommandRun console{RunConsoleCommand};
  ASSERT_EQ(console.Run({"--console", "--device", "sim:gain2=1.0001", "--calibrate", "short"}), 0)
      << console.err();
  ASSERT_EQ(Run({"--device", "sim:r=4.7k", "--from", "10", "--to", "1000", "--points", "3", "--csv",
                 "z.csv"}),
            0)
      << command_.err();
  EXPECT_EQ(command_.err(),
            "ommix: sweeping 3 points from 10 to 1000 Hz on sim:r=4.7k at 48000 Hz in mode rxlow\n"
            "ommix: the calibration of reference 1k was made on another sound card "
            "(sim:gain2=1.0001; the sweep runs on sim:), covers 20 to 20480 Hz, not all of the "
            "sweep's 10 to 1000 Hz, has no load: the scale rests on the typed shunt; the "
            "sweep's points may be off\n");
  const std::vector<std::string> lines = command_.Lines();
  ASSERT_GE(lines.size(), 4u);
  const struct {
    const char* frequency;
    const char* reading;
    const char* log;
  } points[] = {
      {"10", "ok; calibration of another card; outside the calibrated span; no load calibrated",
       "the calibration was made on another sound card; the frequency lies outside the "
       "calibrated span; no load: the scale rests on the typed shunt"},
      {"100", "ok; calibration of another card; no load calibrated",
       "the calibration was made on another sound card; no load: the scale rests on the typed "
       "shunt"},
      {"1000", "ok; calibration of another card; no load calibrated",
       "the calibration was made on another sound card; no load: the scale rests on the typed "
       "shunt"},
  };
  std::string error;
  const auto records = meters::testing::ReadCsv("z.csv", error);
  ASSERT_EQ(records.size(), 4u) << error;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::vector<std::string> fields = command_.Fields(static_cast<int>(i) + 1);
    ASSERT_EQ(fields.size(), 8u);
    EXPECT_EQ(fields[0], points[i].frequency);
    EXPECT_EQ(fields[7], points[i].reading);
    EXPECT_EQ(records[i + 1][13], points[i].log);
  }
}

TEST_F(SweepCommandTest, BadUsageIsToldWithStatus2) {
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--from", "5"}, "option --from: 5 is out of range; the sweep takes 10 to 20000 Hz"},
      {{"--to", "30k"}, "option --to: '30k' is not a number"},
      {{"--to", "30000"}, "option --to: 30000 is out of range"},
      {{"--from", "2000", "--to", "1000"}, "option --from: 2000 Hz is not below --to 1000 Hz"},
      {{"--points", "1"}, "option --points"},
      {{"--points", "0x10"}, "option --points"},
      {{"--averages", "0"}, "option --averages"},
      {{"--averages", "101"}, "option --averages"},
      {{"--mode", "rc"}, "option --mode: 'rc' is not rxlow, rxhigh, cxlow, cxhigh or lx"},
      {{"--csv", "ommix.dat"}, "'ommix.dat' would overwrite ommix.dat"},
      {{"--csv", ""}, "option --csv: the file name is empty"},
      {{"--blocks", "3"}, "unknown option '--blocks'"},
      {{"--device", "sim:net=r1+"}, "at character 4, the network ends"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::vector<std::string> args = c.args;
    if (c.args[0] != "--device") args.insert(args.end(), {"--device", "sim:r=1k"});
    EXPECT_EQ(Run(args), 2);
    EXPECT_NE(command_.err().find(c.says), std::string::npos) << command_.err();
    EXPECT_NE(command_.err().find("usage: ommix --sweep"), std::string::npos);
    EXPECT_EQ(command_.out(), "");
  }
  // Beside another command.
  meters::testing::CommandRun ommix(
      [](std::span<const std::string> args, std::ostream& out, std::ostream& err) {
        return RunOmmix(args, out, err, {}, {});
      });
  EXPECT_EQ(ommix.Run({"--sweep", "--console"}), 2);
}

}  // namespace
}  // namespace ommix
