#include "common/audio/threaded_devices.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <vector>

#include "common/audio/buffer_queue.h"
#include "common/audio/device_errors.h"
#include "common/audio/device_waits.h"
#include "common/thread_priority.h"

namespace meters {

// What the recording thread touches, shared with the device so that a thread left behind never
// touches freed memory. The owner's buffers and callbacks are reached only under the lock and
// only until `quit`.
struct ThreadedInputDevice::Shared {
  explicit Shared(std::unique_ptr<FrameSource> from) : source(std::move(from)) {}

  const std::unique_ptr<FrameSource> source;
  std::mutex mutex;
  std::condition_variable wake;     // the thread: started, or quit
  std::condition_variable changed;  // the owner: the open has answered, or the thread has ended
  BufferQueue queue;
  DoneCallback done;
  EndCallback ended;
  std::vector<StereoFrame> chunk;  // the thread's own
  std::int32_t rate = 0;
  std::optional<bool> opened;  // the source's answer to the open
  std::optional<AppError> open_error;
  bool started = false;
  bool quit = false;
  bool closing = false;      // the thread closes the source: it takes no Interrupt from now on
  bool running = false;      // a thread works on this state
  bool left_behind = false;  // and its owner has given up on it
};

ThreadedInputDevice::ThreadedInputDevice(std::unique_ptr<FrameSource> source, std::string name)
    : shared_(std::make_shared<Shared>(std::move(source))), name_(std::move(name)) {}

ThreadedInputDevice::~ThreadedInputDevice() {
  Close();
}

bool ThreadedInputDevice::Open(std::int32_t sample_rate, DoneCallback done, EndCallback ended) {
  if (open_) return false;
  open_error_.reset();
  if (sample_rate <= 0) {
    open_error_ = DeviceRefusesRate(name_, true, sample_rate, "");
    return false;
  }
  Shared& s = *shared_;
  std::unique_lock lock(s.mutex);
  if (s.running) {  // an earlier thread, left behind, is still stuck in the source
    open_error_ = DeviceDoesNotAnswer(name_, true);
    return false;
  }
  // Frames travel from the source in chunks of 1/12 s, or 4096 frames at most: each chunk
  // wakes the thread, and through a sound server every wake-up costs, while a block can be
  // measured only when its last chunk has come, and a chunk must not hold several blocks. A
  // reset does not wait for the chunk.
  s.chunk.assign(static_cast<std::size_t>(std::clamp(sample_rate / 12, 64, 4096)),
                 StereoFrame{0, 0});
  s.rate = sample_rate;
  s.done = std::move(done);
  s.ended = std::move(ended);
  s.opened.reset();
  s.open_error.reset();
  s.started = false;
  s.quit = false;
  s.closing = false;
  s.running = true;
  s.left_behind = false;
  thread_ = std::thread([shared = shared_] { Run(shared); });
  if (!WaitForDeviceThread(
          lock, s.changed, [&] { return s.opened.has_value(); }, DeviceWait::kOpen)) {
    open_error_ = DeviceDoesNotAnswer(name_, true);
    LeaveBehind(std::nullopt);  // the failed open tells it
    return false;
  }
  if (!*s.opened) {
    open_error_ = s.open_error.value_or(DeviceDoesNotOpen(name_, true, sample_rate, ""));
    s.done = nullptr;
    s.ended = nullptr;
    lock.unlock();
    thread_.join();  // it ends at once
    return false;
  }
  open_ = true;
  return true;
}

bool ThreadedInputDevice::AddBuffer(WaveHeader* header) {
  std::lock_guard lock(shared_->mutex);
  return open_ && shared_->queue.Add(header);
}

void ThreadedInputDevice::Start() {
  if (!open_) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->started = true;
  }
  shared_->wake.notify_all();
}

void ThreadedInputDevice::Reset() {
  std::lock_guard lock(shared_->mutex);
  shared_->started = false;
  // The callback runs under the lock, so that no notification of the recording thread can
  // overtake those of the reset.
  shared_->queue.ReturnAll(shared_->done);
}

void ThreadedInputDevice::Close() {
  if (!open_) return;
  open_ = false;
  Shared& s = *shared_;
  std::unique_lock lock(s.mutex);
  s.quit = true;
  s.queue.Drop();
  s.done = nullptr;
  s.ended = nullptr;
  s.wake.notify_all();
  // A read under way may wait for a long chunk at a low rate.
  if (!s.closing) s.source->Interrupt();
  if (WaitForDeviceThread(
          lock, s.changed, [&] { return !s.running; }, DeviceWait::kStop)) {
    lock.unlock();
    thread_.join();
    return;
  }
  LeaveBehind(DeviceDoesNotAnswer(name_, true));
}

void ThreadedInputDevice::LeaveBehind(std::optional<AppError> report) {
  Shared& s = *shared_;
  s.quit = true;
  s.queue.Drop();
  s.done = nullptr;
  s.ended = nullptr;
  s.left_behind = true;
  LeaveThreadBehind(thread_, std::move(report));
}

void ThreadedInputDevice::Run(const std::shared_ptr<Shared>& shared) {
  Shared& s = *shared;
  RaiseThreadPriority();  // like a sound card's own thread, where the system allows it
  std::unique_lock lock(s.mutex);
  const std::int32_t rate = s.rate;
  lock.unlock();
  const bool opened = s.source->Open(rate);
  lock.lock();
  s.opened = opened;
  if (!opened) s.open_error = s.source->Error();
  s.changed.notify_all();
  while (opened && !s.quit) {
    if (!s.started) {
      s.wake.wait(lock, [&] { return s.quit || s.started; });
      continue;
    }
    lock.unlock();
    const std::size_t got = s.source->Read(s.chunk.data(), s.chunk.size());
    const bool ended = s.source->Ended();
    lock.lock();
    if (s.quit) break;
    // After a reset during the read those frames are lost. With no buffer queued they are lost
    // as well, as on a sound card whose queue ran empty.
    std::size_t pos = 0;
    while (s.started && pos < got && s.queue.Head() != nullptr) {
      WaveHeader* header = s.queue.Head();
      const std::size_t take = std::min<std::size_t>(got - pos, header->frames - header->recorded);
      std::memcpy(header->data + header->recorded, s.chunk.data() + pos,
                  take * sizeof(StereoFrame));
      header->recorded += static_cast<std::uint32_t>(take);
      pos += take;
      if (header->recorded == header->frames) s.queue.ReturnHead(s.done);
    }
    if (ended) {
      // Nothing more will come: the owner hears it once (a part-filled buffer stays queued),
      // and the thread rests until the device is closed.
      if (s.ended) s.ended(s.source->Error());
      s.wake.wait(lock, [&] { return s.quit; });
    }
  }
  s.closing = true;
  lock.unlock();
  if (opened) s.source->Close();
  lock.lock();
  s.running = false;
  if (s.left_behind) LeftThreadEnded();
  s.changed.notify_all();
}

// What the player thread touches, shared with the device so that a thread left behind never
// touches freed memory. The thread plays a copy of each buffer, so that its owner may reuse or
// free a buffer once the device has given up on the thread.
struct ThreadedOutputDevice::Shared {
  using Clock = std::chrono::steady_clock;
  struct Pending {
    const StereoFrame* data;
    std::uint32_t frames;
  };

  explicit Shared(std::unique_ptr<FrameSink> to) : sink(std::move(to)) {}

  // Signals the event, to be seen by a wait from `due` on; under the lock.
  void Signal(Clock::time_point due = Clock::time_point::min()) {
    // A waiter that already waits for an earlier signal need not wake for this one.
    const bool first = signals.empty();
    signals.push_back(first ? due : std::max(due, signals.back()));
    if (first) event.notify_all();
  }

  const std::unique_ptr<FrameSink> sink;
  std::mutex mutex;
  std::condition_variable wake;     // the player thread, and a reset waiting for a play to end
  std::condition_variable event;    // the owner: a signal, the open's answer, the thread's end
  std::deque<Pending> queue;        // front is playing while playing is set
  std::vector<StereoFrame> frames;  // the thread's copy of the buffer it plays
  std::optional<AppError> error;    // why it did not open or stopped playing
  std::int32_t rate = 0;
  std::optional<bool> opened;  // the sink's answer to the open
  bool playing = false;
  // One entry per signal not yet waited for: when it may be seen (a finished buffer when it
  // has been heard), in order.
  std::deque<Clock::time_point> signals;
  bool failed = false;
  bool given_up = false;  // a reset has waited in vain for the play to end
  bool quit = false;
  bool closing = false;      // the thread closes the sink: it takes no Interrupt from now on
  bool running = false;      // a thread works on this state
  bool left_behind = false;  // and its owner has given up on it
  std::atomic<bool> abort{false};
};

ThreadedOutputDevice::ThreadedOutputDevice(std::unique_ptr<FrameSink> sink, std::string name)
    : shared_(std::make_shared<Shared>(std::move(sink))), name_(std::move(name)) {}

ThreadedOutputDevice::~ThreadedOutputDevice() {
  Close();
}

bool ThreadedOutputDevice::Exists() {
  if (shared_->sink->Exists()) return true;
  std::optional<AppError> missing = shared_->sink->Missing();
  std::lock_guard lock(shared_->mutex);
  shared_->error = missing ? std::move(missing) : DeviceNotFound(name_, false);
  return false;
}

bool ThreadedOutputDevice::Open(std::int32_t sample_rate) {
  if (open_) return false;
  Shared& s = *shared_;
  std::unique_lock lock(s.mutex);
  if (sample_rate <= 0) {
    s.error = DeviceRefusesRate(name_, false, sample_rate, "");
    return false;
  }
  if (s.running) {  // an earlier thread, left behind, is still stuck in the sink
    s.error = DeviceDoesNotAnswer(name_, false);
    return false;
  }
  s.error.reset();
  s.rate = sample_rate;
  s.opened.reset();
  s.queue.clear();
  s.signals.clear();
  s.playing = false;
  s.failed = false;
  s.given_up = false;
  s.quit = false;
  s.closing = false;
  s.running = true;
  s.left_behind = false;
  s.abort = false;
  thread_ = std::thread([shared = shared_] { Run(shared); });
  if (!WaitForDeviceThread(
          lock, s.event, [&] { return s.opened.has_value(); }, DeviceWait::kOpen)) {
    s.error = DeviceDoesNotAnswer(name_, false);
    LeaveBehind(std::nullopt);  // the failed open tells it
    return false;
  }
  if (!*s.opened) {
    if (!s.error) s.error = DeviceDoesNotOpen(name_, false, sample_rate, "");
    lock.unlock();
    thread_.join();  // it ends at once
    return false;
  }
  open_ = true;
  s.Signal();  // the open completes the first wait
  return true;
}

void ThreadedOutputDevice::Write(const StereoFrame* data, std::uint32_t frames) {
  if (!open_) return;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->failed) return;
    shared_->queue.push_back({data, frames});
  }
  shared_->wake.notify_all();
}

OutputDevice::WaitResult ThreadedOutputDevice::Wait(std::chrono::milliseconds timeout) {
  using Clock = Shared::Clock;
  Shared& s = *shared_;
  const auto deadline = Clock::now() + timeout;
  std::unique_lock lock(s.mutex);
  for (;;) {
    if (s.failed) return WaitResult::kFailed;
    const auto now = Clock::now();
    if (!s.signals.empty() && s.signals.front() <= now) break;
    if (now >= deadline) return WaitResult::kTimedOut;
    // A finished buffer may still be playing from the sink's own buffer: wait until it ends.
    s.event.wait_until(lock, s.signals.empty() ? deadline : std::min(s.signals.front(), deadline));
  }
  s.signals.pop_front();
  return WaitResult::kDone;
}

std::optional<AppError> ThreadedOutputDevice::Error() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->error;
}

void ThreadedOutputDevice::Reset() {
  if (!open_) return;
  Shared& s = *shared_;
  std::unique_lock lock(s.mutex);
  if (s.given_up) return;
  s.abort = true;
  s.sink->Interrupt();
  // Buffers not yet playing come back at once, and so do those still being heard; the playing
  // one when Play has stopped.
  for (auto& due : s.signals) due = Shared::Clock::time_point::min();
  s.event.notify_all();
  while (s.queue.size() > (s.playing ? 1u : 0u)) {
    s.queue.pop_back();
    s.Signal();
  }
  if (!WaitForDeviceThread(
          lock, s.wake, [&] { return !s.playing; }, DeviceWait::kStop)) {
    // The sink does not come back from its play: the device does not answer. It plays nothing
    // more, its waits answer at once, and the play keeps its abort should it ever return.
    s.given_up = true;
    s.failed = true;
    s.error = DeviceDoesNotAnswer(name_, false);
    s.queue.clear();
    s.event.notify_all();
    return;
  }
  s.abort = false;
}

void ThreadedOutputDevice::Close() {
  Reset();
  if (!open_) return;
  open_ = false;
  Shared& s = *shared_;
  std::unique_lock lock(s.mutex);
  s.quit = true;
  s.queue.clear();
  s.wake.notify_all();
  // After a reset that waited in vain the thread is not waited for again while it still plays.
  if (!(s.given_up && s.playing) &&
      WaitForDeviceThread(
          lock, s.event, [&] { return !s.running; }, DeviceWait::kStop)) {
    s.signals.clear();
    lock.unlock();
    thread_.join();
    return;
  }
  LeaveBehind(DeviceDoesNotAnswer(name_, false));
}

void ThreadedOutputDevice::LeaveBehind(std::optional<AppError> report) {
  Shared& s = *shared_;
  s.quit = true;
  s.queue.clear();
  s.signals.clear();
  s.left_behind = true;
  LeaveThreadBehind(thread_, std::move(report));
}

void ThreadedOutputDevice::Run(const std::shared_ptr<Shared>& shared) {
  Shared& s = *shared;
  RaiseThreadPriority();
  std::unique_lock lock(s.mutex);
  const std::int32_t rate = s.rate;
  lock.unlock();
  const bool opened = s.sink->Open(rate);
  lock.lock();
  s.opened = opened;
  if (!opened) s.error = s.sink->Error();
  s.event.notify_all();
  while (opened) {
    // A failed device plays nothing more; the thread rests until the device is closed.
    s.wake.wait(lock, [&] { return s.quit || (!s.failed && !s.queue.empty()); });
    if (s.quit) break;
    const Shared::Pending next = s.queue.front();
    s.frames.assign(next.data, next.data + next.frames);
    s.playing = true;
    lock.unlock();
    s.sink->Play(s.frames.data(), s.frames.size(), [&s] { return s.abort.load(); });
    std::optional<AppError> error = s.sink->Error();
    // The buffer has finished when its last frame is heard, not when the sink took it; so a
    // sink's own buffer does not delay a change of the tone.
    const auto heard = Shared::Clock::now() +
                       (error || s.abort ? std::chrono::microseconds(0) : s.sink->Pending());
    lock.lock();
    s.playing = false;
    s.wake.notify_all();  // a reset may be waiting for the play to end
    if (s.quit) break;
    if (error) {
      s.error = std::move(error);
      s.failed = true;
      s.queue.clear();
      s.event.notify_all();         // the owner's wait answers at once from now on
    } else if (!s.queue.empty()) {  // empty after a reset that gave up on this play
      s.queue.pop_front();
      s.Signal(heard);
    }
  }
  s.closing = true;
  lock.unlock();
  if (opened) s.sink->Close();
  lock.lock();
  s.running = false;
  if (s.left_behind) LeftThreadEnded();
  s.event.notify_all();
}

}  // namespace meters
