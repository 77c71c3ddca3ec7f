// "hertzo --measure" on recordings made in several formats and rates, its errors, and the
// program's command line as a whole.
#include "hertzo/app/measure_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "hertzo/app/command_line.h"
#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/support/wav_writer.h"

namespace hertzo {
namespace {

namespace fs = std::filesystem;

// Runs the measure command in a temporary folder on recordings the tests synthesise, so each
// expected field follows by arithmetic from known frequencies. Recording writes the input, Run
// executes the command, and Lines or command_ then give the output, error text and fields of the
// latest run. Unlike the console fixture, Run adds no option, so callers pass --measure
// themselves.
class MeasureCommandTest : public ::testing::Test {
 protected:
  // Writes a two-channel sine at 0.3 of full scale, f1 in channel 0 and f2 in channel 1, and
  // returns its full path. The phase is computed from the frame number and the rate, so a tone
  // keeps its frequency in Hz at whatever rate is asked for.
  std::string Recording(const std::string& name, int format, int rate, long frames, double f1,
                        double f2) {
    const std::string path = (dir_ / name).string();
    meters::testing::WriteRecording(path, format, rate, 2, frames, [&](int ch, long i) {
      return 0.3 * std::sin(2 * std::numbers::pi * (ch == 0 ? f1 : f2) * i / rate);
    });
    return path;
  }
  int Run(const std::vector<std::string>& args) { return command_.Run(args); }
  std::vector<std::string> Lines() const { return command_.Lines(); }

  meters::testing::WorkDir work_{"hertzo_cli"};
  // Must stay below work_: members are initialised in the order of declaration, and this one reads
  // work_.
  const fs::path dir_ = work_.path();
  meters::testing::CommandRun command_{RunMeasureCommand};
};

TEST_F(MeasureCommandTest, OneLinePerWholeBlockInAnyFormatAndRate) {
  struct Case {
    const char* name;
    int format;
    int rate;
  };
  const Case cases[] = {{"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000},
                        {"b.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 96000},
                        {"c.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 192000}};
  for (const Case& c : cases) {
    // 36500 frames make three whole blocks of 12000; the 500 left over must give no fourth line.
    // The block is counted in frames, so it lasts 0.25 s at 48000 Hz but 0.0625 s at 192000 Hz.
    const std::string path = Recording(c.name, c.format, c.rate, 12000 * 3 + 500, 1500, 440);
    ASSERT_EQ(Run({"--measure", path}), 0) << c.name << command_.err();
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 3u) << c.name;
    // The inner find stops at the first tab and the outer one at the second, which leaves the left
    // channel's period and frequency: 1 / 1500 Hz = 666.7 us.
    EXPECT_EQ(lines[1].substr(0, lines[1].find('\t', lines[1].find('\t') + 1)),
              " 666.7 мкс\t1.5000 кГц")
        << c.name;
    EXPECT_NE(lines[1].find("440.0"), std::string::npos) << lines[1];
  }
}

TEST_F(MeasureCommandTest, SensitivityCorrectionAndDivider) {
  const std::string path =
      Recording("a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 12000, 1500, 1500);
  // The divider is an exponent of two: 1500 Hz * 2^8 = 384 kHz, and the period shrinks to 1 /
  // 384000 s = 2.604 us.
  ASSERT_EQ(Run({"--measure", path, "--divider", "8"}), 0);
  EXPECT_EQ(Lines().at(0), " 2.604 мкс\t384.00 кГц\t 2.604 мкс\t384.00 кГц");
  // The coefficient divides the frequency and multiplies the period: 1500 / 2 = 750 Hz, 666.7 us *
  // 2 = 1.333 ms.
  ASSERT_EQ(Run({"--measure", path, "--correction", "2"}), 0);
  EXPECT_EQ(Lines().at(0), " 1.333 мс\t750.00 Гц\t 1.333 мс\t750.00 Гц");
  ASSERT_EQ(Run({"--measure", path, "--sensitivity", "100"}), 0);  // 0.3 of full scale is less
  EXPECT_EQ(Lines().at(0), "<<\t<<\t<<\t<<");
}

// --precise appends the precise fields; a gate of 1 s fills them from its fourth block on, the
// frequencies to the digits their uncertainty allows, with the clock error of the coefficient.
TEST_F(MeasureCommandTest, PreciseFieldsFollowTheGate) {
  const std::string path =
      Recording("p.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 12000 * 5, 1500, 440.3);
  ASSERT_EQ(
      Run({"--measure", path, "--precise", "--gate", "1", "--correction", "0.999000999000999"}), 0)
      << command_.err();
  ASSERT_EQ(Lines().size(), 5u);
  for (int line = 0; line < 5; ++line) {
    const auto fields = command_.Fields(line);
    ASSERT_EQ(fields.size(), 11u) << line;
    EXPECT_EQ(fields[1], "1.5015 кГц");  // the edge count's, as without --precise
    EXPECT_EQ(fields[6], "+1000.000 ppm");
    EXPECT_EQ(fields[9] + fields[10], "") << line;  // no phase between other frequencies
    if (line < 3) {
      EXPECT_EQ(fields[4] + fields[5] + fields[7] + fields[8], "") << line;
      continue;
    }
    EXPECT_EQ(fields[4].substr(0, 9), "1501.5000") << fields[4];
    EXPECT_EQ(fields[4].substr(fields[4].size() - 5), " Гц");
    EXPECT_EQ(fields[7].substr(0, 8), "440.7403") << fields[7];
    EXPECT_EQ(fields[8].substr(fields[8].size() - 4), " ppm");
  }
  // Without --gate every block is a reading.
  ASSERT_EQ(Run({"--measure", path, "--precise"}), 0);
  EXPECT_EQ(command_.Fields(0)[4].substr(0, 9), "1500.0000");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--measure", path, "--gate", "1"},
        {"--measure", path, "--precise", "--gate", "2"}}) {
    EXPECT_EQ(Run(args), 2) << args.back();
    EXPECT_NE(command_.err().find("--gate"), std::string::npos) << command_.err();
  }
}

TEST_F(MeasureCommandTest, UsageAndFileErrors) {
  const std::string path =
      Recording("a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 12000, 1500, 440);
  // The recording itself is valid, so status 2 can come only from the arguments. Sensitivity 100
  // and divider 8 are accepted above; 101, 3 and 17 are not.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--measure"},
                                               {"--measure", path, "--sensitivity", "101"},
                                               {"--measure", path, "--divider", "3"},
                                               {"--measure", path, "--divider", "17"},
                                               {"--measure", path, "--correction", "x"},
                                               {"--measure", path, "--rate", "48000"}}) {
    EXPECT_EQ(Run(args), 2) << args.back();
    EXPECT_TRUE(command_.out().empty());
  }
  // A file that cannot be measured gives 1, as distinct from 2 for bad usage.
  EXPECT_EQ(Run({"--measure", (dir_ / "none.wav").string()}), 1);
  const std::string mono = (dir_ / "mono.wav").string();
  // One full block long, so that the channel count and not the length is what gets refused.
  meters::testing::WriteRecording(mono, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, 12000,
                                  [](int, long) { return 0.0; });
  EXPECT_EQ(Run({"--measure", mono}), 1);
  EXPECT_NE(command_.err().find("stereo"), std::string::npos);
}

TEST_F(MeasureCommandTest, CommandLineStatusesAndMessages) {
  const std::string path =
      Recording("a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 12000, 1500, 440);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // a part of standard output; empty: nothing is printed there
    std::string err;  // a part of standard error; empty: nothing is printed there
  };
  // The console's options are refused before any device is opened.
  const std::vector<Case> cases = {
      {{"--help"}, 0, "       hertzo --measure FILE", ""},
      {{"--console", "-h"}, 0, "48000, 96000 or 192000", ""},
      {{"--version"}, 0, "hertzo 1.1\n", ""},
      {{}, 2, "", "hertzo: no command given\nusage: hertzo [--device NAME]"},
      {{"--bogus"}, 2, "", "hertzo: unknown option '--bogus'"},
      {{"--measure", path, "--divider", "0x8"}, 2, "", "option --divider: '0x8'"},
      {{"--measure", path, "--sensitivity", "$10"}, 2, "", "option --sensitivity: '$10'"},
      {{"--console", "--rate", "44100"},
       2,
       "",
       "option --rate: '44100' is not one of 48000, 96000, 192000"},
      {{"--console", "--rate", "abc"}, 2, "", "option --rate: 'abc'"},
      {{"--console", "--rate", "96k"}, 2, "", "option --rate: '96k'"},
      {{"--console", "--rate", "0x2ee00"}, 2, "", "option --rate: '0x2ee00'"},
      {{"--console", "--rate", "0"}, 2, "", "option --rate: '0'"},
      {{"--console", "--rate", "48000", "--blocks", "1e3"}, 2, "", "option --blocks: '1e3'"},
      {{"--console", "--rate", "\x1b[2J"}, 2, "", "'\\x1b[2J'"},
      {{"--precise", "--no-precise"}, 2, "", "--precise and --no-precise exclude each other"},
      {{"--list-devices", "--precise"}, 2, "", "unknown option '--precise'"},
  };
  // Goes through RunHertzo, which chooses the command, whereas command_ would reach the measure
  // command alone.
  meters::testing::CommandRun program{[](std::span<const std::string> a, std::ostream& o,
                                         std::ostream& e) { return RunHertzo(a, o, e); }};
  for (const Case& c : cases) {
    // The case without arguments has no last element to name it by.
    const std::string name = c.args.empty() ? "(none)" : c.args.back();
    EXPECT_EQ(program.Run(c.args), c.status) << name << ": " << program.err();
    // Searching for an empty string succeeds in any text, so an empty expectation needs its own
    // exact comparison.
    if (c.out.empty()) {
      EXPECT_EQ(program.out(), "") << name;
    } else {
      EXPECT_NE(program.out().find(c.out), std::string::npos) << name << ": " << program.out();
    }
    if (c.err.empty()) {
      EXPECT_EQ(program.err(), "") << name;
    } else {
      EXPECT_NE(program.err().find(c.err), std::string::npos) << name << ": " << program.err();
    }
    // Holds for the case that passes an escape byte as the rate too: the message shows it as \x1b.
    EXPECT_EQ(program.err().find('\x1b'), std::string::npos) << name;
  }
  // The table looks for a part of the output; here the version line must be all of it.
  program.Run({"--version"});
  EXPECT_EQ(program.out(), "hertzo 1.1\n");
}

TEST_F(MeasureCommandTest, AShortRecordingAndALostOutputAreErrors) {
  // One frame short of a block, the longest recording that still yields no reading.
  const std::string short_path =
      Recording("short.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 11999, 1500, 440);
  EXPECT_EQ(Run({"--measure", short_path}), 1);
  EXPECT_EQ(command_.err(),
            "hertzo: " + short_path + ": Recording is shorter than one block of 12000 frames.\n");
  EXPECT_EQ(command_.out(), "");

  const std::string path =
      Recording("a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 96000, 12000 * 2, 1500, 440);
  EXPECT_EQ(command_.RunToFullOutput({"--measure", path}), 1);
  // Compared whole: with two blocks to print, the lost output is still reported just once.
  EXPECT_EQ(command_.err(), "hertzo: standard output: Write error.\n");
}

}  // namespace
}  // namespace hertzo
