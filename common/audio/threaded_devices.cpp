#include "common/audio/threaded_devices.h"

#include <algorithm>
#include <cstring>

#include "common/thread_priority.h"

namespace meters {

ThreadedInputDevice::ThreadedInputDevice(std::unique_ptr<FrameSource> source)
    : source_(std::move(source)) {}

ThreadedInputDevice::~ThreadedInputDevice() {
  Close();
}

bool ThreadedInputDevice::Open(std::int32_t sample_rate, DoneCallback done) {
  if (open_ || sample_rate <= 0 || !source_->Open(sample_rate)) return false;
  // Frames travel from the source in chunks of 5 ms, so that a reset is prompt.
  chunk_.assign(static_cast<std::size_t>(std::max(64, sample_rate / 200)), StereoFrame{0, 0});
  {
    std::lock_guard lock(mutex_);
    done_ = std::move(done);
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
  if (thread_.joinable()) thread_.join();
  source_->Close();
  std::lock_guard lock(mutex_);
  open_ = false;
  done_ = nullptr;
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
    lock.lock();
    if (!started_ || quit_) continue;  // reset during the read: those frames are lost
    std::size_t pos = 0;
    // With no buffer queued the frames are lost, as on a sound card whose queue ran empty.
    while (pos < got && queue_.Head() != nullptr) {
      WaveHeader* header = queue_.Head();
      const std::size_t take = std::min<std::size_t>(got - pos, header->frames - header->recorded);
      std::memcpy(header->data + header->recorded, chunk_.data() + pos, take * sizeof(StereoFrame));
      header->recorded += static_cast<std::uint32_t>(take);
      pos += take;
      if (header->recorded == header->frames) queue_.ReturnHead(done_);
    }
  }
}

ThreadedOutputDevice::ThreadedOutputDevice(std::unique_ptr<FrameSink> sink)
    : sink_(std::move(sink)) {}

ThreadedOutputDevice::~ThreadedOutputDevice() {
  Close();
}

bool ThreadedOutputDevice::Exists() {
  return sink_->Exists();
}

bool ThreadedOutputDevice::Open(std::int32_t sample_rate) {
  if (open_ || sample_rate <= 0 || !sink_->Open(sample_rate)) return false;
  {
    std::lock_guard lock(mutex_);
    open_ = true;
    quit_ = false;
    abort_ = false;
    Signal();  // the open completes the first wait
  }
  thread_ = std::thread([this] { Run(); });
  return true;
}

void ThreadedOutputDevice::Signal() {
  signalled_ = true;
  event_.notify_all();
}

void ThreadedOutputDevice::Write(const StereoFrame* data, std::uint32_t frames) {
  {
    std::lock_guard lock(mutex_);
    if (!open_) return;
    queue_.push_back({data, frames});
  }
  wake_.notify_all();
}

bool ThreadedOutputDevice::Wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!event_.wait_for(lock, timeout, [&] { return signalled_; })) return false;
  signalled_ = false;
  return true;
}

void ThreadedOutputDevice::Reset() {
  std::unique_lock lock(mutex_);
  if (!open_) return;
  abort_ = true;
  // Buffers not yet playing come back at once; the playing one when Play has stopped.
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
  signalled_ = false;
}

void ThreadedOutputDevice::Run() {
  RaiseThreadPriority();
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return quit_ || !queue_.empty(); });
    if (quit_) return;
    const Pending next = queue_.front();
    playing_ = true;
    lock.unlock();
    sink_->Play(next.data, next.frames, [this] { return abort_.load(); });
    lock.lock();
    playing_ = false;
    queue_.pop_front();
    Signal();
    wake_.notify_all();  // a reset may be waiting for the play to end
  }
}

}  // namespace meters
