#include "common/cli_args.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "common/parse.h"

namespace meters {
namespace {

// Optional sign and decimal digits only, within the 32-bit range.
std::optional<std::int32_t> DecimalInteger(std::string_view text) {
  // from_chars accepts a minus but no plus, so the plus is removed here; without the second test
  // "+-5" would pass as -5.
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text[0] == '-') return std::nullopt;
  }
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  // A number beyond 32 bits sets ec; for "0x10" parsing stops at the x, so end falls short of the
  // text's end.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string FindCommand(std::span<const std::string> args, const std::set<std::string>& valued,
                        std::span<const std::vector<std::string>> commands) {
  std::string found;
  std::string found_as;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    for (const std::vector<std::string>& names : commands) {
      if (std::find(names.begin(), names.end(), arg) == names.end()) continue;
      // Compared by the entry's first name, so a repeated command, or two names of the same one,
      // passes; found_as keeps the spelling for the message.
      if (!found.empty() && found != names.front()) {
        throw UsageError("options " + found_as + " and " + arg +
                         " are two commands; give one of them");
      }
      found = names.front();
      found_as = arg;
    }
    if (valued.count(arg) != 0) ++i;  // its value is no command
  }
  return found;
}

UsageError UnknownArgument(const std::string& arg) {
  if (!arg.empty() && arg[0] == '-') return UsageError("unknown option " + Quoted(arg));
  return UsageError("unexpected argument " + Quoted(arg));
}

CliArgs::CliArgs(std::span<const std::string> args, const std::set<std::string>& valued,
                 const std::set<std::string>& flags) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (valued.count(arg) != 0) {
      if (i + 1 >= args.size()) throw UsageError("option " + arg + " needs a value");
      if (values_.count(arg) != 0) throw UsageError("option " + arg + " is given twice");
      // The next argument is taken whatever it looks like, even if it is itself an option's name.
      values_[arg] = args[++i];
    } else if (flags.count(arg) != 0) {
      flags_.insert(arg);
    } else {
      throw UnknownArgument(arg);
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

std::optional<std::string> CliArgs::File(const std::string& name) const {
  auto text = Text(name);
  if (text && text->empty()) throw UsageError("option " + name + ": the file name is empty");
  return text;
}

std::string CliArgs::RequiredFile(const std::string& name) const {
  // Throws for an absent option, so the optional that File returns holds a value when it is
  // dereferenced.
  Required(name);
  return *File(name);
}

std::optional<double> CliArgs::Real(const std::string& name) const {
  const auto text = Text(name);
  if (!text) return std::nullopt;
  const RealParse parsed = ParseRealChecked(*text);
  if (!parsed.well_formed || !std::isfinite(parsed.value)) {
    throw UsageError("option " + name + ": " + Quoted(*text) + " is not a number");
  }
  return parsed.value;
}

std::optional<std::int32_t> CliArgs::Integer(const std::string& name, std::int32_t low,
                                             std::int32_t high) const {
  const auto text = Text(name);
  if (!text) return std::nullopt;
  const auto value = DecimalInteger(*text);
  if (!value || *value < low || *value > high) {
    throw UsageError("option " + name + ": " + Quoted(*text) + " is not an integer from " +
                     std::to_string(low) + " to " + std::to_string(high));
  }
  return value;
}

std::optional<std::int32_t> CliArgs::OneOf(const std::string& name,
                                           std::span<const std::int32_t> allowed) const {
  const auto text = Text(name);
  if (!text) return std::nullopt;
  const auto value = DecimalInteger(*text);
  std::string choices;
  for (const std::int32_t a : allowed) {
    if (value == a) return value;
    choices += (choices.empty() ? "" : ", ") + std::to_string(a);
  }
  throw UsageError("option " + name + ": " + Quoted(*text) + " is not one of " + choices);
}

void CheckOutput(std::ostream& out) {
  // Buffered output may fail only when flushed, so a caller flushes first, as RunCommand does.
  if (!out) throw AppError("Write error", "standard output");
}

}  // namespace meters
