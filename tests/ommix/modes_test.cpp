#include "ommix/core/modes.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>

namespace ommix {
namespace {

// Every mode once, in the order of its value (the fuzzers draw modes by their place), and each
// reference once, at its own place.
TEST(ModesTest, TheTablesHoldEachModeAndReferenceOnceInTheirOrder) {
  int last = -1;
  std::set<Radio> radios;
  for (const ModeFacts& f : kModeTable) {
    EXPECT_LT(last, static_cast<int>(f.mode));
    last = static_cast<int>(f.mode);
    EXPECT_EQ(&FactsOf(f.mode), &f);
    if (f.radio) {
      EXPECT_TRUE(radios.insert(*f.radio).second) << f.option;
    }
  }
  EXPECT_EQ(last, static_cast<int>(MeasureMode::LxReactive));
  EXPECT_EQ(radios.size(), 5u);
  for (std::size_t k = 0; k < std::size(kSlotTable); ++k) {
    EXPECT_EQ(static_cast<std::size_t>(kSlotTable[k].slot), k);
    // The mode a reference advises measures through it.
    EXPECT_EQ(SlotOf(kSlotTable[k].mode), kSlotTable[k].slot);
  }
}

// The option names choose the modes the radio buttons choose; Lx starts at its reactive half,
// and neither the right channel's calibration nor a name in another case is an option.
TEST(ModesTest, AnOptionNameChoosesItsRadioButton) {
  const struct {
    const char* option;
    std::optional<MeasureMode> mode;
    std::optional<Radio> radio;
  } kCases[] = {
      {"rxlow", MeasureMode::RxLow, Radio::RadioButton1},
      {"rxhigh", MeasureMode::RxHigh, Radio::RadioButton6},
      {"cxlow", MeasureMode::CxLow, Radio::RadioButton2},
      {"cxhigh", MeasureMode::CxHigh, Radio::RadioButton5},
      {"lx", MeasureMode::LxReactive, Radio::RadioButton3},
      {"calibration", std::nullopt, std::nullopt},
      {"RXLOW", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ModeByOption(c.option), c.mode) << c.option;
    EXPECT_EQ(RadioByOption(c.option), c.radio) << c.option;
  }
  EXPECT_EQ(ModeOptionList(), "rxlow, rxhigh, cxlow, cxhigh or lx");
}

}  // namespace
}  // namespace ommix
