#include "common/device_choice.h"

#include <algorithm>
#include <utility>

#include "common/error.h"

namespace meters {

bool IsVirtualDevice(const std::string& name) {
  return IsSimulatedDevice(name) || name.rfind("file:", 0) == 0;
}

bool IsSimulatedDevice(const std::string& name) {
  return name.rfind("sim:", 0) == 0;
}

bool KeptForNextStart(const std::string& name) {
  return !IsVirtualDevice(name);
}

std::vector<std::string> WithRecentDevice(std::vector<std::string> history,
                                          const std::string& chosen) {
  history.insert(history.begin(), chosen);
  std::vector<std::string> recent;
  for (std::string& name : history) {
    if (recent.size() == kDeviceHistoryLength) break;
    if (!name.empty() && std::find(recent.begin(), recent.end(), name) == recent.end()) {
      recent.push_back(std::move(name));
    }
  }
  return recent;
}

StartDevice ChooseStartDevice(const std::string& remembered,
                              const std::function<std::vector<std::string>()>& cards,
                              const std::function<AudioDevices(const std::string&)>& make) {
  StartDevice start;
  if (!remembered.empty() && remembered != "default" && KeptForNextStart(remembered)) {
    const std::vector<std::string> listed = cards();
    if (std::find(listed.begin(), listed.end(), remembered) != listed.end()) {
      start.devices = make(remembered);
      start.name = remembered;
      return start;
    }
    start.notice = "the sound card '" + EscapeForTerminal(remembered) +
                   "' chosen last time is not there; the system's default is used";
  }
  start.devices = make("");
  return start;
}

}  // namespace meters
