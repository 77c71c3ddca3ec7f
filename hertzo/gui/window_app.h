// The frequency meter as a desktop program: the application, its two windows in the order of
// the program entry, and the message loop until the main window closes.
#pragma once

#include "common/audio/audio_device.h"

namespace hertzo::gui {

// Runs the windows on `devices`; returns the program's exit status.
int RunWindows(int& argc, char** argv, meters::AudioDevices devices);

}  // namespace hertzo::gui
