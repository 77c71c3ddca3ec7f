// Recording from a sound file: the recording is delivered as if it were recorded, at the pace
// of its sample rate, and then the source ends (with an error when the file cannot be read on).
// A file of another rate than the one asked for, or not of two channels, does not open, and
// says why.
#pragma once

#include <memory>
#include <string>

#include "common/audio/audio_device.h"

namespace meters {

std::unique_ptr<FrameSource> MakeFileSource(const std::string& path);

}  // namespace meters
