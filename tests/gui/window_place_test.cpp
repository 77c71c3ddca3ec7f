// Where the windows go on screens of the sizes users have: a remembered place fitted whole on
// the screen, and a details window opened beside its main window, clear of its reading.
#include "gui/window_place.h"

#include <gtest/gtest.h>

#include "tests/support/qrect_print.h"

namespace meters::gui {
namespace {

const QRect kSmall(0, 0, 1024, 768);
const QRect kLarge(0, 0, 1280, 1024);
const QRect kWide(0, 0, 1920, 1080);

TEST(FitOnScreensTest, MovedAndShrunkNoFurtherThanTheLeastSizeToLieWholeOnOneScreen) {
  // A second screen to the right of the first, with a panel along its top.
  const QRect second(1024, 24, 1280, 1000);
  struct Case {
    const char* name;
    QRect outer;
    QSize fewest;
    QList<QRect> areas;
    QRect expected;
  };
  const Case cases[] = {
      {"whole already", {100, 50, 652, 640}, {538, 640}, {kSmall}, {100, 50, 652, 640}},
      // The details window left at 1280 x 1024, back on 1024 x 768.
      {"cut at the right and the bottom",
       {742, 376, 538, 640},
       {538, 640},
       {kSmall},
       {486, 128, 538, 640}},
      {"left of and above the screen",
       {-300, -40, 400, 300},
       {200, 200},
       {kSmall},
       {0, 0, 400, 300}},
      {"wholly off the screen", {3000, 2000, 400, 300}, {200, 200}, {kSmall}, {624, 468, 400, 300}},
      {"larger than the screen: shrunk",
       {0, 0, 1900, 1060},
       {538, 640},
       {kSmall},
       {0, 0, 1024, 768}},
      {"shrunk in width only as far as its least",
       {200, 0, 1500, 700},
       {1100, 600},
       {kSmall},
       {0, 0, 1100, 700}},
      {"even its least too large: the title bar on the screen",
       {300, 300, 1200, 900},
       {1100, 800},
       {kSmall},
       {0, 0, 1100, 800}},
      {"on the screen it covers most",
       {900, 100, 500, 400},
       {200, 200},
       {kSmall, second},
       {1024, 100, 500, 400}},
      {"on the second screen, under its panel",
       {2000, 0, 400, 300},
       {200, 200},
       {kSmall, second},
       {1904, 24, 400, 300}},
      {"off both: on the nearest",
       {-900, 200, 400, 300},
       {200, 200},
       {second, kSmall},
       {0, 200, 400, 300}},
      {"no screen: left alone", {-50, -50, 400, 300}, {200, 200}, {}, {-50, -50, 400, 300}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitOnScreens(c.outer, c.fewest, c.areas), c.expected) << c.name;
  }
}

TEST(BesideRectTest, RightOfTheMainWindowElseBelowElseLeftElseClearOfItsReading) {
  // ommix's main window centred by its frame (345 x 356 outside), its reading right of the mode
  // pads; its details window 652 x 640 wanted, 567 x 722 at least.
  const auto ommix = [](const QRect& area) {
    const QRect main(QPoint((area.width() - 345) / 2, (area.height() - 356) / 2), QSize(345, 356));
    return Surroundings{main, main.adjusted(106, 21, -1, -1), {}, area};
  };
  // hertzo's main window at (463, 0), 252 x 118 outside.
  const Surroundings hertzo{{463, 0, 252, 118}, {}, {}, kSmall};
  Surroundings hertzo_large = hertzo;
  hertzo_large.area = kLarge;
  Surroundings beside_details = hertzo_large;
  beside_details.others = {{715, 0, 565, 700}};  // its details window on the right
  struct Case {
    const char* name;
    Surroundings around;
    QSize wanted;
    QSize fewest;
    QRect expected;
  };
  const Case cases[] = {
      {"room on the right", ommix(kWide), {652, 722}, {567, 722}, {1132, 358, 652, 722}},
      {"narrowed on the right", hertzo, {652, 512}, {300, 512}, {715, 0, 309, 512}},
      {"right at full size", hertzo_large, {481, 466}, {481, 466}, {715, 0, 481, 466}},
      // Too narrow beside it on both sides: at its full size over the mode pads, never over the
      // reading.
      {"no room beside: over the pads", ommix(kLarge), {652, 722}, {567, 722}, {0, 302, 652, 722}},
      {"none at 1024 x 768 either", ommix(kSmall), {652, 722}, {567, 722}, {0, 46, 652, 722}},
      {"below where the right has no room",
       {{600, 0, 400, 200}, {}, {}, kSmall},
       {500, 400},
       {450, 300},
       {524, 200, 500, 400}},
      {"left where neither right nor below has room",
       {{600, 300, 400, 200}, {}, {}, kSmall},
       {500, 500},
       {450, 300},
       {100, 268, 500, 500}},
      {"taller than the screen",
       {{0, 300, 345, 380}, {}, {}, kSmall},
       {652, 900},
       {529, 700},
       {345, 0, 652, 768}},
      {"low on the screen",
       {{0, 600, 345, 160}, {}, {}, kSmall},
       {652, 600},
       {529, 600},
       {345, 168, 652, 600}},
      // The help window beside the main window where the details window stands on its right.
      {"clear of the details window", beside_details, {481, 466}, {481, 466}, {234, 118, 481, 466}},
  };
  for (const Case& c : cases) {
    const QRect placed = BesideRect(c.around, c.wanted, c.fewest);
    EXPECT_EQ(placed, c.expected) << c.name;
    EXPECT_TRUE(c.around.area.contains(placed)) << c.name;
  }
}

}  // namespace
}  // namespace meters::gui
