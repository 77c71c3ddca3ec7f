// The sound card through PortAudio: a recording source and a playback sink, each on its own
// blocking stream (never one full-duplex stream). The system's default devices unless a
// device name is given; a device that is missing or refuses the format does not open, and one
// that stops working (unplugged, its sound server gone) ends with an error instead of failing
// again and again.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/audio/audio_device.h"

namespace meters {

std::unique_ptr<FrameSource> MakePortAudioSource(const std::string& device_name);
std::unique_ptr<FrameSink> MakePortAudioSink(const std::string& device_name);

// A sound card as PortAudio names it, with what it can do in stereo.
struct SoundCard {
  std::string name;
  bool records = false;
  bool plays = false;
  bool default_input = false;
  bool default_output = false;
};

// The sound cards that can record or play in stereo; empty when PortAudio does not start, or
// when the sound system does not answer within the limit of an open (device_waits.h).
std::vector<SoundCard> ListSoundCards();

}  // namespace meters
