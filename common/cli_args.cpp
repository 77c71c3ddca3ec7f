#include "common/cli_args.h"

#include <cmath>

#include "common/parse.h"

namespace meters {

CliArgs::CliArgs(std::span<const std::string> args, const std::set<std::string>& valued,
                 const std::set<std::string>& flags) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (valued.count(arg) != 0) {
      if (i + 1 >= args.size()) throw UsageError("option " + arg + " needs a value");
      if (values_.count(arg) != 0) throw UsageError("option " + arg + " is given twice");
      values_[arg] = args[++i];
    } else if (flags.count(arg) != 0) {
      flags_.insert(arg);
    } else {
      throw UsageError("unknown argument '" + arg + "'");
    }
  }
}

bool CliArgs::Has(const std::string& name) const {
  return flags_.count(name) != 0 || values_.count(name) != 0;
}

std::optional<std::string> CliArgs::Text(const std::string& name) const {
  const auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::string CliArgs::Required(const std::string& name) const {
  auto text = Text(name);
  if (!text) throw UsageError("option " + name + " is required");
  return *text;
}

std::optional<double> CliArgs::Real(const std::string& name) const {
  const auto text = Text(name);
  if (!text) return std::nullopt;
  const RealParse parsed = ParseRealChecked(*text);
  if (!parsed.well_formed || !std::isfinite(parsed.value)) {
    throw UsageError("option " + name + ": '" + *text + "' is not a number");
  }
  return parsed.value;
}

std::optional<std::int32_t> CliArgs::Integer(const std::string& name, std::int32_t low,
                                             std::int32_t high) const {
  const auto text = Text(name);
  if (!text) return std::nullopt;
  const IntParse parsed = ParseIntChecked(*text);
  if (!parsed.well_formed || parsed.value < low || parsed.value > high) {
    throw UsageError("option " + name + ": '" + *text + "' is not an integer from " +
                     std::to_string(low) + " to " + std::to_string(high));
  }
  return parsed.value;
}

}  // namespace meters
