// "hertzo --measure" on recordings made in several formats and rates, and its errors.
#include "hertzo/app/measure_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/support/wav_writer.h"

namespace hertzo {
namespace {

namespace fs = std::filesystem;

class MeasureCommandTest : public ::testing::Test {
 protected:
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
    const std::string path = Recording(c.name, c.format, c.rate, 12000 * 3 + 500, 1500, 440);
    ASSERT_EQ(Run({"--measure", path}), 0) << c.name << command_.err();
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 3u) << c.name;
    EXPECT_EQ(lines[1].substr(0, lines[1].find('\t', lines[1].find('\t') + 1)),
              " 666.7 мкс\t1.5000 кГц")
        << c.name;
    EXPECT_NE(lines[1].find("440.0"), std::string::npos) << lines[1];
  }
}

TEST_F(MeasureCommandTest, SensitivityCorrectionAndDivider) {
  const std::string path =
      Recording("a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 12000, 1500, 1500);
  ASSERT_EQ(Run({"--measure", path, "--divider", "8"}), 0);
  EXPECT_EQ(Lines().at(0), " 2.604 мкс\t384.00 кГц\t 2.604 мкс\t384.00 кГц");
  ASSERT_EQ(Run({"--measure", path, "--correction", "2"}), 0);
  EXPECT_EQ(Lines().at(0), " 1.333 мс\t750.00 Гц\t 1.333 мс\t750.00 Гц");
  ASSERT_EQ(Run({"--measure", path, "--sensitivity", "100"}), 0);  // 0.3 of full scale is less
  EXPECT_EQ(Lines().at(0), "<<\t<<\t<<\t<<");
}

TEST_F(MeasureCommandTest, UsageAndFileErrors) {
  const std::string path =
      Recording("a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 12000, 1500, 440);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--measure"},
                                               {"--measure", path, "--sensitivity", "101"},
                                               {"--measure", path, "--divider", "3"},
                                               {"--measure", path, "--divider", "17"},
                                               {"--measure", path, "--correction", "x"},
                                               {"--measure", path, "--rate", "48000"}}) {
    EXPECT_EQ(Run(args), 2) << args.back();
    EXPECT_TRUE(command_.out().empty());
  }
  EXPECT_EQ(Run({"--measure", (dir_ / "none.wav").string()}), 1);
  const std::string mono = (dir_ / "mono.wav").string();
  meters::testing::WriteRecording(mono, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, 12000,
                                  [](int, long) { return 0.0; });
  EXPECT_EQ(Run({"--measure", mono}), 1);
  EXPECT_NE(command_.err().find("stereo"), std::string::npos);
}

}  // namespace
}  // namespace hertzo
