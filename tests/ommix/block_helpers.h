// Capture blocks with chosen peak-to-peak levels for the R,C,L meter's tests.
#pragma once

#include <vector>

#include "common/sample_block.h"

namespace ommix::testing {

inline constexpr int kFrames = 4096;

// A block whose scanned frames give the left and right peak-to-peak values asked for: the
// extremes sit in frames 0 and 1, everything else is zero (pp up to 65535 is reachable).
inline std::vector<meters::StereoFrame> LevelBlock(int pp_left, int pp_right) {
  std::vector<meters::StereoFrame> block(kFrames, meters::StereoFrame{0, 0});
  auto place = [&](int pp, auto member) {
    const int low = -(pp / 2);
    block[0].*member = static_cast<std::int16_t>(low);
    block[1].*member = static_cast<std::int16_t>(low + pp);
  };
  place(pp_left, &meters::StereoFrame::left);
  place(pp_right, &meters::StereoFrame::right);
  return block;
}

}  // namespace ommix::testing
