// "ommix --analyze" on recordings made in several formats, and its errors.
#include "ommix/app/analyze_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/support/wav_writer.h"

namespace ommix {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Fields(const std::string& line) {
  return meters::testing::Split(line, '\t');
}

class AnalyzeCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { meters::testing::WriteFile("rang", "10+\r\n22+\r\n47+\r\n51\r\n"); }

  // A 200 Hz tone on the left; the right channel carries the divider of a resistor of
  // `kohm` against 1 kOhm in parallel with 47 kOhm.
  std::string Recording(const std::string& name, int format, double kohm, long frames) {
    const double rp = 47 / 48.0;
    const double ratio = rp / (kohm + rp);
    const std::string path = (dir_ / name).string();
    meters::testing::WriteRecording(path, format, 48000, 2, frames, [&](int ch, long i) {
      const double tone = 0.5 * std::sin(2 * std::numbers::pi * 200 * i / 48000.0);
      return ch == 0 ? tone : tone * ratio;
    });
    return path;
  }

  int Run(const std::vector<std::string>& args) { return command_.Run(args); }
  std::vector<std::string> Lines() const { return command_.Lines(); }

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
  EXPECT_EQ(f[5], "  4.70");
  EXPECT_EQ(f[6], " кОм");
  EXPECT_EQ(f[7], "  4.70");
  EXPECT_EQ(f[8], "");  // Label1 hidden
  EXPECT_TRUE(command_.err().empty());
}

TEST_F(AnalyzeCommandTest, FloatAndFlacRecordingsGiveTheSameReadings) {
  const std::string rang = (dir_ / "rang").string();
  std::vector<std::string> outputs;
  for (auto [name, format] : {std::pair{"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                              std::pair{"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                              std::pair{"f.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT}}) {
    const std::string path = Recording(name, format, 22, 4096 * 3);
    ASSERT_EQ(Run({"--analyze", path, "--mode", "rxlow", "--freq", "200", "--series", rang}), 0)
        << name << command_.err();
    ASSERT_EQ(Lines().size(), 3u);
    outputs.push_back(Fields(Lines()[2])[5] + Fields(Lines()[2])[6]);
  }
  EXPECT_EQ(outputs[0], "  22.0 кОм");
  EXPECT_EQ(outputs[1], outputs[0]);
  EXPECT_EQ(outputs[2], outputs[0]);
}

TEST_F(AnalyzeCommandTest, InductanceShowsFromTheSeventhBlockAndWarningsAreFields) {
  std::vector<short> quiet(2 * 4096 * 8);
  for (std::size_t i = 0; i < quiet.size(); i += 2) {
    quiet[i] = static_cast<short>(3000 * std::sin(2 * std::numbers::pi * 1000 * (i / 2) / 48000.0));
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
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Fields(lines[i])[5], "") << i;
  EXPECT_NE(Fields(lines[6])[5], "");
  EXPECT_EQ(Fields(lines[6])[6], " мГн");
  EXPECT_EQ(Fields(lines[6])[7], "");  // inductance has no standard value
  EXPECT_EQ(Fields(lines[6])[8], "Добавьте громкость");
}

TEST_F(AnalyzeCommandTest, UsageErrorsExitWithTwo) {
  const std::string wav = Recording("r.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 4096);
  const std::vector<std::vector<std::string>> bad = {
      {"--analyze", wav, "--mode", "ohms", "--freq", "200"},
      {"--analyze", wav, "--mode", "rxlow"},
      {"--analyze", wav, "--mode", "rxlow", "--freq", "2OO"},
      {"--analyze", wav, "--mode", "rxlow", "--freq", "200", "--ref", "1,5"},
      {"--analyze", wav, "--mode", "rxlow", "--freq", "200", "--bogus"},
      {"--analyze", wav, "--mode", "rxlow", "--freq"},
  };
  for (const auto& args : bad) {
    EXPECT_EQ(Run(args), 2) << args.back();
    EXPECT_TRUE(command_.out().empty());
    EXPECT_FALSE(command_.err().empty());
  }
}

TEST_F(AnalyzeCommandTest, FileAndSeriesErrorsExitWithOne) {
  const std::string rang = (dir_ / "rang").string();
  EXPECT_EQ(Run({"--analyze", (dir_ / "none.wav").string(), "--mode", "rxlow", "--freq", "200",
                 "--series", rang}),
            1);
  std::ofstream(dir_ / "text.wav") << "not a sound file";
  EXPECT_EQ(Run({"--analyze", (dir_ / "text.wav").string(), "--mode", "rxlow", "--freq", "200",
                 "--series", rang}),
            1);

  const std::string mono = (dir_ / "mono.wav").string();
  meters::testing::WriteRecording(mono, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, 5000,
                                  [](int, long) { return 0.1; });
  EXPECT_EQ(Run({"--analyze", mono, "--mode", "rxlow", "--freq", "200", "--series", rang}), 1);
  EXPECT_NE(command_.err().find("Not a stereo recording: 1 channel"), std::string::npos)
      << command_.err();

  const std::string wav = Recording("r.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 4096);
  std::ofstream(dir_ / "bad_rang") << "47\n4 7\n";
  EXPECT_EQ(Run({"--analyze", wav, "--mode", "rxlow", "--freq", "200", "--series",
                 (dir_ / "bad_rang").string()}),
            1);
  EXPECT_NE(command_.err().find("'4 7' is not a valid integer value"), std::string::npos);
  EXPECT_TRUE(command_.out().empty());
}

}  // namespace
}  // namespace ommix
