// Writes test recordings with the sound-file library, in any of its formats, so that the
// command-line front ends are tested on files as other tools make them.
#pragma once

#include <sndfile.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace meters::testing {

// channels x frames samples in [-1, 1], written in `format` (for example
// SF_FORMAT_WAV | SF_FORMAT_PCM_16 or SF_FORMAT_WAV | SF_FORMAT_FLOAT).
inline void WriteRecording(const std::string& path, int format, int rate, int channels, long frames,
                           const std::function<double(int channel, long frame)>& f) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) throw std::runtime_error(sf_strerror(nullptr));
  std::vector<double> data(static_cast<std::size_t>(frames * channels));
  for (long i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) data[static_cast<std::size_t>(i * channels + c)] = f(c, i);
  }
  // Integer formats take doubles scaled to full scale, so 0.5 becomes 16384.
  sf_command(file, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
  sf_writef_double(file, data.data(), frames);
  sf_close(file);
}

// Writes exact 16-bit samples, interleaved left, right.
inline void WritePcm16(const std::string& path, int rate, const std::vector<short>& interleaved) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) throw std::runtime_error(sf_strerror(nullptr));
  sf_writef_short(file, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / 2));
  sf_close(file);
}

}  // namespace meters::testing
