// What a window says, once per start, when the sound card it was started on cannot record: a
// Russian text for its box and an English line for standard error, each saying what failed
// (naming the card) and how to go on: connect a card, choose one from the window's menu, or
// try the simulated devices. And what a window says, or watches for, while it records: the end
// of a recording played from a file, and a recording device that has gone quiet.
#pragma once

#include <QString>
#include <functional>
#include <string>

#include "common/error.h"

class QObject;

namespace meters::gui {

class DetailsWindowBase;
class ErrorGuard;

struct DeviceNotice {
  QString window_text;       // for the box, in Russian
  std::string console_line;  // for standard error, in English, led by the program's name
};

// `error` is why recording did not start; `simulated` a device name that works without a card,
// such as "sim:r=4.7k", suggested as the command that works from where the program runs
// (CommandFromHere).
DeviceNotice NoRecordingNotice(const char* program, const AppError& error, const char* simulated);

// Writes one line to standard error, clear of the sound libraries' chatter.
void PrintConsoleLine(const std::string& line);

// What a window says when the recording that it plays from a file ("file:PATH") has come to its
// end: a box, and the details window's sound-card line; its readings stay as the last block
// left them.
void TellRecordingEnded(const std::string& device, DetailsWindowBase& details,
                        const ErrorGuard& guard);

// The watch over a window's recording: once a second, on `owner`'s thread, `check` asks the
// capture whether nothing has come for too long (CaptureDevice::CheckSilence), so that a sound
// server that froze or a pipe that stalled is told like a lost device.
void WatchForSilence(QObject* owner, std::function<void()> check);

}  // namespace meters::gui
