// The settings a "sim:" name gives a simulated card: its keys parsed and checked against their
// ranges, a card's preset filled in. The jig, its circuit and the frequency meter's signal
// source are all built from them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>

#include "common/audio/jig_network.h"

namespace meters {

// The keys of a real card's output and inputs; a jig with none of them is the plain one.
inline constexpr const char* kCardKeys[] = {"rout", "cout", "rin1", "rin2", "cc1",  "cc2",
                                            "cin1", "cin2", "aa1",  "aa2",  "xtalk"};
// Keys that make a "sim:" card the frequency meter's signal source.
inline constexpr const char* kSignalKeys[] = {"f1", "f2", "a1", "a2",   "ppm", "drift",
                                              "h2", "h3", "h5", "duty", "ph2"};

// What the keys of a "sim:" name say: the numbers by key, and the keys that are not numbers.
struct SimSettings {
  std::map<std::string, double> numbers;
  std::string wave = "sine";
  bool wave_given = false;
  std::string card = "ideal";
  JigNetwork net;  // in series with r, l and c; empty when not given

  double Get(const std::string& key, double fallback) const {
    const auto it = numbers.find(key);
    return it == numbers.end() ? fallback : it->second;
  }
  bool Has(const std::string& key) const { return numbers.count(key) != 0; }
};

// The settings of `keys`, a "sim:" name without its prefix; throws AppError for a malformed
// one or a value out of its key's range.
SimSettings ParseSettings(const std::string& keys);

// The checked ranges keep every sample finite; a value that is not a number would still be
// silence rather than an undefined conversion.
inline std::int16_t ToSample(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<std::int16_t>(std::clamp(std::nearbyint(value), -32768.0, 32767.0));
}

}  // namespace meters
