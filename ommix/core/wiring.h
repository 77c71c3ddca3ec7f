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
// with an empty text for a block recorded before its tone came back (reading.settled false),
// and with a text where the tone is too weak beside its noise to tell a short from a part.
// The right input is compared with the left through the short the calibration across
// frequency measured, or the older calibration's gain and delay. Open leads are told from
// what they let through (the card's crosstalk and a few picofarads), with the least |Z| they
// may hide where the right input hears anything at all. Until the short has been measured, a
// card's two inputs may differ by a few per cent: shorted leads are then told with the most
// |Z| that the check cannot tell from them ("Выводы замкнуты (или меньше 70 Ом): ..."), and
// once it has been, only what lies within the leads' contact resistance of it is a short.
WiringCheck CheckWiring(const PreciseReading& reading, const Calibration& calibration);

}  // namespace ommix
