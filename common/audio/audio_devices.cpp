/*
 * Picks a frame source and a frame sink by the prefix of the device name, then moves each into the
 * threaded device that will own it.
 */
#include "common/audio/audio_device.h"
#include "common/audio/file_source.h"
#include "common/audio/portaudio_backend.h"
#include "common/audio/sim_devices.h"
#include "common/audio/threaded_devices.h"
#include "common/error.h"

namespace meters {

AudioDevices MakeAudioDevices(const std::string& name) {
  std::unique_ptr<FrameSource> source;
  std::unique_ptr<FrameSink> sink;
  if (name.rfind("sim:", 0) == 0) {
    SimCard card = MakeSimCard(name.substr(4));
    source = std::move(card.source);
    sink = std::move(card.sink);
  } else if (name.rfind("file:", 0) == 0) {
    // The prefix is five characters long, so a name of that length has an empty path.
    if (name.size() == 5) throw AppError("file: names no recording");
    source = MakeFileSource(name.substr(5));
    sink = MakeSilentSink();
  } else {
    source = MakePortAudioSource(name);
    sink = MakePortAudioSink(name);
  }
  // The PortAudio back ends above get the name as given, empty included; this one is for messages.
  const std::string shown = name.empty() ? "default" : name;
  return {std::make_unique<ThreadedInputDevice>(std::move(source), shown),
          std::make_unique<ThreadedOutputDevice>(std::move(sink), shown)};
}

}  // namespace meters
