#include "common/audio/portaudio_backend.h"

#include <fcntl.h>
#include <portaudio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace meters {
namespace {

// PortAudio's set-up calls (initialisation, device look-up, opening and closing streams) are
// not safe to make from two threads at once; the generator opens its stream on its own thread
// while the window thread opens the recording, so they take this lock.
std::mutex g_control;

// PortAudio is initialised once for as long as any stream object needs it. The ALSA and JACK
// libraries print their probing chatter on standard error while it starts; that output is
// swallowed, and a JACK server is never started on our behalf.
class PortAudioLibrary {
 public:
  // Call with g_control held.
  static std::shared_ptr<PortAudioLibrary> Get() {
    static std::weak_ptr<PortAudioLibrary> current;
    auto library = current.lock();
    if (!library) {
      library = std::shared_ptr<PortAudioLibrary>(new PortAudioLibrary());
      current = library;
    }
    return library;
  }
  ~PortAudioLibrary() {
    if (ok_) Pa_Terminate();
  }
  bool ok() const { return ok_; }

 private:
  PortAudioLibrary() {
    setenv("JACK_NO_START_SERVER", "1", 0);
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (saved >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    ok_ = Pa_Initialize() == paNoError;
    if (saved >= 0 && null >= 0) dup2(saved, STDERR_FILENO);
    if (null >= 0) close(null);
    if (saved >= 0) close(saved);
  }
  bool ok_ = false;
};

// The device to use: the default one, the one named exactly `name`, or else the first whose
// name contains it.
PaDeviceIndex FindDevice(const std::string& name, bool input) {
  if (name.empty()) return input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
  const PaDeviceIndex count = Pa_GetDeviceCount();
  PaDeviceIndex partial = paNoDevice;
  for (PaDeviceIndex i = 0; i < count; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (info == nullptr || (input ? info->maxInputChannels : info->maxOutputChannels) < 2) continue;
    const std::string device(info->name);
    if (device == name) return i;
    if (partial == paNoDevice && device.find(name) != std::string::npos) partial = i;
  }
  return partial;
}

// One blocking stream, for recording or for playback.
class Stream {
 public:
  Stream(std::string name, bool input) : name_(std::move(name)), input_(input) {}
  ~Stream() { Close(); }

  bool Open(std::int32_t rate) {
    std::lock_guard lock(g_control);
    library_ = PortAudioLibrary::Get();
    if (!library_->ok()) return false;
    period_ = std::chrono::microseconds(1000000LL / rate);
    const PaDeviceIndex device = FindDevice(name_, input_);
    if (device == paNoDevice) return false;
    PaStreamParameters params{};
    params.device = device;
    params.channelCount = 2;
    params.sampleFormat = paInt16;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    params.suggestedLatency =
        input_ ? info->defaultHighInputLatency : info->defaultHighOutputLatency;
    if (Pa_OpenStream(&stream_, input_ ? &params : nullptr, input_ ? nullptr : &params, rate,
                      paFramesPerBufferUnspecified, paNoFlag, nullptr, nullptr) != paNoError) {
      stream_ = nullptr;
      return false;
    }
    if (Pa_StartStream(stream_) != paNoError) {
      Pa_CloseStream(stream_);
      stream_ = nullptr;
      library_.reset();
      return false;
    }
    return true;
  }

  void Close() {
    std::lock_guard lock(g_control);
    if (stream_ != nullptr) {
      Pa_AbortStream(stream_);
      Pa_CloseStream(stream_);
      stream_ = nullptr;
    }
    library_.reset();
  }

  bool Exists() {
    std::lock_guard lock(g_control);
    const auto library = PortAudioLibrary::Get();
    return library->ok() && FindDevice(name_, input_) != paNoDevice;
  }

  PaStream* get() const { return stream_; }
  // The time that `frames` frames take.
  std::chrono::microseconds Duration(std::size_t frames) const { return period_ * frames; }

 private:
  std::string name_;
  bool input_;
  std::shared_ptr<PortAudioLibrary> library_;
  PaStream* stream_ = nullptr;
  std::chrono::microseconds period_{20};
};

class PortAudioSource : public FrameSource {
 public:
  explicit PortAudioSource(std::string name) : stream_(std::move(name), true) {}

  bool Open(std::int32_t sample_rate) override { return stream_.Open(sample_rate); }

  std::size_t Read(StereoFrame* out, std::size_t frames) override {
    // Wait for the frames without blocking inside PortAudio, so that a stalled or vanished
    // device cannot hold the recording thread for longer than a few chunks.
    const auto deadline = std::chrono::steady_clock::now() + stream_.Duration(frames * 4);
    for (;;) {
      const long available = Pa_GetStreamReadAvailable(stream_.get());
      if (available < 0) {
        std::this_thread::sleep_for(stream_.Duration(frames));  // gone: record nothing
        return 0;
      }
      if (static_cast<std::size_t>(available) >= frames) break;
      if (std::chrono::steady_clock::now() > deadline) return 0;
      std::this_thread::sleep_for(stream_.Duration(frames - static_cast<std::size_t>(available)));
    }
    // An input overflow is reported but the frames are still good; the gap is lost.
    Pa_ReadStream(stream_.get(), out, static_cast<unsigned long>(frames));
    return frames;
  }

  void Close() override { stream_.Close(); }

 private:
  Stream stream_;
};

class PortAudioSink : public FrameSink {
 public:
  explicit PortAudioSink(std::string name) : stream_(std::move(name), false) {}

  bool Exists() override { return stream_.Exists(); }
  bool Open(std::int32_t sample_rate) override { return stream_.Open(sample_rate); }

  void Play(const StereoFrame* frames, std::size_t count,
            const std::function<bool()>& abort) override {
    // Whole buffers are written in slices, so that a reset cuts the tone promptly and a
    // stalled device holds the player for a bounded time only.
    constexpr std::size_t kSlice = 1024;
    std::size_t done = 0;
    while (done < count && !abort()) {
      const long writable = Pa_GetStreamWriteAvailable(stream_.get());
      if (writable < 0) return;  // the device is gone
      const std::size_t n =
          std::min<std::size_t>({kSlice, count - done, static_cast<std::size_t>(writable)});
      if (n == 0) {
        std::this_thread::sleep_for(stream_.Duration(256));
        continue;
      }
      Pa_WriteStream(stream_.get(), frames + done, static_cast<unsigned long>(n));
      done += n;
    }
  }

  void Close() override { stream_.Close(); }

 private:
  Stream stream_;
};

}  // namespace

std::unique_ptr<FrameSource> MakePortAudioSource(const std::string& device_name) {
  return std::make_unique<PortAudioSource>(device_name);
}

std::unique_ptr<FrameSink> MakePortAudioSink(const std::string& device_name) {
  return std::make_unique<PortAudioSink>(device_name);
}

std::vector<SoundCard> ListSoundCards() {
  std::lock_guard lock(g_control);
  const auto library = PortAudioLibrary::Get();
  std::vector<SoundCard> cards;
  if (!library->ok()) return cards;
  const PaDeviceIndex default_input = Pa_GetDefaultInputDevice();
  const PaDeviceIndex default_output = Pa_GetDefaultOutputDevice();
  const PaDeviceIndex count = Pa_GetDeviceCount();
  for (PaDeviceIndex i = 0; i < count; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (info == nullptr) continue;
    SoundCard card{info->name, info->maxInputChannels >= 2, info->maxOutputChannels >= 2,
                   i == default_input, i == default_output};
    if (card.records || card.plays) cards.push_back(std::move(card));
  }
  return cards;
}

}  // namespace meters
