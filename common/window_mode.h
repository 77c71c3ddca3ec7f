// What both programs do on a command line without a command option of their own: list the
// sound cards (--list-devices), or open the windows on the devices of --device, in the
// per-user folder with --desktop, with the window's own choice of --precise or --no-precise.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/audio/audio_device.h"
#include "common/error.h"

namespace meters {

// What the window's own options ask for.
struct WindowOptions {
  // --precise or --no-precise (never both): the precise measurement in the window's result
  // labels, remembered for the next start; nullopt keeps the remembered choice.
  std::optional<bool> precise;
};

// Opens the windows on the devices and runs them until the main window closes; returns the
// exit status.
using WindowRunner = std::function<int(AudioDevices devices, const WindowOptions& options)>;

// Shows an error that stops the start before any window opens (the per-user folder of
// --desktop that cannot be made or entered, settings files that are not there) in a box: a
// program started from the desktop menu has no terminal to show its line on.
using StartErrorBox = std::function<void(const AppError& error)>;

// `need_playback`: only cards that also play are listed (the R,C,L meter plays its tone).
// `settings_files` are the files the window's start-up reads from the folder it runs in: when
// one is not there, no window opens (MissingSettingsError says which and how to start instead).
// An error of the start is written to `err`, then shown through `start_error` too.
// Returns the exit status: 0, 1 for a file, data or device error, 2 for bad usage.
int RunWindowMode(const char* program, const char* usage, std::span<const std::string> args,
                  std::ostream& out, std::ostream& err, const WindowRunner& windows,
                  bool need_playback, const std::vector<std::string>& settings_files,
                  const StartErrorBox& start_error = {});

}  // namespace meters
