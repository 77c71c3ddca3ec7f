// "hertzo --console" run live on the simulated signal source from a folder with the shipped
// data.
#include "hertzo/app/console_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hertzo/app/command_line.h"
#include "hertzo/core/log_row.h"
#include "tests/support/command.h"
#include "tests/support/csv_file.h"
#include "tests/support/files.h"
#include "tests/support/option_order.h"

namespace hertzo {
namespace {

namespace fs = std::filesystem;

// Runs from a folder that holds the shipped data.
class HertzoConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(fs::path(METERS_DATA_DIR) / "hz.dat", dir_.path() / "hz.dat");
  }
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), "--console");
    return command_.Run(args);
  }
  std::vector<std::string> Lines() const { return command_.Lines(); }

  meters::testing::WorkDir dir_{"hertzo_console"};
  meters::testing::CommandRun command_{RunConsoleCommand};
};

TEST_F(HertzoConsoleTest, MeasuresBothChannelsAtTheStoredAndAtASwitchedRate) {
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--rate", "96000"}}) {
    std::vector<std::string> args = {"--device", "sim:f1=1500,f2=440", "--blocks", "8"};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_EQ(Run(args), 0) << command_.err();
    EXPECT_EQ(command_.err(), std::string("hertzo: measuring on sim:f1=1500,f2=440 at ") +
                                  (extra.empty() ? "48000" : "96000") +
                                  " Hz\nhertzo: columns: period L, frequency L, period R, "
                                  "frequency R\n");
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines.back().substr(0, lines.back().rfind('\t')),
              " 666.7 мкс\t1.5000 кГц\t 2.273 мс");
    // 440 Hz within what the count of whole samples resolves, a sample at either end of the
    // 12000 frames of a block: which crossings a block holds depends on where it begins, and a
    // block dropped under load shifts that.
    const std::string right = lines.back().substr(lines.back().rfind('\t') + 1);
    EXPECT_NEAR(std::stod(right), 440, 440 * 2.0 / 12000 * 1.1) << lines.back();
    EXPECT_TRUE(right.ends_with(" Гц")) << lines.back();
  }
  EXPECT_EQ(meters::testing::ReadFile("hz.dat"),
            meters::testing::ReadFile(fs::path(METERS_DATA_DIR) / "hz.dat"));  // never written
}

// The precise fields of the slow noisy signal that the edge count miscounts.
TEST_F(HertzoConsoleTest, PreciseFieldsAfterEveryBlock) {
  ASSERT_EQ(Run({"--device", "sim:f1=1000,f2=50,noise=10", "--rate", "192000", "--blocks", "4",
                 "--precise"}),
            0)
      << command_.err();
  ASSERT_EQ(Lines().size(), 4u);
  EXPECT_NE(command_.err().find("hertzo: columns: period L, frequency L, period R, frequency R, "
                                "precise L, sigma L, clock error, precise R, sigma R, phase R-L, "
                                "delay R-L\n"),
            std::string::npos)
      << command_.err();
  for (int line = 0; line < 4; ++line) {
    const auto fields = command_.Fields(line);
    ASSERT_EQ(fields.size(), 11u);
    EXPECT_EQ(fields[4].substr(0, 8), "1000.000") << fields[4];
    EXPECT_EQ(fields[9] + fields[10], "");  // no phase between other frequencies
    EXPECT_EQ(fields[6], "+0.000 ppm");
    EXPECT_EQ(fields[7].substr(0, 6), "50.000") << fields[7] << ", edge count " << fields[3];
  }
}

// With --header the names come first on standard output instead, one for every field.
TEST_F(HertzoConsoleTest, HeaderNamesEveryFieldOnTheFirstLine) {
  for (const bool precise : {false, true}) {
    std::vector<std::string> args = {"--device", "sim:f1=1500,f2=440", "--blocks", "2", "--header"};
    if (precise) args.push_back("--precise");
    ASSERT_EQ(Run(args), 0) << command_.err();
    EXPECT_EQ(command_.err().find("columns"), std::string::npos) << command_.err();
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("period L\tfrequency L\tperiod R\tfrequency R", 0), 0u) << lines[0];
    EXPECT_EQ(command_.Fields(0).size(), precise ? 11u : 4u) << lines[0];
    EXPECT_EQ(command_.Fields(1).size(), command_.Fields(0).size()) << lines[1];
  }
}

TEST_F(HertzoConsoleTest, TheCsvLogHoldsEveryLineAndThePreciseFrequencies) {
  ASSERT_EQ(Run({"--device", "sim:f1=1500,f2=440", "--blocks", "4", "--csv", "f.csv"}), 0)
      << command_.err();
  EXPECT_EQ(meters::testing::ReadFile("f.csv").substr(0, 3), "\xEF\xBB\xBF");
  std::string error;
  auto records = meters::testing::ReadCsv("f.csv", error);
  ASSERT_EQ(records.size(), 5u) << error;
  EXPECT_EQ(records[0], LogHeader());
  for (std::size_t i = 1; i < records.size(); ++i) {
    const auto& r = records[i];
    ASSERT_EQ(r.size(), 23u) << i;
    const auto f = command_.Fields(static_cast<int>(i - 1));
    EXPECT_EQ(r[1], "48000");
    EXPECT_EQ(std::vector<std::string>(r.begin() + 2, r.begin() + 6), f);
    EXPECT_NEAR(std::stod(r[6]), 1500, 1e-3) << r[6];  // left: Hz, ppm, method, amplitude
    EXPECT_LT(std::stod(r[7]), 1) << r[7];
    EXPECT_EQ(r[8], "sine_fit");
    EXPECT_NEAR(std::stod(r[9]), 10000, 10) << r[9];
    EXPECT_EQ(r[10], "1");
    EXPECT_NEAR(std::stod(r[11]), 440, 1e-3) << r[11];
    EXPECT_EQ(std::vector<std::string>(r.begin() + 15, r.end()),
              (std::vector<std::string>{"1", "block", "0.25", "0", "", "", "", ""}));
  }

  // Until the first 1 s gate has ended the numbers are empty, not 0.
  ASSERT_EQ(Run({"--device", "sim:f1=1500", "--blocks", "2", "--precise", "--gate", "1", "--csv",
                 "g.csv"}),
            0)
      << command_.err();
  records = meters::testing::ReadCsv("g.csv", error);
  ASSERT_EQ(records.size(), 3u) << error;
  EXPECT_EQ(std::vector<std::string>(records[2].begin() + 6, records[2].end()),
            (std::vector<std::string>{"", "", "", "", "0", "", "", "", "", "0", "", "", "0", "", "",
                                      "", ""}));

  EXPECT_EQ(Run({"--device", "sim:f1=1500", "--blocks", "1", "--csv", "no/such.csv"}), 1);
  EXPECT_EQ(command_.err(), "hertzo: no/such.csv: File not found.\n");
  EXPECT_EQ(command_.out(), "");
}

// One frequency on both inputs, the right a quarter period behind and so noisy that the blocks
// are read by their crossings: the line's last two fields and the log's last four columns give
// the right's phase and delay against the left, each block's within its uncertainty.
TEST_F(HertzoConsoleTest, ThePhaseAndTheDelayOfOneFrequencyOnBoth) {
  ASSERT_EQ(Run({"--device", "sim:f1=1000,f2=1000,ph2=-90,noise=1500", "--blocks", "4", "--precise",
                 "--csv", "p.csv"}),
            0)
      << command_.err();
  std::string error;
  const auto records = meters::testing::ReadCsv("p.csv", error);
  ASSERT_EQ(records.size(), 5u) << error;
  const std::vector<std::string>& header = records[0];
  EXPECT_EQ(std::vector<std::string>(header.end() - 4, header.end()),
            (std::vector<std::string>{"phase_deg", "phase_sigma_deg", "delay_s", "delay_sigma_s"}));
  for (int line = 0; line < 4; ++line) {
    SCOPED_TRACE(line);
    const auto fields = command_.Fields(line);
    ASSERT_EQ(fields.size(), 11u);
    const auto& r = records[static_cast<std::size_t>(line) + 1];
    ASSERT_EQ(r.size(), 23u);
    EXPECT_EQ(r[8], "crossings");
    const double phase = std::stod(r[19]), phase_sd = std::stod(r[20]);
    const double delay = std::stod(r[21]), delay_sd = std::stod(r[22]);
    EXPECT_NEAR(phase, -90, 5 * phase_sd);
    EXPECT_LT(phase_sd, 3);
    EXPECT_NEAR(delay, 250e-6, 5 * delay_sd);
    EXPECT_NEAR(delay, -phase / 360 / 1000, 1e-4 * delay);  // the period within 100 ppm
    // The console writes the same with their uncertainties, to two digits of them.
    EXPECT_NEAR(std::stod(fields[9]), phase, 0.06 * phase_sd) << fields[9];
    EXPECT_NEAR(std::stod(fields[9].substr(fields[9].find(" ± ") + 4)), phase_sd, 0.06 * phase_sd)
        << fields[9];
    EXPECT_TRUE(fields[9].ends_with("°")) << fields[9];
    EXPECT_NEAR(std::stod(fields[10]) * 1e-6, delay, 0.06 * delay_sd) << fields[10];
    EXPECT_TRUE(fields[10].ends_with(" мкс")) << fields[10];
  }
}

TEST_F(HertzoConsoleTest, ErrorsOfStartUpAndOfTheRate) {
  EXPECT_EQ(Run({"--device", "sim:f1=1000", "--rate", "96k", "--blocks", "1"}), 2);
  EXPECT_NE(command_.err().find("option --rate: '96k' is not one of 48000, 96000, 192000"),
            std::string::npos)
      << command_.err();
  EXPECT_EQ(Run({"--blocks", "-1"}), 2);
  fs::remove("hz.dat");
  EXPECT_EQ(Run({"--device", "sim:f1=1000", "--blocks", "1"}), 1);
  EXPECT_NE(command_.err().find("File not found."), std::string::npos);
}

// A log over the settings file would empty it before it is read: refused as bad usage,
// whatever name leads to the file, and the settings stay.
TEST_F(HertzoConsoleTest, ALogOverTheSettingsFileIsRefused) {
  const std::string settings = meters::testing::ReadFile("hz.dat");
  fs::create_symlink("hz.dat", "link.csv");
  fs::create_directory("sub");
  const std::pair<std::string, std::string> cases[] = {
      {"hz.dat", "option --csv: 'hz.dat' would overwrite hz.dat, a file the program reads"},
      {"link.csv", "option --csv: 'link.csv' would overwrite hz.dat"},
      {"sub/../hz.dat", "option --csv: 'sub/../hz.dat' would overwrite hz.dat"},
      {"", "option --csv: the file name is empty"},
  };
  for (const auto& [log, told] : cases) {
    EXPECT_EQ(Run({"--device", "sim:f1=1000", "--blocks", "1", "--csv", log}), 2) << log;
    EXPECT_EQ(command_.err().find("hertzo: " + told), 0u) << command_.err();
    EXPECT_EQ(meters::testing::ReadFile("hz.dat"), settings);
  }
}

// Errors about the settings' content name the file, and show its control bytes escaped.
TEST_F(HertzoConsoleTest, ContentErrorsNameTheFileAndEscapeControlBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"48k\r\n0\r\n", "hertzo: hz.dat: '48k' is not a valid integer value.\n"},
      {std::string("48000\r\n1\0\x01\x1b[2J\r\n", 16),
       "hertzo: hz.dat: '1\\x00\\x01\\x1b[2J' is not a valid integer value.\n"},
  };
  for (const auto& [content, told] : cases) {
    meters::testing::WriteFile("hz.dat", content);
    EXPECT_EQ(Run({"--device", "sim:f1=1000", "--blocks", "1"}), 1);
    EXPECT_EQ(command_.err(), told);
  }
}

TEST_F(HertzoConsoleTest, OutputThatCannotBeWrittenEndsTheRunWithOne) {
  // Without a block limit: the lost output itself must end the run.
  EXPECT_EQ(command_.RunToFullOutput({"--console", "--device", "sim:f1=1000"}), 1);
  EXPECT_NE(command_.err().find("hertzo: standard output: Write error.\n"), std::string::npos)
      << command_.err();
}

// With --desktop the meter runs in the per-user folder and reads "hz.dat" there, not in the
// working directory.
TEST_F(HertzoConsoleTest, RunsInThePerUserFolderWithDesktop) {
  const fs::path user = dir_.path() / "xdg" / "hertzo";
  fs::create_directories(user);
  fs::rename("hz.dat", user / "hz.dat");
  setenv("XDG_DATA_HOME", (dir_.path() / "xdg").c_str(), 1);
  EXPECT_EQ(Run({"--device", "sim:f1=1500", "--blocks", "1"}), 1);
  EXPECT_NE(command_.err().find("File not found."), std::string::npos) << command_.err();
  EXPECT_EQ(Run({"--device", "sim:f1=1500", "--blocks", "2", "--desktop"}), 0) << command_.err();
  EXPECT_EQ(fs::current_path(), user);
  EXPECT_NE(Lines().back().find("1.5000 кГц"), std::string::npos) << command_.out();
  unsetenv("XDG_DATA_HOME");
}

// Options go in any order, as a user adds them to the menu's command; two commands at once are
// bad usage, and a value is never taken for a command.
TEST_F(HertzoConsoleTest, OptionsGoInAnyOrderAndTwoCommandsAreRefused) {
  const fs::path user = dir_.path() / "xdg" / "hertzo";
  fs::create_directories(user);
  for (const char* name : {"hz.dat"}) fs::copy_file(name, user / name);
  setenv("XDG_DATA_HOME", (dir_.path() / "xdg").c_str(), 1);
  meters::testing::CommandRun program{[](std::span<const std::string> a, std::ostream& o,
                                         std::ostream& e) { return RunHertzo(a, o, e); }};
  meters::testing::ExpectOptionsInAnyOrder(
      program, {"hertzo", "sim:f1=1500,f2=440", "--measure", {}}, dir_.path());
  unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace hertzo
