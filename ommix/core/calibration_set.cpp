#include "ommix/core/calibration_set.h"

#include <atomic>

#include "common/short_text.h"

namespace ommix {

const char* StandardName(Standard standard) {
  switch (standard) {
    case Standard::kShort:
      return "short";
    case Standard::kLoad:
      return "load";
    default:
      return "open";
  }
}

bool FrequencyCalibration::empty() const {
  for (const auto& slot : curves) {
    for (const StandardCurve& curve : slot) {
      if (!curve.empty()) return false;
    }
  }
  return true;
}

std::shared_ptr<const CalibrationSet> CalibrationSet::Make(FrequencyCalibration frequency,
                                                           Calibration legacy) {
  static std::atomic<std::uint64_t> last{0};
  auto set = std::make_shared<CalibrationSet>();
  set->frequency = std::move(frequency);
  set->legacy = std::move(legacy);
  set->version = ++last;
  return set;
}

const std::shared_ptr<const CalibrationSet>& CalibrationSet::None() {
  static const std::shared_ptr<const CalibrationSet> none = std::make_shared<CalibrationSet>();
  return none;
}

std::string StoredCardName(const std::string& card) {
  std::string bytes = meters::Utf8ToCp1251(card);
  if (bytes.size() > kStoredCardBytes) bytes.resize(kStoredCardBytes);
  // The reader takes the blanks around a name for the line's own.
  const std::size_t first = bytes.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  bytes.erase(0, first);
  bytes.erase(bytes.find_last_not_of(" \t") + 1);
  return meters::Cp1251ToUtf8(bytes);
}

}  // namespace ommix
