// "ommix --analyze" on recordings made in several formats, its errors, and the program's
// command line as a whole.
#include "ommix/app/analyze_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "ommix/app/command_line.h"
#include "ommix/core/program.h"
#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/support/wav_writer.h"

namespace ommix {
namespace {

namespace fs = std::filesystem;

// Tests pick fields of a printed line by index: 0 is the left level, 2 the reference, 3 the
// frequency, 5 and 6 the reading and its unit, 7 the standard value, 8 the volume warning. Fields
// 9 to 12 appear with --precise.
std::vector<std::string> Fields(const std::string& line) {
  return meters::testing::Split(line, '\t');
}

// Holds a temporary folder with a series file and a runner that calls RunAnalyzeCommand directly.
// Tests of the whole command line build a second runner around RunOmmix instead.
class AnalyzeCommandTest : public ::testing::Test {
 protected:
  // The name is relative while tests pass dir_ / "rang", so the current directory must already be
  // the folder of work_. CRLF line ends and the plus signs are part of the accepted syntax.
  void SetUp() override { meters::testing::WriteFile("rang", "10+\r\n22+\r\n47+\r\n51\r\n"); }

  // A 200 Hz tone on the left; the right channel carries the divider of a resistor of
  // `kohm` against 1 kOhm in parallel with 47 kOhm.
  std::string Recording(const std::string& name, int format, double kohm, long frames) {
    // In kOhm: 1 * 47 / (1 + 47) = 0.979167.
    const double rp = 47 / 48.0;
    // For 4.7 kOhm the ratio is 0.979167 / 5.679167, so left over right is 5.8. The analysis turns
    // this round: 0.979167 * (5.8 - 1) = 4.7.
    const double ratio = rp / (kohm + rp);
    const std::string path = (dir_ / name).string();
    meters::testing::WriteRecording(path, format, 48000, 2, frames, [&](int ch, long i) {
      // An amplitude of 0.5 swings over half of full scale, 32768 steps of 16 bits, which the
      // meter shows as 1000 mV. One period is 240 frames, so a block holds many whole swings.
      const double tone = 0.5 * std::sin(2 * std::numbers::pi * 200 * i / 48000.0);
      return ch == 0 ? tone : tone * ratio;
    });
    return path;
  }

  // A run replaces the output and error text of the one before, so Lines() and err() must be read
  // before the next Run.
  int Run(const std::vector<std::string>& args) { return command_.Run(args); }
  std::vector<std::string> Lines() const { return command_.Lines(); }

  // Must stay the first member: dir_ is initialised from it, and the folder has to outlive the
  // members declared below.
  meters::testing::WorkDir work_{"ommix_cli"};
  const fs::path dir_ = work_.path();
  meters::testing::CommandRun command_{RunAnalyzeCommand};
};

TEST_F(AnalyzeCommandTest, OneLinePerWholeBlockWithTheWindowsTexts) {
  const std::string wav =
      Recording("r.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4.7, 4096 * 2 + 1000);
  const std::string rang = (dir_ / "rang").string();
  ASSERT_EQ(Run({"--analyze", wav, "--mode", "rxlow", "--freq", "200", "--series", rang}), 0)
      << command_.err();
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);  // the partial third block is not analysed
  const auto f = Fields(lines[1]);
  ASSERT_EQ(f.size(), 9u);
  EXPECT_EQ(f[0], "1000 мВ");
  EXPECT_EQ(f[2], "1.0000 кОм");
  EXPECT_EQ(f[3], "200 Гц");
  // Readings keep the padding of the window's labels, here six characters, and the unit field
  // brings its own leading space. A comparison without the spaces would fail.
  EXPECT_EQ(f[5], "  4.70");
  EXPECT_EQ(f[6], " кОм");
  // The standard value comes from the entry 47 of the series, scaled to 4.70 and shown in the unit
  // of the reading.
  EXPECT_EQ(f[7], "  4.70");
  EXPECT_EQ(f[8], "");  // Label1 hidden
  EXPECT_TRUE(command_.err().empty());
}

TEST_F(AnalyzeCommandTest, PreciseAppendsItsReadingToEveryLine) {
  const std::string wav = Recording("r.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4.7, 4096 * 2);
  const std::string rang = (dir_ / "rang").string();
  ASSERT_EQ(
      Run({"--analyze", wav, "--mode", "rxlow", "--freq", "200", "--series", rang, "--precise"}), 0)
      << command_.err();
  for (const std::string& line : Lines()) {
    const auto f = Fields(line);
    // Nine ordinary fields keep their places and four more follow them, so a reader of the short
    // form can use the same indexes.
    ASSERT_EQ(f.size(), 13u) << line;
    EXPECT_EQ(f[6], " кОм");
    // "4.7000 ±0.0002 кОм": the value, rounded where its deviation leaves two digits.
    const auto value = meters::testing::Split(f[9], ' ');
    ASSERT_EQ(value.size(), 3u) << f[9];
    EXPECT_NEAR(std::stod(value[0]), 4.7, 0.001) << f[9];
    // Lengths count bytes, and the plus-minus sign takes two bytes in UTF-8.
    EXPECT_EQ(value[1].substr(0, 2), "±");
    EXPECT_EQ(value[2], "кОм");
    EXPECT_EQ(f[10].substr(0, 4), "ESR ");
    EXPECT_EQ(f[11].substr(0, 2), "Q ");
    // std::stod stops at the first character that is not part of the number, so text after the
    // digits does no harm. Both channels are in phase, hence an angle near zero.
    EXPECT_NEAR(std::stod(f[12]), 0, 0.01) << f[12];  // degrees: a resistor
  }
}

TEST_F(AnalyzeCommandTest, FloatAndFlacRecordingsGiveTheSameReadings) {
  const std::string rang = (dir_ / "rang").string();
  std::vector<std::string> outputs;
  // Joining the format constants with | gives int, so the three pairs have one type, as the braced
  // list requires.
  for (auto [name, format] : {std::pair{"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                              std::pair{"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                              std::pair{"f.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT}}) {
    // With 22 kOhm the right channel swings over about 1396 steps of 16 bits. One step moves the
    // result by roughly 0.016 kOhm, well under the single decimal shown, so the sample format
    // cannot change the text.
    const std::string path = Recording(name, format, 22, 4096 * 3);
    ASSERT_EQ(Run({"--analyze", path, "--mode", "rxlow", "--freq", "200", "--series", rang}), 0)
        << name << command_.err();
    ASSERT_EQ(Lines().size(), 3u);
    // The third and last block is compared, value and unit joined into one string.
    outputs.push_back(Fields(Lines()[2])[5] + Fields(Lines()[2])[6]);
  }
  EXPECT_EQ(outputs[0], "  22.0 кОм");
  EXPECT_EQ(outputs[1], outputs[0]);
  EXPECT_EQ(outputs[2], outputs[0]);
}

TEST_F(AnalyzeCommandTest, InductanceShowsFromTheSeventhBlockAndWarningsAreFields) {
  // Eight blocks of 4096 frames with two interleaved samples each. The seventh block is the first
  // to show a value, so two lines with a reading are left.
  std::vector<short> quiet(2 * 4096 * 8);
  for (std::size_t i = 0; i < quiet.size(); i += 2) {
    // i counts samples, so i / 2 is the frame number. An amplitude of 3000 swings over about 6000
    // steps, below the 8192 at which the request for more volume goes away.
    quiet[i] = static_cast<short>(3000 * std::sin(2 * std::numbers::pi * 1000 * (i / 2) / 48000.0));
    // Left over right is about 2, far more than 50 Ohm alone would give, so a real inductance is
    // left after the coil's resistance is taken out.
    quiet[i + 1] = static_cast<short>(quiet[i] / 2);
  }
  const std::string path = (dir_ / "l.wav").string();
  meters::testing::WritePcm16(path, 48000, quiet);
  ASSERT_EQ(Run({"--analyze", path, "--mode", "lx", "--freq", "1000", "--coil-ohms", "50",
                 "--series", (dir_ / "rang").string()}),
            0)
      << command_.err();
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 8u);
  // Unsettled blocks still print their line, with an empty reading, so line numbers keep matching
  // block numbers.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Fields(lines[i])[5], "") << i;
  EXPECT_NE(Fields(lines[6])[5], "");
  EXPECT_EQ(Fields(lines[6])[6], " мГн");
  EXPECT_EQ(Fields(lines[6])[7], "");  // inductance has no standard value
  EXPECT_EQ(Fields(lines[6])[8], "Добавьте громкость");
}

// Every line on standard error is printable: control bytes that the user typed come out
// escaped.
bool Printable(const std::string& text) {
  // The cast matters where char is signed: bytes of UTF-8 text are 0x80 and above and would
  // otherwise compare as negative. Newline is let through because it ends each message.
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == '\n' || static_cast<unsigned char>(c) >= 0x20; });
}

TEST_F(AnalyzeCommandTest, CommandLineStatusesAndMessages) {
  const std::string wav = Recording("r.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 4096);
  const std::string rang = (dir_ / "rang").string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // a part of standard output; empty: nothing is printed there
    std::string err;  // a part of standard error; empty: nothing is printed there
  };
  const std::vector<Case> cases = {
      {{"--help"}, 0, "       ommix --analyze FILE", ""},
      {{"-h"}, 0, "--console", ""},
      {{"--analyze", wav, "--freq", "0x10", "--help"}, 0, "usage: ommix", ""},
      {{"--version"}, 0, "ommix 3.0\n", ""},
      {{}, 2, "", "ommix: no command given\nusage: ommix [--device NAME]"},
      {{"--bogus"}, 2, "", "unknown option '--bogus'"},
      {{"r.wav"}, 2, "", "unexpected argument 'r.wav'"},
      {{"--analyze", wav, "--mode", "rxlow", "--freq", "200", "--bogus"},
       2,
       "",
       "unknown option '--bogus'"},
      {{"--analyze", wav, "--mode", "ohms", "--freq", "200"}, 2, "", "option --mode: 'ohms'"},
      {{"--analyze", wav, "--mode", "rxlow"}, 2, "", "option --freq is required"},
      {{"--analyze", wav, "--mode", "rxlow", "--freq"}, 2, "", "option --freq needs a value"},
      {{"--analyze", wav, "--mode", "rxlow", "--freq", "2OO"}, 2, "", "'2OO'"},
      {{"--analyze", wav, "--mode", "rxlow", "--freq", "0x10"},
       2,
       "",
       "option --freq: '0x10' is not an integer from 1 to 1000000"},
      {{"--analyze", wav, "--mode", "rxlow", "--freq", "$10"}, 2, "", "'$10' is not an integer"},
      {{"--analyze", wav, "--mode", "rxlow", "--freq", "+-5"}, 2, "", "'+-5' is not an integer"},
      {{"--analyze", wav, "--mode", "rxlow", "--freq", "200", "--ref", "1,5"},
       2,
       "",
       "option --ref: '1,5' is not a number"},
      {{"--analyze", wav, "--mode", "\x1b[2J\a", "--freq", "200"}, 2, "", "'\\x1b[2J\\x07'"},
      {{"--analyze", "a\x1b]0;x.wav", "--mode", "rxlow", "--freq", "200", "--series", rang},
       1,
       "",
       "a\\x1b]0;x.wav"},
      {{"--console", "--blocks", "0x10"}, 2, "", "option --blocks: '0x10'"},
      {{"--console", "--mode", "ohms"}, 2, "", "option --mode: 'ohms'"},
      {{"--no-precise", "--precise"}, 2, "", "--precise and --no-precise exclude each other"},
  };
  meters::testing::CommandRun program{[](std::span<const std::string> a, std::ostream& o,
                                         std::ostream& e) { return RunOmmix(a, o, e); }};
  for (const Case& c : cases) {
    const std::string name = c.args.empty() ? "(none)" : c.args.back();
    EXPECT_EQ(program.Run(c.args), c.status) << name << ": " << program.err();
    if (c.out.empty()) {
      EXPECT_EQ(program.out(), "") << name;
    } else {
      EXPECT_NE(program.out().find(c.out), std::string::npos) << name << ": " << program.out();
    }
    if (c.err.empty()) {
      EXPECT_EQ(program.err(), "") << name;
    } else {
      EXPECT_NE(program.err().find(c.err), std::string::npos) << name << ": " << program.err();
      EXPECT_EQ(program.err().rfind("ommix: ", 0), 0u) << program.err();
    }
    EXPECT_TRUE(Printable(program.err())) << name;
  }
  program.Run({"--version"});
  EXPECT_EQ(program.out(), "ommix 3.0\n");
}

TEST_F(AnalyzeCommandTest, ARecordingShorterThanOneBlockIsAnError) {
  const std::string rang = (dir_ / "rang").string();
  // No frames, one too few and exactly one block. The file is written anew on each pass.
  for (const long frames : {0L, 4095L, 4096L}) {
    const std::string wav = Recording("short.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, frames);
    const int status =
        Run({"--analyze", wav, "--mode", "rxlow", "--freq", "200", "--series", rang});
    if (frames < 4096) {
      EXPECT_EQ(status, 1) << frames;
      EXPECT_EQ(command_.err(),
                "ommix: " + wav + ": Recording is shorter than one block of 4096 frames.\n");
      EXPECT_EQ(command_.out(), "");
    } else {
      EXPECT_EQ(status, 0) << command_.err();
      EXPECT_EQ(Lines().size(), 1u);
    }
  }
}

TEST_F(AnalyzeCommandTest, OutputThatCannotBeWrittenIsAnError) {
  const std::string wav = Recording("r.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 4096 * 3);
  const std::string rang = (dir_ / "rang").string();
  meters::testing::CommandRun program{[](std::span<const std::string> a, std::ostream& o,
                                         std::ostream& e) { return RunOmmix(a, o, e); }};
  // The first element names its type so that the list type can be deduced; the other two are
  // converted to it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--analyze", wav, "--mode", "rxlow", "--freq", "200", "--series",
                                 rang},
        {"--version"},
        {"--help"}}) {
    // Even --version and --help, which otherwise return 0, must report that their text did not get
    // out.
    EXPECT_EQ(program.RunToFullOutput(args), 1) << args[0];
    EXPECT_EQ(program.err(), "ommix: standard output: Write error.\n");
  }
}

TEST_F(AnalyzeCommandTest, FileAndSeriesErrorsExitWithOne) {
  const std::string rang = (dir_ / "rang").string();
  EXPECT_EQ(Run({"--analyze", (dir_ / "none.wav").string(), "--mode", "rxlow", "--freq", "200",
                 "--series", rang}),
            1);
  // The temporary stream is destroyed at the end of the statement, which writes and closes the
  // file before Run opens it.
  std::ofstream(dir_ / "text.wav") << "not a sound file";
  EXPECT_EQ(Run({"--analyze", (dir_ / "text.wav").string(), "--mode", "rxlow", "--freq", "200",
                 "--series", rang}),
            1);

  const std::string mono = (dir_ / "mono.wav").string();
  // 5000 frames are more than one block, so the channel count is the only reason to refuse this
  // file.
  meters::testing::WriteRecording(mono, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, 5000,
                                  [](int, long) { return 0.1; });
  EXPECT_EQ(Run({"--analyze", mono, "--mode", "rxlow", "--freq", "200", "--series", rang}), 1);
  EXPECT_NE(command_.err().find("Not a stereo recording: 1 channel"), std::string::npos)
      << command_.err();

  const std::string wav = Recording("r.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 4096);
  // The first line is valid and the second has a space between its digits. It must be refused
  // whole, not read as 4 or 47.
  std::ofstream(dir_ / "bad_rang") << "47\n4 7\n";
  EXPECT_EQ(Run({"--analyze", wav, "--mode", "rxlow", "--freq", "200", "--series",
                 (dir_ / "bad_rang").string()}),
            1);
  EXPECT_NE(command_.err().find("bad_rang: '4 7' is not a valid integer value."), std::string::npos)
      << command_.err();
  // The recording holds one good block, so empty output shows that the series is checked before a
  // line is printed.
  EXPECT_TRUE(command_.out().empty());
}

}  // namespace
}  // namespace ommix

namespace ommix {
namespace {

// Without a command option the windows open: on the devices of --device, in the per-user
// folder with --desktop; a bad device name is bad usage and opens nothing.
TEST(WindowModeTest, OpensTheWindowsOnTheNamedDevicesAndInTheUserFolder) {
  meters::testing::WorkDir dir("ommix_window_mode");
  setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  int opened = 0;
  std::filesystem::path opened_in;
  meters::testing::CommandRun program{
      [&](std::span<const std::string> a, std::ostream& o, std::ostream& e) {
        return RunOmmix(a, o, e, [&](meters::AudioDevices devices, const meters::WindowOptions&) {
          ++opened;
          opened_in = std::filesystem::current_path();
          return devices.input && devices.output ? 0 : 1;
        });
      }};
  for (const std::filesystem::path& folder : {dir.path(), dir.path() / "ommix"}) {
    std::filesystem::create_directories(folder);
    for (const std::string& name : kSettingsFiles) {
      std::filesystem::copy_file(std::filesystem::path(METERS_DATA_DIR) / name, folder / name);
    }
  }
  EXPECT_EQ(program.Run({"--device", "sim:r=4.7k"}), 0) << program.err();
  EXPECT_EQ(opened_in, dir.path());
  EXPECT_EQ(program.Run({"--device", "sim:r=4.7k", "--desktop"}), 0) << program.err();
  EXPECT_EQ(opened_in, dir.path() / "ommix");
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "ommix"));
  std::filesystem::current_path(dir.path());
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(program.Run({"--device", "sim:r=4.7K"}), 2);
  EXPECT_NE(program.err().find("suffix"), std::string::npos) << program.err();
  EXPECT_EQ(program.Run({"--device"}), 2);
  EXPECT_EQ(program.Run({"--window"}), 2);
  EXPECT_NE(program.err().find("'--window'"), std::string::npos) << program.err();
  EXPECT_EQ(opened, 2);
  // The window's choice of its result line is the window's own.
  EXPECT_EQ(program.Run({"--precise", "--device", "sim:r=4.7k"}), 0) << program.err();
  EXPECT_EQ(program.Run({"--device", "sim:r=4.7k", "--no-precise"}), 0) << program.err();
  EXPECT_EQ(opened, 4);
  EXPECT_EQ(program.Run({"--list-devices", "--precise"}), 2);
  unsetenv("XDG_DATA_HOME");
}

// A folder without the settings files opens no window: the line names the files missing and
// the folder, and says how to start instead; in the per-user folder, whose files would have come
// from the shipped ones, it says that those are missing too.
TEST(WindowModeTest, AFolderWithoutItsSettingsFilesOpensNoWindowAndSaysHowToStart) {
  meters::testing::WorkDir dir("ommix_no_settings");
  setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  std::filesystem::create_directory("work");
  std::filesystem::current_path("work");
  const std::string work = (dir.path() / "work").string();
  int opened = 0;
  std::vector<std::string> boxes;
  meters::testing::CommandRun program{
      [&](std::span<const std::string> a, std::ostream& o, std::ostream& e) {
        return RunOmmix(
            a, o, e,
            [&](meters::AudioDevices, const meters::WindowOptions&) {
              ++opened;
              return 0;
            },
            [&](const meters::AppError& error) { boxes.push_back(error.window_text()); });
      }};
  EXPECT_EQ(program.Run({"--device", "sim:r=4.7k"}), 1);
  EXPECT_EQ(program.err(), "ommix: the settings files ommix.dat, ommix_r.dat, rang are not in " +
                               work +
                               "; start ommix --desktop (as the desktop menu does, in its "
                               "per-user folder), or start ommix in the folder that holds them.\n");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "В папке «" + work +
                          "» нет файлов настроек ommix.dat, ommix_r.dat, rang: без них программа "
                          "не запускается.\n\nЗапустите «ommix --desktop» (так программа "
                          "запускается из меню, в своей папке пользователя) или запустите её из "
                          "папки, где лежат эти файлы.");
  // One file short is short all the same; the calibration files may be missing.
  for (const char* name : {"ommix.dat", "ommix_r.dat"}) {
    std::filesystem::copy_file(std::filesystem::path(METERS_DATA_DIR) / name, name);
  }
  EXPECT_EQ(program.Run({"--device", "sim:r=4.7k"}), 1);
  EXPECT_NE(program.err().find("the settings file rang is not in " + work + ";"), std::string::npos)
      << program.err();
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].rfind("В папке «" + work + "» нет файла настроек rang: без него", 0), 0u)
      << boxes[1];
  // The test's binary has no shipped files: the per-user folder stays empty.
  EXPECT_EQ(program.Run({"--desktop", "--device", "sim:r=4.7k"}), 1);
  EXPECT_NE(program.err().find("are not in " + (dir.path() / "data" / "ommix").string() +
                               ", the per-user folder, and not in the shipped folder "),
            std::string::npos)
      << program.err();
  EXPECT_NE(boxes.back().find("Переустановите программу"), std::string::npos) << boxes.back();
  EXPECT_EQ(opened, 0);
  unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace ommix
