/*
 * Picks the start devices in one pass: a remembered name that is still available returns early
 * with its own devices, and all other cases fall through to make("") at the end, where start.name
 * stays empty.
 */
#include "common/device_choice.h"

#include <algorithm>

#include "common/error.h"

namespace meters {

bool IsVirtualDevice(const std::string& name) {
  return name.rfind("sim:", 0) == 0 || name.rfind("file:", 0) == 0;
}

bool KeptForNextStart(const std::string& name) {
  return name.rfind("file:", 0) != 0;
}

StartDevice ChooseStartDevice(const std::string& remembered,
                              const std::function<std::vector<std::string>()>& cards,
                              const std::function<AudioDevices(const std::string&)>& make) {
  StartDevice start;
  // A remembered "file:" name takes the default without a notice, as "" and "default" do.
  if (!remembered.empty() && remembered != "default" && KeptForNextStart(remembered)) {
    std::optional<std::string> missing;
    if (IsVirtualDevice(remembered)) {
      try {
        start.devices = make(remembered);
        start.name = remembered;
        return start;
      } catch (const AppError& e) {
        // The maker's reason goes into the notice in brackets; a card missing from the list has
        // none.
        missing = e.what();
      }
    } else {
      const std::vector<std::string> listed = cards();
      if (std::find(listed.begin(), listed.end(), remembered) != listed.end()) {
        start.devices = make(remembered);
        start.name = remembered;
        return start;
      }
    }
    start.notice = "the sound card '" + EscapeForTerminal(remembered) +
                   "' chosen last time is not there" + (missing ? " (" + *missing + ")" : "") +
                   "; the system's default is used";
  }
  start.devices = make("");
  return start;
}

}  // namespace meters
