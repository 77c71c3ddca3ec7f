// The recording queue that every recording device keeps: buffers are appended at the tail, a
// buffer that is still queued is refused, the head is returned when it is full, and a reset
// returns every queued buffer in queue order, each with its own notification. It holds no
// lock; a threaded device keeps its own around it.
#pragma once

#include <deque>

#include "common/audio/audio_device.h"

namespace meters {

class BufferQueue {
 public:
  // Appends the buffer, emptied; false (queue unchanged) when it is still queued, or has no
  // room for a frame (it would come back full at once, again and again).
  bool Add(WaveHeader* header) {
    if (header->queued || header->frames == 0) return false;
    header->queued = true;
    header->done = false;
    header->recorded = 0;
    buffers_.push_back(header);
    return true;
  }
  // The buffer being filled; nullptr when none is queued.
  WaveHeader* Head() const { return buffers_.empty() ? nullptr : buffers_.front(); }
  // Takes the head out of the queue, marked done, and reports it.
  void ReturnHead(const InputDevice::DoneCallback& done) {
    WaveHeader* header = buffers_.front();
    buffers_.pop_front();
    header->queued = false;
    header->done = true;
    if (done) done(header);
  }
  void ReturnAll(const InputDevice::DoneCallback& done) {
    while (!buffers_.empty()) ReturnHead(done);
  }
  // Forgets the buffers without reporting them (the device is closing).
  void Drop() {
    for (WaveHeader* header : buffers_) header->queued = false;
    buffers_.clear();
  }
  const std::deque<WaveHeader*>& buffers() const { return buffers_; }

 private:
  std::deque<WaveHeader*> buffers_;
};

}  // namespace meters
