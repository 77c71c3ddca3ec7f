// The sound card a window starts on when no --device was given: the one the operator chose in
// the window last time, while it is still there, otherwise the system's default with a line
// that says why. The choice itself is kept by the window layer, in the toolkit's per-user
// settings.
#pragma once

#include <cstddef>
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
// is listed. Only a card is started on (KeptForNextStart): a recording file or a simulated
// device that an older run kept is not, whatever is remembered.
StartDevice ChooseStartDevice(const std::string& remembered,
                              const std::function<std::vector<std::string>()>& cards,
                              const std::function<AudioDevices(const std::string&)>& make);

// Whether a name is not a sound card but a simulated device or a recording file.
bool IsVirtualDevice(const std::string& name);

// Whether a name is the simulated jig or signal source ("sim:KEY=VALUE,..."), which measures
// without any sound card.
bool IsSimulatedDevice(const std::string& name);

// Whether a choice is remembered for the next start: a sound card (or the default, "") is; a
// recording file ("file:PATH") is not, since it plays once, to its end, and neither is a
// simulated device, so that a start from the desktop menu never measures a make-believe
// circuit in place of the card.
bool KeptForNextStart(const std::string& name);

// How many device names the sound-card choice keeps at hand.
inline constexpr std::size_t kDeviceHistoryLength = 8;

// The names last chosen, most recent first, once `chosen` has been chosen: it leads, no name
// is there twice, and no more than kDeviceHistoryLength are kept. The default ("") is not
// kept: the choice offers it always.
std::vector<std::string> WithRecentDevice(std::vector<std::string> history,
                                          const std::string& chosen);

}  // namespace meters
