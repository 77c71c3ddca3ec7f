// The wiring check: from what the precise measurement already found in a block, tells the
// operator in one plain line whether the adapter is wired as the meter expects (the left input
// on the generator, the right one across the shunt behind the component) and, when not, what
// is most likely wrong.
#pragma once

#include <string>

#include "ommix/core/precise.h"

namespace ommix {

enum class WiringFault { kUnknown, kNone, kClipped, kNoSignal, kOpen, kSwapped, kShorted };

struct WiringCheck {
  WiringFault fault = WiringFault::kUnknown;
  std::string text;  // UTF-8, Russian, one plain-language line for the operator
};

// The first fault that applies to the block, in the order: an input clipped, no signal on the
// left input, open terminals, swapped inputs, shorted terminals; kNone when none does. kUnknown
// with an empty text for a block recorded before its tone came back (reading.settled false).
// The right input is compared with the left through the calibration's gain and delay.
WiringCheck CheckWiring(const PreciseReading& reading, const Calibration& calibration);

}  // namespace ommix
