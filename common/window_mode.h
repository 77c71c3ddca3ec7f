// What both programs do on a command line without a command option of their own: list the
// sound cards (--list-devices), or open the windows on the devices of --device, in the
// per-user folder with --desktop.
#pragma once

#include <functional>
#include <iosfwd>
#include <span>
#include <string>

#include "common/audio/audio_device.h"

namespace meters {

// Opens the windows on the devices and runs them until the main window closes; returns the
// exit status.
using WindowRunner = std::function<int(AudioDevices devices)>;

// `need_playback`: only cards that also play are listed (the R,C,L meter plays its tone).
// Returns the exit status: 0, 1 for a file, data or device error, 2 for bad usage.
int RunWindowMode(const char* program, const char* usage, std::span<const std::string> args,
                  std::ostream& out, std::ostream& err, const WindowRunner& windows,
                  bool need_playback);

}  // namespace meters
