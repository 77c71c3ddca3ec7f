// The "sim:" device names as text: their keys read and checked, the card a name stands for, and
// the names a calibration walk makes from one. Apart from the devices, so that what reads the
// names needs nothing of the devices that run them.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace meters {

// The keys and values of a "sim:" name; throws AppError for a malformed one or a value out
// of its key's range.
std::map<std::string, double> ParseSimSettings(const std::string& keys);

// The sound card a device name stands for, as a calibration remembers it: the name itself,
// but for a simulated card its keys without those of what is in the clamps and the noise
// ("sim:card=typical,r=4.7k,noise=2" is the card "sim:card=typical"), so that a calibration
// made with the leads joined counts as made on the card that then measures a resistor.
std::string CardIdentity(const std::string& device_name);

// Whether `device_name` is the R,C,L meter's simulated jig: a "sim:" name without the signal
// source's keys.
bool IsSimJig(const std::string& device_name);

// What the jig's clamps hold for a step of a calibration walk.
enum class JigStandard : std::uint8_t { kOpen, kShort, kLoad };

// The jig `device_name` with a standard in its clamps in place of its component (the keys r, c,
// l, rl and net): open leads (c=1e-18, far less than any lead shows), a short (r=0) or a load
// of `load_ohms` (r=...). Every other key stays as it was, in its place: the card's preset and
// parts, the reference, the noise, the pickup, so that the card's identity (CardIdentity), and
// the calibration made on it, stay the same. Throws AppError for a name that is not a jig, a
// malformed one, or a load the jig cannot hold (above 0 up to 1000M).
std::string JigHolding(const std::string& device_name, JigStandard standard, double load_ohms = 0);

}  // namespace meters
