#include "common/sound_file.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "common/data_file.h"
#include "common/error.h"

namespace meters {

struct SoundFileReader::Handle {
  int fd = -1;
  SNDFILE* file = nullptr;
  bool is_float = false;        // float or double samples, full scale at 1.0
  std::vector<double> scratch;  // float samples of one read
  ~Handle() {
    if (file != nullptr) sf_close(file);
    if (fd >= 0) close(fd);
  }
};

namespace {

// A float sample to 16 bits with 1.0 as full scale: rounded, halves to even, and held at the
// 16-bit limits beyond them; not a number gives silence.
std::int16_t FloatSample(double x) {
  const double scaled = std::nearbyint(x * 32768.0);
  if (std::isnan(scaled)) return 0;
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

}  // namespace

SoundFileReader::SoundFileReader(const std::string& path)
    : handle_(std::make_unique<Handle>()), path_(path) {
  // The file is opened here, so that a missing or forbidden file gets the usual texts and
  // a FIFO or a device is refused before anything waits on it.
  handle_->fd = OpenRegularFile(path, false);
  SF_INFO info{};
  handle_->file = sf_open_fd(handle_->fd, SFM_READ, &info, SF_FALSE);
  if (handle_->file == nullptr) {
    throw AppError(std::string("Not a sound file that can be read: ") + sf_strerror(nullptr), path);
  }
  channels_ = info.channels;
  sample_rate_ = info.samplerate;
  const int encoding = info.format & SF_FORMAT_SUBMASK;
  handle_->is_float = encoding == SF_FORMAT_FLOAT || encoding == SF_FORMAT_DOUBLE;
  // Other encodings are converted by the library; what exceeds full scale is clipped there
  // instead of wrapping around.
  sf_command(handle_->file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

SoundFileReader::~SoundFileReader() = default;

std::int64_t SoundFileReader::Read(StereoFrame* out, std::int64_t count) {
  static_assert(sizeof(StereoFrame) == 2 * sizeof(short));
  sf_count_t got = 0;
  if (handle_->is_float) {
    // Float recordings keep their level: 1.0 is full scale, whatever the file's own peak.
    std::vector<double>& samples = handle_->scratch;
    samples.resize(static_cast<std::size_t>(count) * 2);
    got = sf_readf_double(handle_->file, samples.data(), count);
    for (sf_count_t i = 0; i < got; ++i) {
      out[i] = {FloatSample(samples[2 * static_cast<std::size_t>(i)]),
                FloatSample(samples[2 * static_cast<std::size_t>(i) + 1])};
    }
  } else {
    got = sf_readf_short(handle_->file, reinterpret_cast<short*>(out), count);
  }
  if (got < count && sf_error(handle_->file) != SF_ERR_NO_ERROR) {
    throw AppError(std::string("Sound file read error: ") + sf_strerror(handle_->file), path_);
  }
  return got;
}

}  // namespace meters
