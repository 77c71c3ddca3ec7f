// The R,C,L meter as a desktop program: the application, its two windows in the order of the
// program entry, and the message loop until the main window closes.
#pragma once

#include <optional>

#include "common/audio/audio_device.h"
#include "common/error.h"
#include "gui/error_guard.h"

namespace ommix::gui {

// Runs the windows on `devices`; `precise` is the command line's choice of the result line
// (nullopt: the remembered one). Returns the program's exit status.
// `device_given`: the devices come from --device; without it the window starts on the sound
// card chosen in it last time, while that card is there.
int RunWindows(int& argc, char** argv, meters::AudioDevices devices, bool device_given,
               std::optional<bool> precise = std::nullopt);

// Shows an error that stopped the start before the window opened in the window's error box.
void ShowStartError(int& argc, char** argv, const meters::AppError& error,
                    const meters::gui::Boxes& boxes = meters::gui::Boxes::Modal());

}  // namespace ommix::gui
