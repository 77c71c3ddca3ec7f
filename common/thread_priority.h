// Raising the calling thread to real-time priority where the system allows it (the audio
// threads of both programs); where it does not, the thread goes on quietly as it is.
#pragma once

namespace meters {

// Returns whether the priority was raised.
bool RaiseThreadPriority();

}  // namespace meters
