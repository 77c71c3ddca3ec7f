#include "common/audio/threaded_devices.h"

#include <algorithm>
#include <cstring>

#include "common/audio/device_errors.h"
#include "common/thread_priority.h"

namespace meters {

ThreadedInputDevice::ThreadedInputDevice(std::unique_ptr<FrameSource> source, std::string name)
    : source_(std::move(source)), name_(std::move(name)) {}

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
  if (!source_->Open(sample_rate)) {
    open_error_ = source_->Error().value_or(DeviceDoesNotOpen(name_, true, sample_rate, ""));
    return false;
  }
  // Frames travel from the source in chunks of 1/12 s, or 4096 frames at most: each chunk
  // wakes the thread, and through a sound server every wake-up costs, while a block can be
  // measured only when its last chunk has come, and a chunk must not hold several blocks. A
  // reset does not wait for the chunk.
  chunk_.assign(static_cast<std::size_t>(std::clamp(sample_rate / 12, 64, 4096)),
                StereoFrame{0, 0});
  {
    std::lock_guard lock(mutex_);
    done_ = std::move(done);
    ended_ = std::move(ended);
    open_ = true;
    started_ = false;
    quit_ = false;
  }
  thread_ = std::thread([this] { Run(); });
  return true;
}

bool ThreadedInputDevice::AddBuffer(WaveHeader* header) {
  std::lock_guard lock(mutex_);
  return open_ && queue_.Add(header);
}

void ThreadedInputDevice::Start() {
  {
    std::lock_guard lock(mutex_);
    if (!open_) return;
    started_ = true;
  }
  wake_.notify_all();
}

void ThreadedInputDevice::Reset() {
  std::lock_guard lock(mutex_);
  started_ = false;
  // The callback runs under the lock, so that no notification of the recording thread can
  // overtake those of the reset.
  queue_.ReturnAll(done_);
}

void ThreadedInputDevice::Close() {
  {
    std::lock_guard lock(mutex_);
    if (!open_) return;
    quit_ = true;
    queue_.Drop();
  }
  wake_.notify_all();
  source_->Interrupt();  // a read under way may wait for a long chunk at a low rate
  if (thread_.joinable()) thread_.join();
  source_->Close();
  std::lock_guard lock(mutex_);
  open_ = false;
  done_ = nullptr;
  ended_ = nullptr;
}

void ThreadedInputDevice::Run() {
  RaiseThreadPriority();  // like a sound card's own thread, where the system allows it
  std::unique_lock lock(mutex_);
  while (!quit_) {
    if (!started_) {
      wake_.wait(lock, [&] { return quit_ || started_; });
      continue;
    }
    lock.unlock();
    const std::size_t got = source_->Read(chunk_.data(), chunk_.size());
    const bool ended = source_->Ended();
    lock.lock();
    if (quit_) break;
    // After a reset during the read those frames are lost. With no buffer queued they are lost
    // as well, as on a sound card whose queue ran empty.
    std::size_t pos = 0;
    while (started_ && pos < got && queue_.Head() != nullptr) {
      WaveHeader* header = queue_.Head();
      const std::size_t take = std::min<std::size_t>(got - pos, header->frames - header->recorded);
      std::memcpy(header->data + header->recorded, chunk_.data() + pos, take * sizeof(StereoFrame));
      header->recorded += static_cast<std::uint32_t>(take);
      pos += take;
      if (header->recorded == header->frames) queue_.ReturnHead(done_);
    }
    if (ended) {
      // Nothing more will come: the owner hears it once (a part-filled buffer stays queued),
      // and the thread rests until the device is closed.
      if (ended_) ended_(source_->Error());
      wake_.wait(lock, [&] { return quit_; });
    }
  }
}

ThreadedOutputDevice::ThreadedOutputDevice(std::unique_ptr<FrameSink> sink, std::string name)
    : sink_(std::move(sink)), name_(std::move(name)) {}

ThreadedOutputDevice::~ThreadedOutputDevice() {
  Close();
}

bool ThreadedOutputDevice::Exists() {
  return sink_->Exists();
}

bool ThreadedOutputDevice::Open(std::int32_t sample_rate) {
  if (open_) return false;
  if (sample_rate <= 0) {
    std::lock_guard lock(mutex_);
    error_ = DeviceRefusesRate(name_, false, sample_rate, "");
    return false;
  }
  if (!sink_->Open(sample_rate)) {
    std::lock_guard lock(mutex_);
    error_ = sink_->Error().value_or(DeviceDoesNotOpen(name_, false, sample_rate, ""));
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    error_.reset();
    open_ = true;
    failed_ = false;
    quit_ = false;
    abort_ = false;
    Signal();  // the open completes the first wait
  }
  thread_ = std::thread([this] { Run(); });
  return true;
}

void ThreadedOutputDevice::Signal(Clock::time_point due) {
  // A waiter that already waits for an earlier signal need not wake for this one.
  const bool first = signals_.empty();
  signals_.push_back(first ? due : std::max(due, signals_.back()));
  if (first) event_.notify_all();
}

void ThreadedOutputDevice::Write(const StereoFrame* data, std::uint32_t frames) {
  {
    std::lock_guard lock(mutex_);
    if (!open_ || failed_) return;
    queue_.push_back({data, frames});
  }
  wake_.notify_all();
}

OutputDevice::WaitResult ThreadedOutputDevice::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (failed_) return WaitResult::kFailed;
    const auto now = Clock::now();
    if (!signals_.empty() && signals_.front() <= now) break;
    if (now >= deadline) return WaitResult::kTimedOut;
    // A finished buffer may still be playing from the sink's own buffer: wait until it ends.
    event_.wait_until(lock, signals_.empty() ? deadline : std::min(signals_.front(), deadline));
  }
  signals_.pop_front();
  return WaitResult::kDone;
}

std::optional<AppError> ThreadedOutputDevice::Error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

void ThreadedOutputDevice::Reset() {
  std::unique_lock lock(mutex_);
  if (!open_) return;
  abort_ = true;
  sink_->Interrupt();
  // Buffers not yet playing come back at once, and so do those still being heard; the playing
  // one when Play has stopped.
  for (auto& due : signals_) due = Clock::time_point::min();
  event_.notify_all();
  while (queue_.size() > (playing_ ? 1u : 0u)) {
    queue_.pop_back();
    Signal();
  }
  wake_.wait(lock, [&] { return !playing_; });
  abort_ = false;
}

void ThreadedOutputDevice::Close() {
  Reset();
  {
    std::lock_guard lock(mutex_);
    if (!open_) return;
    quit_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  sink_->Close();
  std::lock_guard lock(mutex_);
  open_ = false;
  signals_.clear();
}

void ThreadedOutputDevice::Run() {
  RaiseThreadPriority();
  std::unique_lock lock(mutex_);
  for (;;) {
    // A failed device plays nothing more; the thread rests until the device is closed.
    wake_.wait(lock, [&] { return quit_ || (!failed_ && !queue_.empty()); });
    if (quit_) return;
    const Pending next = queue_.front();
    playing_ = true;
    lock.unlock();
    sink_->Play(next.data, next.frames, [this] { return abort_.load(); });
    std::optional<AppError> error = sink_->Error();
    // The buffer has finished when its last frame is heard, not when the sink took it; so a
    // sink's own buffer does not delay a change of the tone.
    const auto heard =
        Clock::now() + (error || abort_ ? std::chrono::microseconds(0) : sink_->Pending());
    lock.lock();
    playing_ = false;
    if (error) {
      error_ = std::move(error);
      failed_ = true;
      queue_.clear();
      event_.notify_all();  // the owner's wait answers at once from now on
    } else {
      queue_.pop_front();
      Signal(heard);
    }
    wake_.notify_all();  // a reset may be waiting for the play to end
  }
}

}  // namespace meters
