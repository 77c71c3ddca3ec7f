// The errors of the sound devices, each with the console's English text and the windows'
// Russian one, so that every back end words them alike. `name` is the device as the operator
// named it ("" or "default" for the system's own); `recording` tells a recording device from a
// playback one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/error.h"

namespace meters {

// No such device; for the system's own device, no sound card at all that can do the job.
AppError DeviceNotFound(const std::string& name, bool recording);
// The device is there but does not open; without a `rate` the text leaves the rate out, with
// an empty `reason` the cause.
AppError DeviceDoesNotOpen(const std::string& name, bool recording,
                           std::optional<std::int32_t> rate, const std::string& reason);
// The device does not work at the sample rate: an error of the kind kRateRefused, whose window
// text names the device and the rate (RateRefusedText), and the back end's reason.
AppError DeviceRefusesRate(const std::string& name, bool recording, std::int32_t rate,
                           const std::string& reason);
// The window's words for a rate the device does not work at.
std::string RateRefusedText(const std::string& name, std::int32_t rate);
// The device has stopped working while it ran.
AppError DeviceStopped(const std::string& name, bool recording, const std::string& reason);
// The device's thread did not come back from the device in time (a sound server that froze, a
// pipe whose writer stalled): it has been given up.
AppError DeviceDoesNotAnswer(const std::string& name, bool recording);
// A recording device that opened has delivered nothing for `seconds` at the rate.
AppError DeviceSilent(const std::string& name, std::int32_t rate, std::int64_t seconds);

}  // namespace meters
