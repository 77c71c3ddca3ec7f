// How late the simulated jig's inputs hear its output: one fact that the jig in motion and the
// public face of the simulated cards both state.
#pragma once

namespace meters {

// How many frames late the jig's inputs hear its output.
inline constexpr int kJigDelayFrames = 384;

}  // namespace meters
