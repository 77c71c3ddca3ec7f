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
    try {
      reader_.emplace(path_);
    } catch (const AppError&) {
      return false;
    }
    if (reader_->channels() != 2 || reader_->sample_rate() != rate) {
      reader_.reset();
      return false;
    }
    pacer_.Start(rate);
    return true;
  }

  std::size_t Read(StereoFrame* out, std::size_t frames) override {
    pacer_.Advance(frames);
    try {
      return static_cast<std::size_t>(reader_->Read(out, static_cast<std::int64_t>(frames)));
    } catch (const AppError&) {
      return 0;  // a read error ends the recording like its end
    }
  }

  void Close() override { reader_.reset(); }

 private:
  std::string path_;
  std::optional<SoundFileReader> reader_;
  Pacer pacer_;
};

}  // namespace

std::unique_ptr<FrameSource> MakeFileSource(const std::string& path) {
  return std::make_unique<FileSource>(path);
}

}  // namespace meters
