#include "common/audio/portaudio_backend.h"

#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "common/audio/device_errors.h"
#include "common/audio/device_waits.h"
#include "common/audio/pacer.h"
#include "common/audio/standard_error.h"

namespace meters {
namespace {

// PortAudio's set-up calls (initialisation, device look-up, opening and closing streams) are
// not safe to make from two threads at once; the generator opens its stream on its own thread
// while the window thread opens the recording, so they take this lock.
std::mutex g_control;

// PortAudio, ALSA and JACK print their chatter on standard error, while they probe and on
// every call to a lost device: every call into PortAudio is made in a Quiet scope.
using Quiet = QuietStandardError;

// The text of a PortAudio error; for a host error, the host's own words. Call in a Quiet
// scope, right after the failed call.
std::string ErrorText(PaError error) {
  if (error == paUnanticipatedHostError) {
    const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
    if (info != nullptr && info->errorText != nullptr && info->errorText[0] != '\0') {
      return info->errorText;
    }
  }
  return Pa_GetErrorText(error);
}

// Set when a stream has failed: the next set-up lets the library go once no stream needs it,
// so that a sound server or card that comes back is found by a fresh initialisation.
std::atomic<bool> g_library_stale{false};

// PortAudio is initialised once and then kept for the rest of the run: initialising probes
// every sound card and takes over a hundred milliseconds, which a rate switch or a restart on
// the window thread must not wait for each time. After a stream has failed it is kept only as
// long as a stream needs it. A JACK server is never started on our behalf.
class PortAudioLibrary {
 public:
  // Call with g_control held, in a Quiet scope.
  static std::shared_ptr<PortAudioLibrary> Get() {
    static std::weak_ptr<PortAudioLibrary> current;
    // Deliberately never destroyed: the library stays initialised until the process ends.
    static auto* kept = new std::shared_ptr<PortAudioLibrary>();
    if (g_library_stale.exchange(false)) kept->reset();
    auto library = current.lock();
    if (!library) {
      library = std::shared_ptr<PortAudioLibrary>(new PortAudioLibrary());
      current = library;
    }
    if (library->error() == paNoError) *kept = library;
    return library;
  }
  ~PortAudioLibrary() {
    if (error_ == paNoError) Pa_Terminate();
  }
  PaError error() const { return error_; }

 private:
  PortAudioLibrary() {
    setenv("JACK_NO_START_SERVER", "1", 0);
    error_ = Pa_Initialize();
  }
  PaError error_ = paNoError;
};

// Runs `ask` on a thread of its own and waits for its answer within the limit of an open: a
// call into a sound server that froze may never return, and the thread that asks (the window's)
// must not hang with it. A thread that does not answer is left behind; nullopt then.
template <typename T>
std::optional<T> AskWithin(std::function<T()> ask) {
  struct Answer {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<T> value;
    bool running = true;
    bool left_behind = false;
  };
  auto answer = std::make_shared<Answer>();
  std::thread thread([answer, ask = std::move(ask)] {
    T value = ask();
    std::lock_guard lock(answer->mutex);
    answer->value = std::move(value);
    answer->running = false;
    if (answer->left_behind) LeftThreadEnded();
    answer->done.notify_all();
  });
  std::unique_lock lock(answer->mutex);
  if (WaitForDeviceThread(
          lock, answer->done, [&] { return !answer->running; }, DeviceWait::kOpen)) {
    lock.unlock();
    thread.join();
    return std::move(answer->value);
  }
  answer->left_behind = true;
  LeaveThreadBehind(thread, std::nullopt);
  return std::nullopt;
}

// The longest recording period, in frames: no more than the smallest block (ommix's 4096).
constexpr int kMaxRecordingPeriod = 4096;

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

// Why the device is not there (the sound system does not start, or has no such device); nullopt
// when it is. May hang in a sound server that froze (AskWithin).
std::optional<AppError> WhyNotThere(const std::string& name, bool input) {
  std::lock_guard lock(g_control);
  Quiet quiet;
  const auto library = PortAudioLibrary::Get();
  if (library->error() != paNoError) {
    return DeviceDoesNotOpen(name, input, std::nullopt, ErrorText(library->error()));
  }
  if (FindDevice(name, input) == paNoDevice) return DeviceNotFound(name, input);
  return std::nullopt;
}

// The sound cards; may hang in a sound server that froze (AskWithin).
std::vector<SoundCard> ListCardsNow() {
  std::lock_guard lock(g_control);
  Quiet quiet;
  const auto library = PortAudioLibrary::Get();
  std::vector<SoundCard> cards;
  if (library->error() != paNoError) return cards;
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

// One blocking stream, for recording or for playback. Once a call on it fails for good the
// stream is marked failed, and every later call returns at once.
class Stream {
 public:
  Stream(std::string name, bool input) : name_(std::move(name)), input_(input) {}
  ~Stream() { Close(); }

  bool Open(std::int32_t rate) {
    std::lock_guard lock(g_control);
    Quiet quiet;
    error_.reset();
    library_ = PortAudioLibrary::Get();
    if (library_->error() != paNoError) {
      error_ = DeviceDoesNotOpen(name_, input_, std::nullopt, ErrorText(library_->error()));
      library_.reset();
      return false;
    }
    rate_ = rate;
    period_frames_ = static_cast<std::size_t>(
        std::max(1, input_ ? std::min(rate / 12, kMaxRecordingPeriod) : rate / 10));
    const PaDeviceIndex device = FindDevice(name_, input_);
    if (device == paNoDevice) {
      error_ = DeviceNotFound(name_, input_);
      library_.reset();
      return false;
    }
    PaStreamParameters params{};
    params.device = device;
    params.channelCount = 2;
    params.sampleFormat = paInt16;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    // Long periods in a buffer of several, since every period wakes the sound server's client
    // thread and ours, and through a server each wake-up costs. Recording periods last 1/12 s
    // at most (a block can be measured only when its last period has come) and hold no more
    // frames than a block, so that blocks still come one at a time. Playback periods last 0.1 s
    // in a buffer that holds both of the generator's buffers; the playback device reports a
    // buffer finished only once it has been heard, so this buffer does not delay the tone.
    params.suggestedLatency = std::max(input_ ? 0.2 : 0.3, input_ ? info->defaultHighInputLatency
                                                                  : info->defaultHighOutputLatency);
    PaError error =
        Pa_OpenStream(&stream_, input_ ? &params : nullptr, input_ ? nullptr : &params, rate,
                      static_cast<unsigned long>(period_frames_), paNoFlag, nullptr, nullptr);
    if (error == paNoError) {
      error = Pa_StartStream(stream_);
      if (error != paNoError) Pa_CloseStream(stream_);
    }
    if (error != paNoError) {
      error_ = error == paInvalidSampleRate
                   ? DeviceRefusesRate(name_, input_, rate, ErrorText(error))
                   : DeviceDoesNotOpen(name_, input_, rate, ErrorText(error));
      stream_ = nullptr;
      library_.reset();
      return false;
    }
    // An empty playback stream can take its whole buffer.
    capacity_ = input_ ? 0 : std::max(0L, Pa_GetStreamWriteAvailable(stream_));
    return true;
  }

  void Close() {
    // A stream that never opened takes no lock: another thread may hold it, stuck.
    if (stream_ == nullptr && !library_) return;
    std::lock_guard lock(g_control);
    Quiet quiet;
    if (stream_ != nullptr) {
      Pa_AbortStream(stream_);
      Pa_CloseStream(stream_);
      stream_ = nullptr;
    }
    library_.reset();
  }

  // Why the device is not there, also when the sound system does not answer; nullopt when it is.
  std::optional<AppError> Missing() const {
    const std::optional<std::optional<AppError>> answer = AskWithin<std::optional<AppError>>(
        [name = name_, input = input_] { return WhyNotThere(name, input); });
    return answer ? *answer : DeviceDoesNotAnswer(name_, input_);
  }

  // Frames that can be read or written now without waiting; -1 once the stream has failed.
  long Available() {
    Quiet quiet;
    if (failed()) return -1;
    const long available =
        input_ ? Pa_GetStreamReadAvailable(stream_) : Pa_GetStreamWriteAvailable(stream_);
    // An overflow or underflow loses frames but the stream goes on.
    if (available == paInputOverflowed || available == paOutputUnderflowed) return 0;
    if (available < 0) Fail(static_cast<PaError>(available));
    return available < 0 ? -1 : available;
  }

  // Reads or writes frames that Available has promised; false once the stream has failed.
  bool Read(void* frames, std::size_t count) {
    Quiet quiet;
    return !failed() && Check(Pa_ReadStream(stream_, frames, static_cast<unsigned long>(count)));
  }
  bool Write(const void* frames, std::size_t count) {
    Quiet quiet;
    return !failed() && Check(Pa_WriteStream(stream_, frames, static_cast<unsigned long>(count)));
  }

  bool failed() const { return stream_ == nullptr || error_.has_value(); }
  const std::optional<AppError>& error() const { return error_; }
  // The time that `frames` frames take.
  std::chrono::microseconds Duration(std::size_t frames) const {
    return std::chrono::microseconds(static_cast<std::int64_t>(frames) * 1000000 / rate_);
  }
  std::size_t period_frames() const { return period_frames_; }
  // Frames a playback stream holds when full.
  long capacity() const { return capacity_; }

 private:
  void Fail(PaError error) {
    error_ = DeviceStopped(name_, input_, ErrorText(error));
    g_library_stale = true;
  }
  bool Check(PaError error) {
    // An overflow or underflow loses frames but the ones passed are good.
    if (error == paNoError || error == paInputOverflowed || error == paOutputUnderflowed) {
      return true;
    }
    Fail(error);
    return false;
  }

  std::string name_;
  bool input_;
  std::shared_ptr<PortAudioLibrary> library_;
  PaStream* stream_ = nullptr;
  std::optional<AppError> error_;
  std::int32_t rate_ = 48000;
  std::size_t period_frames_ = 4800;
  long capacity_ = 0;
};

class PortAudioSource : public FrameSource {
 public:
  explicit PortAudioSource(std::string name) : stream_(std::move(name), true) {}

  bool Open(std::int32_t sample_rate) override {
    nap_.Clear();
    return stream_.Open(sample_rate);
  }

  std::size_t Read(StereoFrame* out, std::size_t frames) override {
    // Waits without blocking inside PortAudio, and at most once: a stalled device cannot hold
    // the recording thread, and a chunk costs one or two wake-ups of the thread.
    long available = stream_.Available();
    if (available >= 0 && static_cast<std::size_t>(available) < frames) {
      if (!nap_.SleepFor(stream_.Duration(frames - static_cast<std::size_t>(available)))) return 0;
      available = stream_.Available();
    }
    if (available <= 0) return 0;  // nothing yet, or failed (Ended and Error tell)
    const std::size_t n = std::min(frames, static_cast<std::size_t>(available));
    return stream_.Read(out, n) ? n : 0;
  }

  void Interrupt() override { nap_.Wake(); }
  void Close() override { stream_.Close(); }
  bool Ended() const override { return stream_.failed(); }
  std::optional<AppError> Error() const override { return stream_.error(); }

 private:
  Stream stream_;
  WakeableSleep nap_;
};

class PortAudioSink : public FrameSink {
 public:
  explicit PortAudioSink(std::string name) : stream_(std::move(name), false) {}

  bool Exists() override {
    missing_ = stream_.Missing();
    return !missing_;
  }
  std::optional<AppError> Missing() const override { return missing_; }
  bool Open(std::int32_t sample_rate) override { return stream_.Open(sample_rate); }

  void Play(const StereoFrame* frames, std::size_t count,
            const std::function<bool()>& abort) override {
    // Writes what the stream takes, then naps while the device plays a period of it: a reset
    // cuts the tone within one nap, and a buffer costs a few wake-ups of the thread.
    const std::size_t nap = stream_.period_frames();
    std::size_t done = 0;
    while (done < count && !abort()) {
      const long writable = stream_.Available();
      if (writable < 0) return;  // failed: Error tells
      const std::size_t n = std::min(count - done, static_cast<std::size_t>(writable));
      if (n > 0) {
        if (!stream_.Write(frames + done, n)) return;
        done += n;
        if (done == count) return;
      }
      // Room for the rest comes at the sample rate; a full stream frees in whole periods.
      nap_.SleepFor(stream_.Duration(n == 0 ? nap : std::min(nap, count - done)));
    }
  }

  void Interrupt() override { nap_.Wake(); }
  void Close() override { stream_.Close(); }
  std::optional<AppError> Error() const override { return stream_.error(); }
  std::chrono::microseconds Pending() override {
    const long writable = stream_.Available();
    if (writable < 0 || writable >= stream_.capacity()) return std::chrono::microseconds(0);
    return stream_.Duration(static_cast<std::size_t>(stream_.capacity() - writable));
  }

 private:
  Stream stream_;
  WakeableSleep nap_;
  std::optional<AppError> missing_;  // the owner's thread only, as Exists
};

}  // namespace

std::unique_ptr<FrameSource> MakePortAudioSource(const std::string& device_name) {
  return std::make_unique<PortAudioSource>(device_name);
}

std::unique_ptr<FrameSink> MakePortAudioSink(const std::string& device_name) {
  return std::make_unique<PortAudioSink>(device_name);
}

std::vector<SoundCard> ListSoundCards() {
  return AskWithin<std::vector<SoundCard>>(ListCardsNow).value_or(std::vector<SoundCard>());
}

}  // namespace meters
