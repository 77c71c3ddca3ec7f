#include "common/audio/scripted_input.h"

namespace meters {

bool ScriptedInputDevice::Open(std::int32_t sample_rate, DoneCallback done) {
  if (!open_ok || open_) return false;
  open_ = true;
  started_ = false;
  rate_ = sample_rate;
  done_ = std::move(done);
  return true;
}

bool ScriptedInputDevice::AddBuffer(WaveHeader* header) {
  const bool accepted = open_ && !header->queued;
  requests_.push_back({header, accepted});
  if (!accepted) return false;
  header->queued = true;
  header->done = false;
  header->recorded = 0;
  queue_.push_back(header);
  return true;
}

void ScriptedInputDevice::Reset() {
  started_ = false;
  while (!queue_.empty()) {
    WaveHeader* header = queue_.front();
    queue_.pop_front();
    header->queued = false;
    header->done = true;
    done_(header);
  }
}

void ScriptedInputDevice::Close() {
  for (WaveHeader* header : queue_) header->queued = false;
  queue_.clear();
  open_ = false;
  started_ = false;
}

bool ScriptedInputDevice::Record(const std::vector<StereoFrame>& frames) {
  if (!started_ || queue_.empty()) return false;
  WaveHeader* header = queue_.front();
  queue_.pop_front();
  for (std::uint32_t i = 0; i < header->frames; ++i) {
    header->data[i] = frames.empty() ? StereoFrame{0, 0} : frames[i % frames.size()];
  }
  header->recorded = header->frames;
  header->queued = false;
  header->done = true;
  done_(header);
  return true;
}

}  // namespace meters
