#include "ommix/core/modes.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace ommix {

const ModeFacts& FactsOf(MeasureMode mode) {
  const auto found = std::find_if(std::begin(kModeTable), std::end(kModeTable),
                                  [mode](const ModeFacts& f) { return f.mode == mode; });
  return found != std::end(kModeTable) ? *found : kModeTable[0];
}

const SlotFacts& FactsOf(ReferenceSlot slot) {
  const auto found = std::find_if(std::begin(kSlotTable), std::end(kSlotTable),
                                  [slot](const SlotFacts& f) { return f.slot == slot; });
  return found != std::end(kSlotTable) ? *found : kSlotTable[0];
}

std::optional<MeasureMode> ModeByOption(std::string_view option) {
  for (const ModeFacts& f : kModeTable) {
    if (f.radio && option == f.option) return f.mode;
  }
  return std::nullopt;
}

std::optional<Radio> RadioByOption(std::string_view option) {
  const std::optional<MeasureMode> mode = ModeByOption(option);
  if (!mode) return std::nullopt;
  return FactsOf(*mode).radio;
}

std::string ModeOptionList() {
  std::vector<const ModeFacts*> chosen;
  for (const ModeFacts& f : kModeTable) {
    if (f.radio) chosen.push_back(&f);
  }
  std::sort(chosen.begin(), chosen.end(),
            [](const ModeFacts* a, const ModeFacts* b) { return *a->radio < *b->radio; });
  std::string text;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    if (i > 0) text += i + 1 < chosen.size() ? ", " : " or ";
    text += chosen[i]->option;
  }
  return text;
}

meters::Unit UnitOf(PreciseKind kind) {
  switch (kind) {
    case PreciseKind::Capacitance:
      return meters::Unit::kFarad;
    case PreciseKind::Inductance:
      return meters::Unit::kHenry;
    case PreciseKind::Resistance:
      break;
  }
  return meters::Unit::kOhm;
}

}  // namespace ommix
