// Where the details window opens beside its main window, on screens of the sizes users have.
#include "gui/window_place.h"

#include <gtest/gtest.h>

namespace meters::gui {
namespace {

TEST(BesideRectTest, RightOfTheMainWindowElseLeftElseNarrowedAndWholeOnTheScreen) {
  const QRect small(0, 0, 1024, 768);
  const QRect large(0, 0, 1280, 1024);
  struct Case {
    const char* name;
    QRect main;  // outer frames
    QSize wanted;
    QSize fewest;
    QRect area;
    QRect expected;
  };
  const Case cases[] = {
      {"room on the right",
       {100, 50, 345, 356},
       {652, 640},
       {529, 640},
       large,
       {445, 50, 652, 640}},
      {"no room on the right, room on the left",
       {700, 0, 252, 120},
       {652, 500},
       {300, 500},
       large,
       {48, 0, 652, 500}},
      // The R,C,L meter centred at 1024 x 768: narrowed to what it allows, over the main
      // window's right part only, so its mode pads on the left stay in sight.
      {"narrowed past both sides",
       {339, 184, 345, 380},
       {652, 735},
       {529, 735},
       small,
       {495, 33, 529, 735}},
      // The frequency meter at its design place: narrowed on the right, clear of it.
      {"narrowed on the right",
       {463, 0, 252, 120},
       {652, 512},
       {300, 512},
       small,
       {715, 0, 309, 512}},
      {"narrowed on the left", {600, 0, 252, 120}, {652, 512}, {400, 512}, small, {0, 0, 600, 512}},
      {"taller than the screen",
       {0, 300, 345, 380},
       {652, 900},
       {529, 900},
       small,
       {345, 0, 652, 768}},
      {"low on the screen",
       {0, 600, 345, 160},
       {652, 600},
       {529, 600},
       small,
       {345, 168, 652, 600}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BesideRect(c.main, c.wanted, c.fewest, c.area), c.expected) << c.name;
    const QRect placed = BesideRect(c.main, c.wanted, c.fewest, c.area);
    EXPECT_TRUE(c.area.contains(placed)) << c.name;
  }
}

}  // namespace
}  // namespace meters::gui
