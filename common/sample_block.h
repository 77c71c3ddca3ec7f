// The capture data that both programs measure: a block of stereo frames in recording order,
// each the left then the right sample as signed 16-bit values, with no header.
#pragma once

#include <cstdint>
#include <span>

namespace meters {

struct StereoFrame {
  std::int16_t left;
  std::int16_t right;
};
static_assert(sizeof(StereoFrame) == 4);

// A block's frame count is the owning program's frames-per-buffer value.
using SampleBlock = std::span<const StereoFrame>;

}  // namespace meters
