#include "common/sound_file.h"

#include <sndfile.h>

#include "common/error.h"

namespace meters {

struct SoundFileReader::Handle {
  SNDFILE* file = nullptr;
  ~Handle() {
    if (file != nullptr) sf_close(file);
  }
};

SoundFileReader::SoundFileReader(const std::string& path)
    : handle_(std::make_unique<Handle>()), path_(path) {
  SF_INFO info{};
  handle_->file = sf_open(path.c_str(), SFM_READ, &info);
  if (handle_->file == nullptr) {
    throw AppError("cannot read sound file '" + path + "': " + sf_strerror(nullptr));
  }
  channels_ = info.channels;
  sample_rate_ = info.samplerate;
  // Float recordings hold -1..1: scale them to full scale, and clip what exceeds it instead
  // of wrapping around.
  sf_command(handle_->file, SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
  sf_command(handle_->file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

SoundFileReader::~SoundFileReader() = default;

std::int64_t SoundFileReader::Read(StereoFrame* out, std::int64_t count) {
  static_assert(sizeof(StereoFrame) == 2 * sizeof(short));
  const sf_count_t got = sf_readf_short(handle_->file, reinterpret_cast<short*>(out), count);
  if (got < count && sf_error(handle_->file) != SF_ERR_NO_ERROR) {
    throw AppError("cannot read sound file '" + path_ + "': " + sf_strerror(handle_->file));
  }
  return got;
}

}  // namespace meters
