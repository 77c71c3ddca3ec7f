// Reading a recording of any format that the sound-file library knows, as stereo signed
// 16-bit frames. 16-bit PCM gives its samples unchanged; other sample formats are converted,
// with values beyond full scale clipped rather than wrapped. Float and double recordings
// have their full scale at 1.0, so that a signal reads at the same level in every format.
// Errors name the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/sample_block.h"

namespace meters {

class SoundFileReader {
 public:
  // Opens the file; throws AppError naming it when it is missing ("File not found"),
  // forbidden or a folder ("File access denied"), a FIFO or a device ("Not a regular
  // file"), or not a sound file.
  explicit SoundFileReader(const std::string& path);
  ~SoundFileReader();
  SoundFileReader(const SoundFileReader&) = delete;
  SoundFileReader& operator=(const SoundFileReader&) = delete;

  const std::string& path() const { return path_; }
  int channels() const { return channels_; }
  int sample_rate() const { return sample_rate_; }

  // Reads up to `count` frames of a two-channel file into `out`; returns the frames read
  // (fewer only at the end of the file). Throws AppError on a read error.
  std::int64_t Read(StereoFrame* out, std::int64_t count);

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
  std::string path_;
  int channels_ = 0;
  int sample_rate_ = 0;
};

}  // namespace meters

namespace meters {

// Cuts a two-channel recording into consecutive blocks of `frames` frames and hands each to
// `consumer`; a partial last block is not handed on. Throws AppError when the file cannot be
// read or does not have two channels.
template <typename Consumer>
void ForEachBlock(SoundFileReader& reader, std::int64_t frames, Consumer consumer) {
  if (reader.channels() != 2) {
    const int n = reader.channels();
    throw AppError(
        "Not a stereo recording: " + std::to_string(n) + (n == 1 ? " channel" : " channels"),
        reader.path());
  }
  std::vector<StereoFrame> block(static_cast<std::size_t>(frames));
  while (reader.Read(block.data(), frames) == frames) consumer(SampleBlock(block));
}

}  // namespace meters
