// A "sim:" name read into settings, and the names made from one: the card it stands for and the
// jig with a standard in its clamps.
#include "common/audio/sim_settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/audio/sim_names.h"
#include "common/error.h"
#include "common/parse.h"

namespace meters {
namespace {

// The range each key accepts, in its unit. Zero input resistance shorts the right input and
// leaves no circuit to measure; the other limits keep the circuit's arithmetic finite.
struct KeyRange {
  const char* key;
  double low;
  double high;
  const char* range;     // as the operator would type it
  bool off_too = false;  // 0 (none) is taken as well
};
// clang-format off
constexpr KeyRange kRanges[] = {
    {"r", 0, 1e9, "0 to 1000M"},    {"c", 0, 1, "0 to 1"},         {"l", 0, 1e3, "0 to 1k"},
    {"rl", 0, 1e9, "0 to 1000M"},   {"ref", 0, 1e9, "0 to 1000M"}, {"rin", 1, 1e9, "1 to 1000M"},
    {"noise", 0, 1e5, "0 to 100k"}, {"f1", 0, 1e6, "0 to 1M"},     {"f2", 0, 1e6, "0 to 1M"},
    {"a1", 0, 1e6, "0 to 1M"},      {"a2", 0, 1e6, "0 to 1M"},
    {"gain2", 0, 10, "0 to 10"},    {"delay2", -1e-3, 1e-3, "-1m to 1m"},
    {"cpar", 0, 1e-6, "0 to 1u"},   {"swap", 0, 1, "0 or 1"},
    {"rout", 0, 1e6, "0 to 1M"},    {"cout", 0, 1, "0 to 1"},
    {"rin1", 1, 1e9, "1 to 1000M"}, {"rin2", 1, 1e9, "1 to 1000M"},
    {"cc1", 0, 1, "0 to 1"},        {"cc2", 0, 1, "0 to 1"},
    {"cin1", 0, 1e-6, "0 to 1u"},   {"cin2", 0, 1e-6, "0 to 1u"},
    {"aa1", 1, 1e6, "0, or 1 to 1M", true}, {"aa2", 1, 1e6, "0, or 1 to 1M", true},
    {"xtalk", -200, -20, "-200 to -20"}, {"seed", 0, 4294967295.0, "0 to 4294967295"},
    {"hum1", 0, 1, "0 to 1"},       {"hum2", 0, 1, "0 to 1"},
    {"humf", 40, 70, "40 to 70"},   {"hum3", 0, 1, "0 to 1"},
    {"hum5", 0, 1, "0 to 1"},       {"hum7", 0, 1, "0 to 1"},
};
// clang-format on
// card=typical: a plausible card, its two inputs a few per cent apart.
struct Preset {
  const char* key;
  double value;
};
constexpr Preset kTypicalCard[] = {
    {"rout", 75},  {"cout", 100e-6}, {"rin1", 22e3},    {"rin2", 22.7e3},
    {"cc1", 1e-6}, {"cc2", 1.05e-6}, {"cin1", 150e-12}, {"cin2", 170e-12},
    {"aa1", 80e3}, {"aa2", 76e3},    {"xtalk", -90},    {"cpar", 3e-12},
};
// The signal source's own keys.
constexpr KeyRange kSignalRanges[] = {
    {"ppm", -1e4, 1e4, "-10k to 10k"},
    {"drift", -1e3, 1e3, "-1k to 1k"},
    {"h2", 0, 1, "0 to 1"},
    {"h3", 0, 1, "0 to 1"},
    {"h5", 0, 1, "0 to 1"},
    {"duty", 0, 1, "0 to 1"},
    {"ph2", -360, 360, "-360 to 360"},
};

constexpr const char* kSuffixText = "p n u m k M (case matters)";

}  // namespace

SimSettings ParseSettings(const std::string& keys) {
  SimSettings settings;
  std::size_t pos = 0;
  while (pos < keys.size()) {
    std::size_t end = keys.find(',', pos);
    if (end == std::string::npos) end = keys.size();
    const std::string item = keys.substr(pos, end - pos);
    pos = end + 1;
    if (item.empty()) continue;
    const std::size_t eq = item.find('=');
    if (eq == std::string::npos) throw AppError("sim: " + Quoted(item) + " is not KEY=VALUE");
    const std::string key = item.substr(0, eq);
    std::string value = item.substr(eq + 1);
    if (key == "card") {
      if (value != "ideal" && value != "typical") {
        throw AppError("sim: card must be ideal or typical, not " + Quoted(value));
      }
      settings.card = value;
      continue;
    }
    if (key == "net") {
      settings.net = JigNetwork(value);
      continue;
    }
    if (key == "wave") {
      if (value != "sine" && value != "square" && value != "triangle" && value != "pulse") {
        throw AppError("sim: wave must be sine, square, triangle or pulse, not " + Quoted(value));
      }
      settings.wave = value;
      settings.wave_given = true;
      continue;
    }
    const auto is_key = [&](const KeyRange& r) { return key == r.key; };
    auto range = std::find_if(std::begin(kRanges), std::end(kRanges), is_key);
    if (range == std::end(kRanges)) {
      range = std::find_if(std::begin(kSignalRanges), std::end(kSignalRanges), is_key);
      if (range == std::end(kSignalRanges)) throw AppError("sim: unknown key " + Quoted(key));
    }
    const SuffixedParse parsed = ParseSuffixed(value, kSiSuffixes);
    if (parsed.bad_suffix != std::string_view::npos) {
      const std::size_t at = parsed.bad_suffix;
      throw AppError(
          "sim: " + Quoted(item) + ": " +
          Quoted(value.substr(at, std::max<std::size_t>(Utf8CharacterLength(value, at), 1))) +
          " is not a suffix; the suffixes are " + kSuffixText);
    }
    if (!parsed.value) {
      throw AppError("sim: " + Quoted(item) + " needs a number, optionally with a suffix " +
                     kSuffixText);
    }
    const double number = *parsed.value;
    // A switch is on or off; a seed is a whole number.
    const bool whole = key == "swap"   ? number == 0 || number == 1
                       : key == "seed" ? number == std::floor(number)
                                       : true;
    const bool off = range->off_too && number == 0;
    if (!(off || (number >= range->low && number <= range->high)) || !whole) {
      throw AppError("sim: " + Quoted(item) + " is out of range; " + key + " takes " +
                     range->range);
    }
    settings.numbers[key] = number;
  }
  // The preset fills in what is not given; an explicit rin stands for both inputs.
  if (settings.card == "typical") {
    for (const Preset& p : kTypicalCard) {
      const bool per_input = std::string_view(p.key).starts_with("rin");
      if (!settings.Has(p.key) && !(per_input && settings.Has("rin"))) {
        settings.numbers[p.key] = p.value;
      }
    }
  }
  return settings;
}

std::map<std::string, double> ParseSimSettings(const std::string& keys) {
  return ParseSettings(keys).numbers;
}

namespace {

// The KEY=VALUE items of a "sim:" name, in their order, empty ones left out.
std::vector<std::string> SimItems(const std::string& device_name) {
  std::vector<std::string> items;
  std::size_t pos = 4;
  while (pos <= device_name.size()) {
    std::size_t end = device_name.find(',', pos);
    if (end == std::string::npos) end = device_name.size();
    if (end > pos) items.push_back(device_name.substr(pos, end - pos));
    pos = end + 1;
  }
  return items;
}

std::string ItemKey(const std::string& item) {
  return item.substr(0, item.find('='));
}

template <std::size_t N>
bool OneOf(const std::string& key, const char* const (&keys)[N]) {
  return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

// What is in the jig's clamps.
constexpr const char* kComponentKeys[] = {"r", "c", "l", "rl", "net"};

}  // namespace

std::string CardIdentity(const std::string& device_name) {
  if (device_name.rfind("sim:", 0) != 0) return device_name;
  static const char* const kClamps[] = {"r",    "c",    "l",    "rl",   "net",  "ref",  "noise",
                                        "seed", "hum1", "hum2", "humf", "hum3", "hum5", "hum7"};
  std::string identity = "sim:";
  for (const std::string& item : SimItems(device_name)) {
    if (OneOf(ItemKey(item), kClamps)) continue;
    if (identity.size() > 4) identity += ',';
    identity += item;
  }
  return identity;
}

bool IsSimJig(const std::string& device_name) {
  if (device_name.rfind("sim:", 0) != 0) return false;
  for (const std::string& item : SimItems(device_name)) {
    const std::string key = ItemKey(item);
    if (key == "wave" || OneOf(key, kSignalKeys)) return false;
  }
  return true;
}

std::string JigHolding(const std::string& device_name, JigStandard standard, double load_ohms) {
  if (!IsSimJig(device_name)) {
    throw AppError::WithWindowText(
        "'" + device_name + "' is not the simulated jig, whose clamps the meter can set",
        "«" + device_name + "» — не имитатор: поставить эталон в его зажимы нельзя");
  }
  ParseSettings(device_name.substr(4));  // a malformed name is refused as it would be opened
  std::string held = "r=0";
  if (standard == JigStandard::kOpen) {
    held = "c=1e-18";
  } else if (standard == JigStandard::kLoad) {
    if (!(load_ohms > 0 && load_ohms <= 1e9)) {
      throw AppError::WithWindowText(
          "the jig cannot hold a load of " + std::to_string(load_ohms) + " ohm (above 0 to 1000M)",
          "Имитатор не примет нагрузку " + std::to_string(load_ohms) +
              " Ом: нужно больше 0 и не больше 1000 МОм");
    }
    char digits[48];
    // Its shortest exact form, without an exponent where it fits.
    auto written =
        std::to_chars(digits, digits + sizeof digits, load_ohms, std::chars_format::fixed);
    if (written.ec != std::errc{})
      written = std::to_chars(digits, digits + sizeof digits, load_ohms);
    held = "r=" + std::string(digits, written.ptr);
  }
  std::vector<std::string> items;
  bool placed = false;
  for (std::string& item : SimItems(device_name)) {
    if (!OneOf(ItemKey(item), kComponentKeys)) {
      items.push_back(std::move(item));
    } else if (!placed) {
      items.push_back(held);  // where the component stood
      placed = true;
    }
  }
  if (!placed) items.push_back(held);
  std::string name = "sim:";
  for (const std::string& item : items) {
    if (name.size() > 4) name += ',';
    name += item;
  }
  return name;
}

}  // namespace meters
