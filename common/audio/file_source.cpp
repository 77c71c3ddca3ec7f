/*
 * Delivers a stereo sound file as if a device were recording it in real time. Open checks the
 * channels and the rate before it starts the pacer; each Read then waits on the pacer before it
 * takes frames from the reader. A failure stays in error_ for the caller to fetch, even after
 * Close.
 */
#include "common/audio/file_source.h"

#include <algorithm>
#include <optional>

#include "common/audio/pacer.h"
#include "common/error.h"
#include "common/sound_file.h"

namespace meters {
namespace {

class FileSource : public FrameSource {
 public:
  explicit FileSource(std::string path) : path_(std::move(path)) {}

  bool Open(std::int32_t rate) override {
    error_.reset();
    ended_ = false;
    try {
      reader_.emplace(path_);
    } catch (const AppError& e) {
      error_ = e;  // it names the file
      return false;
    }
    if (reader_->channels() != 2) {
      const int channels = reader_->channels();
      error_ = AppError((channels == 1 ? std::string("is mono")
                                       : "has " + std::to_string(channels) + " channels") +
                            "; a stereo recording is needed",
                        path_);
    } else if (reader_->sample_rate() != rate) {
      error_ = AppError("recorded at " + std::to_string(reader_->sample_rate()) +
                            " Hz; it can be played only at " + std::to_string(rate) + " Hz",
                        path_);
    }
    if (error_) {
      reader_.reset();
      return false;
    }
    pacer_.Start(rate);
    return true;
  }

  std::size_t Read(StereoFrame* out, std::size_t frames) override {
    // Waits for the whole request: 4800 frames at 48000 Hz fall due 0.1 s later. An interrupted
    // wait returns 0 but leaves ended_ unset.
    if (ended_ || !pacer_.Advance(frames)) return 0;
    try {
      const auto got =
          static_cast<std::size_t>(reader_->Read(out, static_cast<std::int64_t>(frames)));
      // With 1000 frames left and 4096 asked for, this call returns 1000 and the next returns 0
      // without waiting.
      ended_ = got < frames;  // the end of the recording
      return got;
    } catch (const AppError& e) {
      error_ = e;
      ended_ = true;
      return 0;
    }
  }

  void Interrupt() override { pacer_.Interrupt(); }
  void Close() override { reader_.reset(); }
  bool Ended() const override { return ended_; }
  std::optional<AppError> Error() const override { return error_; }

 private:
  std::string path_;
  std::optional<SoundFileReader> reader_;
  std::optional<AppError> error_;
  bool ended_ = false;
  Pacer pacer_;
};

}  // namespace

std::unique_ptr<FrameSource> MakeFileSource(const std::string& path) {
  return std::make_unique<FileSource>(path);
}

}  // namespace meters
