/*
 * Buffers enter through AddBuffer, leave filled one at a time through Record or all together
 * through Reset, and are dropped by Close.
 */
#include "common/audio/scripted_input.h"

namespace meters {

bool ScriptedInputDevice::Open(std::int32_t sample_rate, DoneCallback done, EndCallback ended) {
  if (!open_ok || open_) return false;
  open_ = true;
  started_ = false;
  rate_ = sample_rate;
  done_ = std::move(done);
  ended_ = std::move(ended);
  return true;
}

// Leaves the device open, so a second call notifies again.
bool ScriptedInputDevice::End(std::optional<AppError> error) {
  if (!open_) return false;
  if (ended_) ended_(error);
  return true;
}

bool ScriptedInputDevice::AddBuffer(WaveHeader* header) {
  // A closed device refuses without touching the queue.
  const bool accepted = open_ && queue_.Add(header);
  requests_.push_back({header, accepted});
  return accepted;
}

void ScriptedInputDevice::Reset() {
  started_ = false;
  queue_.ReturnAll(done_);
}

void ScriptedInputDevice::Close() {
  // Unlike Reset, this passes no done_ callback.
  queue_.Drop();
  open_ = false;
  started_ = false;
}

bool ScriptedInputDevice::Record(const std::vector<StereoFrame>& frames) {
  WaveHeader* header = queue_.Head();
  if (!started_ || header == nullptr) return false;
  for (std::uint32_t i = 0; i < header->frames; ++i) {
    // Two frames fill a five-frame buffer as 0, 1, 0, 1, 0; testing for empty first avoids a
    // modulo by zero.
    header->data[i] = frames.empty() ? StereoFrame{0, 0} : frames[i % frames.size()];
  }
  header->recorded = header->frames;
  queue_.ReturnHead(done_);
  return true;
}

}  // namespace meters
