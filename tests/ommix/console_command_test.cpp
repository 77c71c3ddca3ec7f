// "ommix --console" run live on the simulated jig from a folder with the shipped data.
#include "ommix/app/console_command.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <complex>
#include <filesystem>
#include <functional>
#include <future>
#include <numbers>
#include <string_view>
#include <thread>

#include "common/audio/sim_devices.h"
#include "ommix/app/analyze_command.h"
#include "ommix/app/command_line.h"
#include "ommix/core/calibration.h"
#include "ommix/core/log_row.h"
#include "tests/support/command.h"
#include "tests/support/csv_file.h"
#include "tests/support/files.h"
#include "tests/support/option_order.h"
#include "tests/support/wav_writer.h"

namespace ommix {
namespace {

namespace fs = std::filesystem;
using meters::testing::Split;

// Whether `text` is of the form `shape`, where '#' stands for a digit and '~' for a sign. (A
// plain loop: GCC 12 warns falsely inside std::regex in the sanitizer build.)
bool HasShape(std::string_view text, std::string_view shape) {
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool ok = shape[i] == '#'   ? c >= '0' && c <= '9'
                    : shape[i] == '~' ? c == '+' || c == '-'
                                      : c == shape[i];
    if (!ok) return false;
  }
  return true;
}

// Runs from a folder that holds the shipped data.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"ommix.dat", "ommix_r.dat", "rang"}) {
      fs::copy_file(fs::path(METERS_DATA_DIR) / name, dir_.path() / name);
    }
  }
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), "--console");
    return command_.Run(args);
  }
  std::vector<std::string> Last() const { return command_.Fields(-1); }

  meters::testing::WorkDir dir_{"ommix_console"};
  meters::testing::CommandRun command_{RunConsoleCommand};
};

TEST_F(ConsoleTest, AResistorSettlesAtItsValue) {
  ASSERT_EQ(Run({"--device", "sim:r=4.7k", "--blocks", "20"}), 0) << command_.err();
  EXPECT_EQ(Split(command_.out(), '\n').size(), 20u);
  EXPECT_EQ(Last()[5], "  4.70");
  EXPECT_EQ(Last()[6], " кОм");
  EXPECT_EQ(Last()[7], "  4.70");
  EXPECT_EQ(
      command_.err(),
      "ommix: measuring on sim:r=4.7k at 48000 Hz in mode rxlow\n"
      "ommix: columns: U1, U2, reference, frequency, U1/U2, value, unit, standard, warning\n");
  EXPECT_EQ(fs::file_size("ommix.dat"), fs::file_size(fs::path(METERS_DATA_DIR) / "ommix.dat"));
}

// The columns are named once, on standard error unless --header puts them first on standard
// output, and there is a name for every field of a line, with and without --precise.
TEST_F(ConsoleTest, TheColumnsAreNamedOnStandardErrorOrOnTheFirstLine) {
  for (const bool precise : {false, true}) {
    for (const bool header : {false, true}) {
      SCOPED_TRACE(std::string(precise ? "precise" : "") + (header ? " header" : ""));
      std::vector<std::string> args = {"--device", "sim:r=4.7k", "--blocks", "3"};
      if (precise) args.push_back("--precise");
      if (header) args.push_back("--header");
      ASSERT_EQ(Run(args), 0) << command_.err();
      std::vector<std::string> lines = command_.Lines();
      ASSERT_EQ(lines.size(), header ? 4u : 3u);
      const std::size_t told = command_.err().find("ommix: columns: U1, U2, reference,");
      EXPECT_EQ(told == std::string::npos, header) << command_.err();
      if (header) {
        EXPECT_EQ(lines[0].rfind("U1\tU2\treference\tfrequency\tU1/U2\tvalue\tunit\tstandard\t"
                                 "warning",
                                 0),
                  0u)
            << lines[0];
        const std::size_t names = Split(lines[0], '\t').size();
        EXPECT_EQ(names, precise ? 13u : 9u);
        for (std::size_t i = 1; i < lines.size(); ++i) {
          EXPECT_EQ(Split(lines[i], '\t').size(), names) << lines[i];
        }
      }
    }
  }
}

TEST_F(ConsoleTest, ACapacitorRetunesTheTestFrequency) {
  ASSERT_EQ(Run({"--device", "sim:c=100n", "--mode", "cxlow", "--blocks", "40"}), 0);
  EXPECT_EQ(Last()[3], "938 Гц");  // where U1/U2 is 2
  EXPECT_EQ(Last()[5], " 0.100");
  EXPECT_EQ(Last()[6], " мкФ");
}

TEST_F(ConsoleTest, ACoilShowsFromTheSeventhReactiveBlock) {
  ASSERT_EQ(Run({"--device", "sim:l=100m,rl=50", "--mode", "lx", "--blocks", "40"}), 0);
  const auto lines = Split(command_.out(), '\n');
  int first_shown = -1;
  for (std::size_t i = 0; i < lines.size() && first_shown < 0; ++i) {
    if (Split(lines[i], '\t')[6] == " мГн") first_shown = static_cast<int>(i);
  }
  ASSERT_GE(first_shown, 6);  // never before the seventh reactive block
  const double mh = std::stod(Last()[5]);
  EXPECT_NEAR(mh, 100, 3);
}

// The precise value: "100.0123 ±0.0098 нФ" as a number in the unit of the field.
double PreciseValue(const std::vector<std::string>& fields, const std::string& unit) {
  const auto parts = Split(fields.at(9), ' ');
  EXPECT_EQ(parts.size(), 3u) << fields.at(9);
  EXPECT_EQ(parts.at(2), unit) << fields.at(9);
  return std::stod(parts.at(0));
}

TEST_F(ConsoleTest, PreciseReadsALossyCapacitorAndASmallCoil) {
  ASSERT_EQ(Run({"--device", "sim:c=100n,r=2,noise=30", "--mode", "cxlow", "--blocks", "40",
                 "--precise"}),
            0)
      << command_.err();
  auto f = Last();
  ASSERT_EQ(f.size(), 13u);
  EXPECT_NEAR(PreciseValue(f, "нФ"), 100, 0.1);
  EXPECT_NEAR(std::stod(f[10].substr(4)), 2, 0.5) << f[10];              // "ESR 2.03 Ом"
  const double d = 2 * std::numbers::pi * std::stod(f[3]) * 2 * 100e-9;  // w R C
  EXPECT_EQ(f[11].substr(0, 2), "D ");
  EXPECT_NEAR(std::stod(f[11].substr(2)), d, 0.0003) << f[11];

  // The peak-to-peak reading shows nothing for the first blocks of the coil and then 12 to
  // 14 mH; the precise one reads it in either half once the tone is back.
  ASSERT_EQ(Run({"--device", "sim:l=10m,rl=10", "--mode", "lx", "--blocks", "20", "--precise"}), 0);
  f = Last();
  EXPECT_NEAR(PreciseValue(f, "мГн"), 10, 0.05);
  EXPECT_NEAR(std::stod(f[10].substr(4)), 10, 0.2) << f[10];
  EXPECT_EQ(f[11].substr(0, 2), "Q ");
}

TEST_F(ConsoleTest, AShortCalibrationWritesOnlyItsOwnFile) {
  ASSERT_EQ(Run({"--device", "sim:gain2=1.05,delay2=20u,noise=2", "--calibrate", "short"}), 0)
      << command_.err();
  EXPECT_NE(command_.err().find("ommix: calibrating the short through the 1 kOhm reference (modes "
                                "rxlow, cxlow, lx) on sim:gain2=1.05,delay2=20u,noise=2 at 48000 "
                                "Hz\n"),
            std::string::npos)
      << command_.err();
  EXPECT_NE(command_.err().find("short calibration through the 1 kOhm reference (modes rxlow, "
                                "cxlow, lx): 65 frequencies from 20.0 to 20480.0 Hz; written to "
                                "ommix_osl.dat\n"),
            std::string::npos)
      << command_.err();
  const FrequencyCalibration c = ReadFrequencyCalibration(kFrequencyCalibrationFile);
  const StandardCurve& curve = c.Curve(ReferenceSlot::kOneKilohm, Standard::kShort);
  EXPECT_EQ(curve.card, "sim:gain2=1.05,delay2=20u");  // the card, not what was in its clamps
  EXPECT_EQ(curve.rate, 48000);
  EXPECT_TRUE(HasShape(curve.time, "####-##-##T##:##:##~##:##")) << curve.time;
  std::complex<double> at_1k;
  double variance = 0;
  ASSERT_TRUE(curve.At(1000, at_1k, variance));
  EXPECT_LT(std::abs(at_1k - 1.05 * std::polar(1.0, -2 * std::numbers::pi * 1000 * 20e-6)), 1e-4);
  EXPECT_FALSE(fs::exists("ommix_cal.dat"));
  EXPECT_EQ(fs::file_size("ommix.dat"), fs::file_size(fs::path(METERS_DATA_DIR) / "ommix.dat"));

  EXPECT_EQ(Run({"--calibrate", "closed"}), 2);
  EXPECT_EQ(Run({"--calibrate", "load"}), 2);
  EXPECT_NE(command_.err().find("--load-ohms"), std::string::npos) << command_.err();
  EXPECT_EQ(Run({"--calibrate", "short", "--load-ohms", "1000"}), 2);
  EXPECT_EQ(Run({"--calibrate", "load", "--load-ohms", "-5"}), 2);
  // A calibration file that cannot be read is never replaced.
  fs::remove(kFrequencyCalibrationFile);
  fs::create_directory(kFrequencyCalibrationFile);
  EXPECT_EQ(Run({"--device", "sim:", "--calibrate", "open", "--mode", "rxhigh"}), 1);
  EXPECT_NE(command_.err().find("ommix: ommix_osl.dat: "), std::string::npos) << command_.err();
  EXPECT_TRUE(fs::is_directory(kFrequencyCalibrationFile));
}

// The jig's recording of tones played one after another, each for its number of frames.
void WriteJigRecording(const std::string& path, const std::string& keys,
                       const std::vector<std::pair<double, int>>& tones) {
  std::vector<meters::StereoFrame> played;
  for (const auto& [f, frames] : tones) {
    for (int n = 0; n < frames; ++n) {
      const double s = std::sin(2 * std::numbers::pi * f * n / 48000);
      played.push_back({static_cast<std::int16_t>(std::lrint(16384 * s)), 0});
    }
  }
  played.resize((played.size() + 4095) / 4096 * 4096);
  std::vector<short> samples;
  for (const meters::StereoFrame& frame : meters::RunJig(keys, 48000, played)) {
    samples.push_back(frame.left);
    samples.push_back(frame.right);
  }
  meters::testing::WritePcm16(path, 48000, samples);
}

TEST_F(ConsoleTest, ACalibrationFromARecordingIsWhatAnalyzeApplies) {
  const std::string card = "gain2=1.04,delay2=10u,ref=1000,noise=2";
  // The short: three tones in no order, of uneven lengths.
  WriteJigRecording("short.wav", "r=0," + card, {{5000, 30000}, {200, 45000}, {1000, 38000}});
  ASSERT_EQ(Run({"--device", "file:short.wav", "--calibrate", "short"}), 0) << command_.err();
  EXPECT_NE(command_.err().find("short calibration through the 1 kOhm reference (modes rxlow, "
                                "cxlow, lx): 3 frequencies from 200.0 to 5000.0 Hz"),
            std::string::npos)
      << command_.err();
  const FrequencyCalibration c = ReadFrequencyCalibration(kFrequencyCalibrationFile);
  EXPECT_EQ(c.Curve(ReferenceSlot::kOneKilohm, Standard::kShort).card,
            "");  // a recording tells nothing of the card it was made on

  // 4.7 kOhm through the same card: the uncorrected reading is 4 % off, the corrected one right;
  // at 10 kHz, beyond what the recording calibrated, it says so.
  WriteJigRecording("r.wav", "r=4700," + card, {{200, 5 * 4096}});
  WriteJigRecording("r10k.wav", "r=4700," + card, {{10000, 5 * 4096}});
  meters::testing::CommandRun analyze{RunAnalyzeCommand};
  const auto precise_value = [&analyze](const std::vector<std::string>& extra, const char* file,
                                        const char* freq) {
    std::vector<std::string> args = {"--analyze", file, "--mode",   "rxlow",
                                     "--freq",    freq, "--precise"};
    args.insert(args.end(), extra.begin(), extra.end());
    EXPECT_EQ(analyze.Run(args), 0) << analyze.err();
    const std::string field = analyze.Fields(-1).at(9);  // "4.7001 ±0.0004 кОм"
    return std::stod(field) * 1000;
  };
  EXPECT_GT(std::fabs(precise_value({}, "r.wav", "200") / 4700 - 1), 0.01);
  EXPECT_NEAR(precise_value({"--calibration", kFrequencyCalibrationFile}, "r.wav", "200") / 4700, 1,
              2e-4);
  // Without a load the typed shunt sets the scale, and the reading says so.
  EXPECT_EQ(analyze.err(), "ommix: precise reading: no load: the scale rests on the typed shunt\n");
  precise_value({"--calibration", kFrequencyCalibrationFile}, "r10k.wav", "10000");
  EXPECT_EQ(analyze.err(),
            "ommix: precise reading: the frequency lies outside the calibrated span; no load: the "
            "scale rests on the typed shunt\n");
  // The older file serves as well, and --calibration needs --precise.
  meters::testing::WriteFile("old.dat", " 1.04\r\n 1E-5\r\n0\r\n0\r\n");
  EXPECT_NEAR(precise_value({"--calibration", "old.dat"}, "r.wav", "200") / 4700, 1, 2e-4);
  EXPECT_EQ(analyze.Run({"--analyze", "r.wav", "--mode", "rxlow", "--freq", "200", "--calibration",
                         "old.dat"}),
            2);
}

// A standard that is not what its step claims is refused with what is wrong, whether it comes
// live or from a recording, and the calibration file stays byte for byte as it was.
TEST_F(ConsoleTest, WrongStandardsAreRefusedAndTheFileStaysAsItWas) {
  const std::string card = "gain2=1.04,delay2=10u,ref=1000,noise=2,";
  const std::vector<std::pair<double, int>> tones = {{200, 30000}, {1000, 30000}, {5000, 30000}};
  for (const auto& [name, keys] :
       std::vector<std::pair<const char*, const char*>>{{"open.wav", "c=1e-18,cpar=3p"},
                                                        {"short.wav", "r=0"},
                                                        {"load.wav", "r=1000"},
                                                        {"r4k7.wav", "r=4.7k"},
                                                        {"load20.wav", "r=1200"}}) {
    WriteJigRecording(name, card + keys, tones);
  }
  ASSERT_EQ(Run({"--device", "file:open.wav", "--calibrate", "open"}), 0) << command_.err();
  ASSERT_EQ(Run({"--device", "file:short.wav", "--calibrate", "short"}), 0) << command_.err();
  const std::string before = meters::testing::ReadFile(kFrequencyCalibrationFile);
  const struct {
    std::vector<std::string> args;
    const char* told;
  } wrong[] = {
      {{"--device", "file:r4k7.wav", "--calibrate", "short"},
       "Short calibration: the clamps hold about 4.4"},
      {{"--device", "file:load.wav", "--calibrate", "short"},
       "Short calibration: the clamps hold about 92"},
      {{"--device", "sim:" + card + "r=4.7k", "--calibrate", "short"},
       "kOhm at 1000 Hz, not a short"},
      {{"--device", "file:load20.wav", "--calibrate", "load", "--load-ohms", "1000"},
       "Load calibration: the clamps hold about 1.2"},
      {{"--device", "file:open.wav", "--calibrate", "load", "--load-ohms", "1000"},
       "Load calibration: the load and the open read alike at 1000 Hz"},
  };
  for (const auto& w : wrong) {
    std::vector<std::string> args = w.args;
    EXPECT_EQ(Run(args), 1) << args[1];
    EXPECT_NE(command_.err().find(w.told), std::string::npos) << command_.err();
    EXPECT_EQ(meters::testing::ReadFile(kFrequencyCalibrationFile), before) << args[1];
  }
  EXPECT_EQ(Run({"--device", "file:load.wav", "--calibrate", "load", "--load-ohms", "1000"}), 0)
      << command_.err();
}

// The calibration's options: what is wrong with them is said plainly, a step names the
// reference it measures through and the modes that share it, and Ctrl-C ends a step with
// nothing written, saying so, and status 1: the calibration asked for was not made.
TEST_F(ConsoleTest, CalibrationOptionsSayWhatTheyDo) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char* told;
  } cases[] = {
      {{"--calibrate", "load", "--load-ohms", "1000", "--load-tolerance", "-1"},
       2,
       "ommix: option --load-tolerance: '-1' is not a percentage from 0 to 50\n"},
      {{"--calibrate", "open", "--load-tolerance", "1"},
       2,
       "ommix: option --load-tolerance goes with --calibrate load\n"},
      {{"--device", "file:short.wav", "--calibrate", "short", "--mode", "lx"},
       0,
       "ommix: calibrating the short through the 1 kOhm reference (modes rxlow, cxlow, lx) on "
       "file:short.wav at 48000 Hz\n"},
      {{"--device", "file:short.wav", "--calibrate", "short", "--mode", "cxhigh"},
       0,
       "short calibration through the 10 Ohm reference (mode cxhigh): 1 frequency from 1000.0 to "
       "1000.0 Hz"},
  };
  WriteJigRecording("short.wav", "r=0,noise=2", {{1000, 30000}});
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.args), c.status) << command_.err();
    EXPECT_NE(command_.err().find(c.told), std::string::npos) << command_.err();
  }
  fs::remove(kFrequencyCalibrationFile);
  auto run = std::async(std::launch::async, [this] {
    return Run({"--device", "sim:r=0,noise=2", "--calibrate", "short"});
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  kill(getpid(), SIGINT);
  EXPECT_EQ(run.get(), 1);
  EXPECT_NE(command_.err().find("ommix: the calibration was interrupted; nothing written\n"),
            std::string::npos)
      << command_.err();
  EXPECT_FALSE(fs::exists(kFrequencyCalibrationFile));
}

// A calibration whose file cannot be written says so and ends with status 1, however the run
// itself ended.
TEST_F(ConsoleTest, ACalibrationThatCannotBeWrittenEndsWithOne) {
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* told;
  };
  const Case cases[] = {
      {"read-only",
       [] {
         meters::testing::WriteFile(kFrequencyCalibrationFile, "ommix frequency calibration 1\r\n");
         fs::permissions(kFrequencyCalibrationFile, fs::perms::owner_read | fs::perms::group_read);
       },
       "ommix: ommix_osl.dat: is write-protected: the calibration could not be kept.\n"},
      {"dangling link", [] { fs::create_symlink("no/such/cal.dat", kFrequencyCalibrationFile); },
       "ommix: ommix_osl.dat: leads to the folder no/such, which is not there.\n"},
      {"folder", [] { fs::create_directory(kFrequencyCalibrationFile); },
       "ommix: ommix_osl.dat: is a folder, not a file.\n"},
      {"link to itself",
       [] { fs::create_symlink(kFrequencyCalibrationFile, kFrequencyCalibrationFile); },
       "ommix: ommix_osl.dat: is a link that leads back to itself, not a file.\n"},
  };
  for (const Case& c : cases) {
    fs::remove_all(kFrequencyCalibrationFile);
    c.make();
    EXPECT_EQ(Run({"--device", "sim:gain2=1.05,noise=2", "--calibrate", "short"}), 1) << c.name;
    const std::string err = command_.err();
    EXPECT_NE(err.find(c.told), std::string::npos) << c.name << "\n" << err;
    // Found before the step measures.
    EXPECT_EQ(err.find("calibrating the short"), std::string::npos) << c.name << "\n" << err;
    EXPECT_EQ(err.find("written to"), std::string::npos) << c.name << "\n" << err;
  }
}

// A step merges its curve into the file as it stands: one an editor saved with an empty line
// at its end keeps its curves, and one cut short is moved aside, told, and a new file begun.
TEST_F(ConsoleTest, AStepKeepsTheCurvesOfTheFileAndMovesADamagedOneAside) {
  const std::string open =
      "ommix frequency calibration 1\r\ncurve none open\r\ntime 2027-01-04T23:00:00+01:00\r\n"
      "card sim:\r\nrate 48000\r\npoints 2\r\n100 1e-4 0 1e-12\r\n1000 1e-3 0 1e-12\r\n";
  const std::vector<std::string> args = {"--device", "sim:gain2=1.05,noise=2", "--calibrate",
                                         "short"};
  meters::testing::WriteFile(kFrequencyCalibrationFile, open + "\r\n");
  ASSERT_EQ(Run(args), 0) << command_.err();
  FrequencyCalibration c = ReadFrequencyCalibration(kFrequencyCalibrationFile);
  EXPECT_EQ(c.Curve(ReferenceSlot::kNone, Standard::kOpen).points.size(), 2u);
  EXPECT_FALSE(c.Curve(ReferenceSlot::kOneKilohm, Standard::kShort).empty());

  const std::string cut = open.substr(0, open.size() - 12);
  meters::testing::WriteFile(kFrequencyCalibrationFile, cut);
  ASSERT_EQ(Run(args), 0) << command_.err();
  const std::string err = command_.err();
  const std::string why = "ommix: ommix_osl.dat: line 8: 'FREQUENCY RE IM VARIANCE' expected; ";
  EXPECT_NE(err.find(why + "a calibration step will keep it beside"), std::string::npos) << err;
  const std::size_t kept = err.find(why + "it is kept as ");
  ASSERT_NE(kept, std::string::npos) << err;
  const std::size_t from = kept + why.size() + std::string("it is kept as ").size();
  const std::string name = err.substr(from, err.find(',', from) - from);
  EXPECT_TRUE(name.starts_with("ommix_osl.dat.refused-")) << name;
  EXPECT_EQ(meters::testing::ReadFile(name), cut);
  c = ReadFrequencyCalibration(kFrequencyCalibrationFile);
  EXPECT_TRUE(c.Curve(ReferenceSlot::kNone, Standard::kOpen).empty());
  EXPECT_FALSE(c.Curve(ReferenceSlot::kOneKilohm, Standard::kShort).empty());
}

// The log's column of that name.
std::size_t Column(const std::string& name) {
  const auto header = LogHeader();
  return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
}

TEST_F(ConsoleTest, TheCsvLogHoldsEveryLineAndThePreciseValue) {
  ASSERT_EQ(Run({"--device", "sim:r=4.7k", "--blocks", "10", "--csv", "r.csv"}), 0)
      << command_.err();
  EXPECT_EQ(meters::testing::ReadFile("r.csv").substr(0, 3), "\xEF\xBB\xBF");
  std::string error;
  const auto records = meters::testing::ReadCsv("r.csv", error);
  ASSERT_EQ(records.size(), 11u) << error;
  EXPECT_EQ(records[0], LogHeader());
  for (std::size_t i = 1; i < records.size(); ++i) {
    const auto& r = records[i];
    ASSERT_EQ(r.size(), records[0].size()) << i;
    const auto f = command_.Fields(static_cast<int>(i - 1));
    EXPECT_TRUE(HasShape(r[0], "####-##-##T##:##:##.###~##:##")) << r[0];
    EXPECT_EQ(r[1], "rxlow");
    EXPECT_EQ(r[2] + " Гц", f[3]);
    EXPECT_EQ(std::vector<std::string>(r.begin() + 3, r.begin() + 9),
              (std::vector<std::string>{f[0], f[1], f[4], f[5], f[6], f[7]}));
    // The wiring check has nothing to say until the tone is back, then finds the jig sound.
    EXPECT_EQ(r[Column("wiring")], r[Column("settled")] == "1" ? "Подключение в порядке" : "") << i;
  }
  // Before the tone is back the precise numbers are empty, not 0.
  const auto& first = records[1];
  EXPECT_EQ(first[Column("settled")], "0");
  for (const char* name : {"value", "unit", "uncertainty", "esr_ohm", "q"}) {
    EXPECT_EQ(first[Column(name)], "") << name;
  }
  const auto& last = records.back();
  EXPECT_EQ(last[Column("settled")], "1");
  EXPECT_EQ(last[Column("valid")], "1");
  EXPECT_NEAR(std::stod(last[Column("value")]), 4700, 10);
  EXPECT_EQ(last[Column("unit")], "Ом");
  EXPECT_NEAR(std::stod(last[Column("phase_deg")]), 0, 0.1);
  EXPECT_EQ(last[Column("left_clipped")], "0");
}

TEST_F(ConsoleTest, ARecordingWithoutAToneGivesNoPreciseReading) {
  // A constant on each input, as a card with its output unplugged and an offset records.
  meters::testing::WriteRecording("dc.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 10 * 4096,
                                  [](int channel, long) { return channel == 0 ? 0.03 : 0.015; });
  ASSERT_EQ(Run({"--device", "file:dc.wav", "--precise", "--csv", "dc.csv"}), 0) << command_.err();
  std::string error;
  const auto records = meters::testing::ReadCsv("dc.csv", error);
  ASSERT_EQ(records.size(), 11u) << error;
  EXPECT_EQ(records.back()[Column("settled")], "1");
  for (std::size_t i = 1; i < records.size(); ++i) {
    EXPECT_EQ(records[i][Column("valid")], "0") << i;
    for (const char* name : {"value", "unit", "uncertainty", "esr_ohm", "d", "q"}) {
      EXPECT_EQ(records[i][Column(name)], "") << i << " " << name;
    }
    EXPECT_EQ(command_.Fields(static_cast<int>(i - 1))[9], "-") << i;
  }
}

// Each file as the meter reads it at start-up: what standard error says, and the resistor's
// precise reading.
TEST_F(ConsoleTest, ACalibrationFileThatNoCalibrationWritesIsToldOnceAndNotApplied) {
  struct Case {
    std::string content;
    const char* told;    // nullptr: nothing
    bool older = false;  // the file is read and applied
  };
  const Case cases[] = {
      {" 1.00000000000000E+0300\r\n0\r\n0\r\n0\r\n\r\n\r\n",
       "ommix: ommix_cal.dat: line 1: gain 1e+300 is out of range.\n"},
      {"1\r\n-1E-3\r\n0\r\n0\r\n", "ommix: ommix_cal.dat: line 2: delay -0.001 is out of range.\n"},
      {std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16),
       "ommix: ommix_cal.dat: line 1: gain '‰PNG' is not a number.\n"},  // code page 1251
      // The earlier four-line file and the current six-line one.
      {"1.0\r\n0\r\n0\r\n0\r\n", nullptr},  // no correction at all
      {" 1.00000000000000E+0000\r\n 1.00000000000000E-0006\r\n 0.00000000000000E+0000\r\n"
       " 2.00000000000000E-0012\r\n2026-12-16T05:31:02+01:00\r\n2026-12-16T05:40:00+01:00\r\n",
       nullptr, true},
  };
  for (const Case& c : cases) {
    meters::testing::WriteFile("ommix_cal.dat", c.content);
    ASSERT_EQ(Run({"--device", "sim:r=4.7k", "--blocks", "10", "--precise"}), 0) << command_.err();
    const std::string err = command_.err();
    const std::string start =
        "ommix: measuring on sim:r=4.7k at 48000 Hz in mode rxlow\n"
        "ommix: columns: U1, U2, reference, frequency, U1/U2, value, unit, standard, warning, "
        "precise, ESR, D or Q, phase\n";
    // Told once: without a calibration, or with the older one, the typed shunt sets the scale.
    const std::string note = std::string("ommix: precise reading: ") +
                             (c.older ? "no load" : "not calibrated") +
                             ": the scale rests on the typed shunt\n";
    EXPECT_EQ(err, (c.told != nullptr ? std::string(c.told) : "") + start + note);
    // Uncorrected, or corrected by a calibration that barely changes a resistor.
    EXPECT_NEAR(PreciseValue(Last(), "кОм"), 4.7, 0.01) << err;
  }
}

TEST_F(ConsoleTest, ALogThatCannotBeCreatedOrWritten) {
  EXPECT_EQ(Run({"--device", "sim:r=4.7k", "--blocks", "3", "--csv", "no/such.csv"}), 1);
  EXPECT_EQ(command_.err(), "ommix: no/such.csv: File not found.\n");
  EXPECT_EQ(command_.out(), "");

  // The disk fills up after a record or two: told once, and measuring goes on.
  int status = 0;
  meters::testing::WithFileSizeLimit(701, [&] {
    status = Run({"--device", "sim:r=4.7k", "--blocks", "5", "--csv", "r.csv"});
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(command_.Lines().size(), 5u);
  const std::string told = "ommix: r.csv: Logging stopped: File too large.\n";
  const std::string err = command_.err();
  EXPECT_NE(err.find(told), std::string::npos) << err;
  EXPECT_EQ(err.find(told), err.rfind(told)) << err;
  std::string error;
  const auto records = meters::testing::ReadCsv("r.csv", error);
  ASSERT_GE(records.size(), 2u) << error;
  ASSERT_LT(records.size(), 6u);
  for (const auto& record : records) EXPECT_EQ(record.size(), LogHeader().size());
}

// A log over one of the files the run reads would empty it before it is read: refused as bad
// usage, whatever name leads to the file, before anything is written.
TEST_F(ConsoleTest, ALogOverTheProgramsOwnFilesIsRefused) {
  const std::string settings = meters::testing::ReadFile("ommix.dat");
  fs::create_symlink("ommix_r.dat", "link.csv");
  fs::create_directory("sub");
  meters::testing::WriteRecording("rec.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 4096,
                                  [](int, long) { return 0.0; });
  struct Case {
    std::vector<std::string> args;
    std::string told;
  };
  const Case cases[] = {
      {{"--csv", "ommix.dat"}, "'ommix.dat' would overwrite ommix.dat"},
      {{"--csv", "sub/../rang"}, "'sub/../rang' would overwrite rang"},
      {{"--csv", "link.csv"}, "'link.csv' would overwrite ommix_r.dat"},
      {{"--csv", (dir_.path() / "ommix.dat").string()}, "would overwrite ommix.dat"},
      // Not there yet, and still the program's own.
      {{"--csv", "./ommix_cal.dat"}, "'./ommix_cal.dat' would overwrite ommix_cal.dat"},
      {{"--device", "file:rec.wav", "--csv", "rec.wav"}, "'rec.wav' would overwrite rec.wav"},
      {{"--csv", ""}, "option --csv: the file name is empty"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--device", "sim:r=1k", "--blocks", "1"};
    if (c.args[0] == "--device") args.clear();
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (c.args[0] == "--device") args.insert(args.end(), {"--blocks", "1"});
    EXPECT_EQ(Run(args), 2) << c.told;
    EXPECT_EQ(command_.err().find("ommix: option --csv: "), 0u) << command_.err();
    EXPECT_NE(command_.err().find(c.told), std::string::npos) << command_.err();
    EXPECT_EQ(command_.out(), "");
  }
  EXPECT_EQ(meters::testing::ReadFile("ommix.dat"), settings);
  EXPECT_EQ(fs::file_size("ommix_r.dat"), fs::file_size(fs::path(METERS_DATA_DIR) / "ommix_r.dat"));
  EXPECT_FALSE(fs::exists("ommix_cal.dat"));
  EXPECT_GT(fs::file_size("rec.wav"), 4096u);

  // With --desktop the files are those of the per-user folder.
  const fs::path user = dir_.path() / "xdg" / "ommix";
  fs::create_directories(user);
  for (const char* name : {"ommix.dat", "ommix_r.dat", "rang"}) fs::copy_file(name, user / name);
  setenv("XDG_DATA_HOME", (dir_.path() / "xdg").c_str(), 1);
  EXPECT_EQ(Run({"--device", "sim:r=1k", "--blocks", "1", "--desktop", "--csv",
                 (user / "rang").string()}),
            2);
  EXPECT_NE(command_.err().find("would overwrite rang"), std::string::npos) << command_.err();
  EXPECT_EQ(Run({"--device", "sim:r=1k", "--blocks", "1", "--desktop", "--csv", "ommix.dat"}), 0)
      << command_.err();  // the working directory's file, which this run does not read
  unsetenv("XDG_DATA_HOME");
}

// Errors about a file's content name the file, and show its control bytes escaped.
TEST_F(ConsoleTest, ContentErrorsNameTheFileAndEscapeControlBytes) {
  meters::testing::WriteFile("rang", std::string("10+\n4.7\0x\n", 10));
  EXPECT_EQ(Run({"--device", "sim:r=1k", "--blocks", "1"}), 1);
  EXPECT_EQ(command_.err(), "ommix: rang: '4.7\\x00x' is not a valid integer value.\n");
}

TEST_F(ConsoleTest, StartUpFailuresUsageAndLostOutput) {
  EXPECT_EQ(Run({"--mode", "ohms"}), 2);
  EXPECT_EQ(Run({"--blocks", "0"}), 2);
  EXPECT_EQ(Run({"--device", "sim:x=1"}), 2);
  // Without a block limit: the lost output itself must end the run.
  EXPECT_EQ(command_.RunToFullOutput({"--console", "--device", "sim:r=1k"}), 1);
  EXPECT_NE(command_.err().find("ommix: standard output: Write error.\n"), std::string::npos)
      << command_.err();
  fs::remove("ommix.dat");
  EXPECT_EQ(Run({"--device", "sim:r=1k", "--blocks", "1"}), 1);
  EXPECT_NE(command_.err().find("File not found."), std::string::npos) << command_.err();
  EXPECT_FALSE(fs::exists("ommix.dat"));
}

TEST_F(ConsoleTest, ASwitchThatNeedsAnotherReferenceWarnsOnStandardError) {
  ASSERT_EQ(Run({"--device", "sim:r=220k,ref=0", "--mode", "rxhigh", "--blocks", "12"}), 0);
  EXPECT_NE(command_.err().find("Уберите R."), std::string::npos);
  EXPECT_NE(command_.err().find("at 48000 Hz in mode rxhigh\n"), std::string::npos);
  EXPECT_EQ(Last()[2], "    нет");
  EXPECT_EQ(Last()[6], " кОм");
  EXPECT_NEAR(std::stod(Last()[5]), 220, 3);
}

// With --desktop the meter runs in the per-user folder and reads its settings there, not in
// the working directory.
TEST_F(ConsoleTest, RunsInThePerUserFolderWithDesktop) {
  const fs::path user = dir_.path() / "xdg" / "ommix";
  fs::create_directories(user);
  for (const char* name : {"ommix.dat", "ommix_r.dat", "rang"}) fs::rename(name, user / name);
  setenv("XDG_DATA_HOME", (dir_.path() / "xdg").c_str(), 1);
  EXPECT_EQ(Run({"--device", "sim:r=4.7k", "--blocks", "1"}), 1);
  EXPECT_NE(command_.err().find("File not found."), std::string::npos) << command_.err();
  EXPECT_EQ(Run({"--device", "sim:r=4.7k", "--blocks", "8", "--desktop"}), 0) << command_.err();
  EXPECT_EQ(fs::current_path(), user);
  EXPECT_EQ(Last()[7], "  4.70");
  unsetenv("XDG_DATA_HOME");
}

// Options go in any order, as a user adds them to the menu's command; two commands at once are
// bad usage, and a value is never taken for a command.
TEST_F(ConsoleTest, OptionsGoInAnyOrderAndTwoCommandsAreRefused) {
  const fs::path user = dir_.path() / "xdg" / "ommix";
  fs::create_directories(user);
  for (const char* name : {"ommix.dat", "ommix_r.dat", "rang"}) fs::copy_file(name, user / name);
  setenv("XDG_DATA_HOME", (dir_.path() / "xdg").c_str(), 1);
  meters::testing::CommandRun program{[](std::span<const std::string> a, std::ostream& o,
                                         std::ostream& e) { return RunOmmix(a, o, e); }};
  meters::testing::ExpectOptionsInAnyOrder(
      program, {"ommix", "sim:r=4.7k", "--analyze", {"--mode", "rxlow", "--freq", "200"}},
      dir_.path());
  unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace ommix
