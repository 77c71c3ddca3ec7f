// "ommix --sweep" run live on the simulated jig from a folder with the shipped data: its lines,
// its CSV file read back by another reader, and its bad usage.
#include "ommix/app/sweep_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <numbers>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include "common/audio/sim_devices.h"
#include "ommix/app/command_line.h"
#include "ommix/app/console_command.h"
#include "tests/support/command.h"
#include "tests/support/csv_file.h"
#include "tests/support/files.h"
#include "tests/support/sanitizer.h"

namespace ommix {
namespace {

// Under ThreadSanitizer the simulated card falls behind real time: its sound drops out and
// its noise grows, so that a fast sweep rightly trusts too few points to locate a loudspeaker's
// peak. The tests of the sweep's figures then check only that it ran to its end.
bool FiguresUnderThreadSanitizer() {
  return meters::testing::kUnderThreadSanitizer;
}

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
  // Four points cannot fit the peak's model: it is told where it is and why it has no value.
  EXPECT_EQ(lines[5],
            "resonance: |Z| maximum near 56.3 Hz not located: too few good points "
            "around it");

  std::string error;
  const auto records = meters::testing::ReadCsv("z.csv", error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0],
            (std::vector<std::string>{"frequency_hz", "resistance_ohm", "reactance_ohm",
                                      "magnitude_ohm", "phase_deg", "sigma_ohm", "phase_sigma_deg",
                                      "usable", "issue", "better_mode", "blocks", "left_dbfs",
                                      "right_dbfs", "calibration", "scale"}));
  for (std::size_t i = 1; i < records.size(); ++i) {
    const auto& r = records[i];
    SCOPED_TRACE(r[0]);
    ASSERT_EQ(r.size(), 15u);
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
// The summary of a fast sweep of a loudspeaker: each resonance as value and deviation, the
// network's own within three of them, and its parameters; the same network swept with 4
// points says nothing false.
TEST_F(SweepCommandTest, TheSummaryGivesEachResonanceWithItsDeviationOrWhyNot) {
  const std::string keys = "net=r6.2+l0.4m+(r40|l20m|c400u)";
  ASSERT_EQ(Run({"--fast", "--device", "sim:" + keys}), 0) << command_.err();
  if (FiguresUnderThreadSanitizer()) return;
  std::vector<std::string> summary;
  for (const std::string& line : command_.Lines()) {
    if (line.rfind("resonance", 0) == 0 || line.rfind("loudspeaker: ", 0) == 0) {
      summary.push_back(line);
    }
  }
  ASSERT_EQ(summary.size(), 5u) << command_.out();
  EXPECT_NE(command_.out().find("\nloudspeaker model: Re "), std::string::npos) << command_.out();
  const std::regex located(
      R"(resonance: (\|Z\| maximum|\|Z\| minimum|phase zero) at ([0-9.]+) ±([0-9.]+) Hz, )"
      R"(\|Z\| ([0-9.]+) ±([0-9.]+) ohm, Q ([0-9.]+) ±([0-9.]+))");
  const double truth[] = {56.2564, 56.2874, 401.721, 429.822};
  for (std::size_t i = 0; i < 4; ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(summary[i], m, located)) << summary[i];
    EXPECT_LE(std::fabs(std::stod(m[2]) - truth[i]), 3 * std::stod(m[3]) + 1e-3) << summary[i];
  }
  // Re 6.2 ohm, fs 56.27 Hz, Qms 5.657 and Qes 0.877 of the network's elements.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      summary[4], m,
      std::regex(R"(^loudspeaker: Re ([0-9.]+) ±([0-9.]+) ohm, fs ([0-9.]+) ±([0-9.]+) Hz, .*)"
                 R"(Qms ([0-9.]+) ±([0-9.]+), Qes ([0-9.]+) ±([0-9.]+), Qts)")))
      << summary[4];
  const double model[] = {6.2, 56.270, 5.6569, 0.87681};
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_LE(std::fabs(std::stod(m[2 * k + 1]) - model[k]), 3 * std::stod(m[2 * k + 2]) + 1e-4)
        << summary[4];
  }

  ASSERT_EQ(Run({"--fast", "--points", "4", "--device", "sim:" + keys}), 0) << command_.err();
  for (const std::string& line : command_.Lines()) {
    if (line.rfind("resonance", 0) == 0) {
      EXPECT_NE(line.find("not located"), std::string::npos) << line;
    }
    EXPECT_EQ(line.rfind("loudspeaker", 0), std::string::npos) << line;
  }
}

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

// Vas by an added mass from two fast sweeps of the jig's loudspeaker (Bl 7 T m, so that 10 g on
// the cone makes Cmes 604.08 uF; a cone of 13 cm): the model's line, the first sweep's, the Vas
// line, and the parameters beside the log.
TEST_F(SweepCommandTest, VasByAnAddedMassFromTheFirstSweepsLog) {
  const std::vector<std::string> span = {"--fast", "--from",   "15", "--to",
                                         "2000",   "--points", "61"};
  std::vector<std::string> first = span;
  first.insert(first.end(),
               {"--device", "sim:net=r6.2+l0.4m+(r40|l20m|c400u)", "--csv", "free.csv"});
  ASSERT_EQ(Run(first), 0) << command_.err();
  if (!FiguresUnderThreadSanitizer()) {
    EXPECT_NE(command_.out().find("\nloudspeaker model: Re 6.2"), std::string::npos)
        << command_.out();
  }
  std::vector<std::string> second = span;
  second.insert(second.end(),
                {"--device", "sim:net=r6.2+l0.4m+(r40|l20m|c604.0816327u)", "--first", "free.csv",
                 "--added-mass", "10g", "--cone-diameter", "13cm", "--csv", "mass.csv"});
  ASSERT_EQ(Run(second), 0) << command_.err();
  if (FiguresUnderThreadSanitizer()) return;
  const std::string out = command_.out();
  EXPECT_NE(out.find("\nfirst sweep's loudspeaker model: Re 6.2"), std::string::npos) << out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m,
                                std::regex("\nvas \\(added mass\\): Vas ([0-9.]+) ±([0-9.]+) l, "
                                           "Mms ([0-9.]+) ±[0-9.]+ g")))
      << out;
  // Vas = rho c^2 Sd^2 Cms, Cms = Lces / Bl^2.
  const double sd = std::numbers::pi * 0.065 * 0.065;
  const double vas = 1.18 * 343 * 343 * sd * sd * 20e-3 / 49;
  EXPECT_NEAR(std::stod(m[1]) * 1e-3 / vas, 1, 0.02);
  EXPECT_NEAR(std::stod(m[2]) / std::stod(m[1]), 0.1, 0.01);  // the cone's 5 %, twice
  EXPECT_NEAR(std::stod(m[3]), 19.6, 0.2);
  std::string error;
  const auto records = meters::testing::ReadCsv("mass-speaker.csv", error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records[0], (std::vector<std::string>{"name", "value", "sigma", "unit"}));
  const auto vas_row = std::find_if(records.begin(), records.end(),
                                    [](const auto& r) { return !r.empty() && r[0] == "Vas"; });
  ASSERT_NE(vas_row, records.end());
  EXPECT_NEAR(std::stod((*vas_row)[1]) / vas, 1, 0.02);
  EXPECT_EQ((*vas_row)[3], "m3");
}

TEST_F(SweepCommandTest, VasOptionsThatDoNotFitAreTold) {
  meters::testing::WriteFile(dir_.path() / "a.csv", "x");
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--added-mass", "10g"}, "option --first: Vas needs the first sweep's points"},
      {{"--first", "a.csv", "--cone-area", "1m2"}, "give --added-mass or --box-volume with it"},
      {{"--first", "a.csv", "--added-mass", "10g"}, "give --cone-diameter or --cone-area"},
      {{"--added-mass", "10g", "--box-volume", "1l"}, "--box-volume: give one, not both"},
      {{"--cone-diameter", "13cm", "--cone-area", "1m2"}, "--cone-area: give one, not both"},
      {{"--first", "a.csv", "--added-mass", "10 g", "--cone-area", "1m2"},
       "option --added-mass: '10 g' is not a mass; write a number in SI units or with one of g, "
       "kg right after it"},
      {{"--first", "a.csv", "--box-volume", "20L", "--cone-area", "1m2"},
       "option --box-volume: '20L' is not a volume"},
      {{"--first", "a.csv", "--box-volume", "0l", "--cone-area", "1m2"},
       "option --box-volume: '0l' is not above 0"},
      {{"--first", "a.csv", "--added-mass", "1e", "--cone-diameter", "13in"},
       "option --added-mass: '1e' is not a mass"},
      {{"--first", "a.csv", "--added-mass", "1g", "--cone-diameter", "13in"},
       "option --cone-diameter: '13in' is not a length; write a number in SI units or with one "
       "of mm, cm, m"},
      {{"--first", "a.csv", "--added-mass", "1g", "--cone-area", "130cm"},
       "option --cone-area: '130cm' is not an area"},
      {{"--first", "a.csv", "--added-mass", "1g", "--cone-area", "1m2", "--mass-tolerance", "200%"},
       "option --mass-tolerance: '200%' is not a tolerance from 0 to 100 %"},
      {{"--first", "a.csv", "--added-mass", "1g", "--cone-area", "1m2", "--csv", "a.csv"},
       "option --csv: 'a.csv' would overwrite the first sweep's points"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--device", "sim:r=1k"});
    EXPECT_EQ(Run(args), 2);
    EXPECT_NE(command_.err().find(c.says), std::string::npos) << command_.err();
    EXPECT_EQ(command_.out(), "");
  }
  // A first sweep's file that is not a sweep's log: no sweep, status 1.
  EXPECT_EQ(Run({"--first", "a.csv", "--added-mass", "10g", "--cone-area", "1m2", "--device",
                 "sim:r=1k"}),
            1);
  EXPECT_NE(command_.err().find("a.csv: line 1: not a sweep's CSV log"), std::string::npos)
      << command_.err();
  EXPECT_EQ(command_.out(), "");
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
