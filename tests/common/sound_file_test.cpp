// Recordings read at their true level in every sample format: the same signal stored as
// 16-bit, 24-bit, float and double gives the same lines from both programs' offline commands,
// and float samples beyond full scale are clipped as 16-bit ones would be. Also the errors of
// opening a recording, which name the file.
#include "common/sound_file.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "hertzo/app/measure_command.h"
#include "ommix/app/analyze_command.h"
#include "tests/support/command.h"
#include "tests/support/files.h"

namespace meters {
namespace {

namespace fs = std::filesystem;

// Writes integer sample values (full scale 32768) so that every format holds them exactly:
// integer formats get them clipped to 16 bits, float formats get value / 32768 unclipped.
void WriteExact(const std::string& path, int format, const std::vector<int>& interleaved) {
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 2;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) throw std::runtime_error(sf_strerror(nullptr));
  const sf_count_t frames = static_cast<sf_count_t>(interleaved.size() / 2);
  const int encoding = format & SF_FORMAT_SUBMASK;
  if (encoding == SF_FORMAT_FLOAT || encoding == SF_FORMAT_DOUBLE) {
    std::vector<double> data;
    for (int v : interleaved) data.push_back(v / 32768.0);
    sf_writef_double(file, data.data(), frames);
  } else {
    std::vector<int> data;  // 32-bit values, of which the file keeps the top bits
    for (int v : interleaved) data.push_back(std::clamp(v, -32768, 32767) * 65536);
    sf_writef_int(file, data.data(), frames);
  }
  sf_close(file);
}

// A 200 Hz tone of `peak` on the left and half of it on the right.
std::vector<int> Tone(double peak, long frames) {
  std::vector<int> samples;
  for (long i = 0; i < frames; ++i) {
    const double s = peak * std::sin(2 * std::numbers::pi * 200 * i / 48000.0);
    samples.push_back(static_cast<int>(std::lround(s)));
    samples.push_back(static_cast<int>(std::lround(s / 2)));
  }
  return samples;
}

class RecordingFormatsTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::WriteFile("rang", "47+\r\n51\r\n"); }

  // The output of both commands on the signal stored in `format`.
  std::string Lines(int format, const std::vector<int>& signal) {
    const std::string path = (work_.path() / "r.wav").string();
    WriteExact(path, format, signal);
    std::string lines;
    EXPECT_EQ(ommix_.Run({"--analyze", path, "--mode", "rxlow", "--freq", "200"}), 0)
        << ommix_.err();
    lines += ommix_.out();
    EXPECT_EQ(hertzo_.Run({"--measure", path, "--sensitivity", "2"}), 0) << hertzo_.err();
    lines += hertzo_.out();
    return lines;
  }

  testing::WorkDir work_{"recording_formats"};
  testing::CommandRun ommix_{ommix::RunAnalyzeCommand};
  testing::CommandRun hertzo_{hertzo::RunMeasureCommand};
};

TEST_F(RecordingFormatsTest, EveryFormatGivesTheLinesOf16Bits) {
  const struct {
    const char* name;
    double peak;         // sample units; beyond 32767 only floats hold it
    const char* level;   // Label2 of the 16-bit recording
    const char* volume;  // Label1
  } signals[] = {{"quiet", 0.01 * 32768, "  20 мВ", "Добавьте громкость"},
                 {"loud", 0.9 * 32768, "1800 мВ", ""},
                 {"beyond full scale", 1.5 * 32768, "2000 мВ", "Убавьте громкость"}};
  const std::pair<const char*, int> formats[] = {{"24-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
                                                 {"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
                                                 {"double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE}};
  for (const auto& signal : signals) {
    SCOPED_TRACE(signal.name);
    const std::vector<int> samples = Tone(signal.peak, 12000 * 2);
    const std::string reference = Lines(SF_FORMAT_WAV | SF_FORMAT_PCM_16, samples);
    const auto ommix_fields = testing::Split(testing::Split(reference, '\n').at(0), '\t');
    ASSERT_EQ(ommix_fields.size(), 9u);
    EXPECT_EQ(ommix_fields[0], signal.level);
    EXPECT_EQ(ommix_fields[8], signal.volume);
    for (const auto& [name, format] : formats) {
      EXPECT_EQ(Lines(format, samples), reference) << name;
    }
  }
}

// The quiet signal's right channel (a peak-to-peak of 328) is below the threshold of
// sensitivity 2 (643): it is hidden whatever the recording's format.
TEST_F(RecordingFormatsTest, TheThresholdGatesQuietFloatRecordings) {
  Lines(SF_FORMAT_WAV | SF_FORMAT_FLOAT, Tone(0.01 * 32768, 12000));
  const auto fields = testing::Split(testing::Split(hertzo_.out(), '\n').at(0), '\t');
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[0], " 5.000 мс");
  EXPECT_EQ(fields[2], "<<");
  EXPECT_EQ(fields[3], "<<");
}

TEST(SoundFileReader, ErrorsNameTheFile) {
  testing::WorkDir work("sound_file_errors");
  fs::create_directory("folder.wav");
  testing::WriteFile("text.wav", "not a sound file");
  const std::pair<const char*, const char*> cases[] = {
      {"missing.wav", "File not found"},
      {"folder.wav", "File access denied"},
      {"text.wav", "Not a sound file that can be read: "}};
  for (const auto& [name, text] : cases) {
    try {
      SoundFileReader reader(name);
      ADD_FAILURE() << name;
    } catch (const AppError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(text, 0), 0u) << e.what();
      EXPECT_EQ(e.file(), name);
    }
  }
}

}  // namespace
}  // namespace meters
