// The sound card a window starts on when no --device was given: the one the operator chose in
// the window last time, while it is still there, otherwise the system's default with a line
// that says why. The choice itself is kept by the window layer, in the toolkit's per-user
// settings.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/audio/audio_device.h"

namespace meters {

struct StartDevice {
  std::string name;                   // "" for the system's default devices
  std::optional<std::string> notice;  // a remembered card that is not there any more
  AudioDevices devices;
};

// `remembered` is the last choice ("" for none or the default); `cards` lists the usable
// sound cards by name; `make` makes a name's devices and throws AppError for one that cannot
// be made (MakeAudioDevices). A simulated device is there when it can be made; a card, when it
// is listed. A recording file is never started on (KeptForNextStart), whatever is remembered.
StartDevice ChooseStartDevice(const std::string& remembered,
                              const std::function<std::vector<std::string>()>& cards,
                              const std::function<AudioDevices(const std::string&)>& make);

// Whether a name is not a sound card but a simulated device or a recording file.
bool IsVirtualDevice(const std::string& name);

// Whether a choice is remembered for the next start: a sound card or a simulated device is, a
// recording file ("file:PATH") is not, since it plays once, to its end.
bool KeptForNextStart(const std::string& name);

}  // namespace meters
