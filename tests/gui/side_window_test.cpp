// A side window's remembered place, on two screens side by side (1024 x 768, and 1280 x 1024 to
// its right: two_screens.json): whatever place it was left at, it comes back whole on a screen,
// no smaller than its contents allow.
#include "gui/side_window.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "gui/user_settings.h"
#include "tests/support/qrect_print.h"

namespace meters::gui {
namespace {

constexpr const char* kProgram = "places_test";
const QString kKey = QStringLiteral("probe/geometry");

// A side window whose contents need 400 x 300.
class Probe : public SideWindow {
 public:
  Probe() : SideWindow(kProgram, kKey, {500, 400}) {
    auto* layout = new QVBoxLayout(this);
    auto* contents = new QWidget(this);
    contents->setMinimumSize(400, 300);
    layout->addWidget(contents);
  }
};

TEST(SideWindowTest, ARememberedPlaceComesBackWholeOnAScreen) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  ASSERT_EQ(screens.size(), 2) << "the tests run on two offscreen screens";
  const auto area = [&](const char* name) {
    for (const QScreen* screen : screens) {
      if (screen->name() == QLatin1String(name)) return screen->availableGeometry();
    }
    return QRect();
  };
  const QRect small = area("small");
  const QRect large = area("large");
  ASSERT_EQ(small, QRect(0, 0, 1024, 768));
  ASSERT_EQ(large, QRect(1024, 0, 1280, 1024));
  QTemporaryDir dir;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
  struct Case {
    const char* name;
    QRect left_at;  // the frame it was closed with
    QRect screen;   // where it comes back
    QSize size;     // the frame's size there; empty: the size it was left at
  };
  const Case cases[] = {
      {"cut at the right and the bottom of the small screen", {600, 376, 500, 640}, small, {}},
      {"across both screens, mostly on the small one", {700, 100, 500, 500}, small, {}},
      {"above and left of every screen", {-600, -300, 538, 640}, small, {}},
      {"across both screens, mostly on the large one", {900, 500, 538, 640}, large, {}},
      {"past the large screen's far corner", {5000, 3000, 538, 640}, large, {}},
      {"larger than the screen it is on", {100, 0, 1200, 900}, small, {1024, 768}},
  };
  for (const Case& c : cases) {
    QWidget left;  // what saveGeometry wrote when the window was left there
    left.setGeometry(c.left_at);
    UserSettings(kProgram).setValue(kKey, left.saveGeometry());
    Probe probe;
    probe.Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&probe)) << c.name;
    QTest::qWait(50);
    const QRect frame = probe.frameGeometry();
    EXPECT_TRUE(c.screen.contains(frame)) << c.name << ": " << testing::PrintToString(frame);
    EXPECT_EQ(frame.size(), c.size.isEmpty() ? c.left_at.size() : c.size) << c.name;
    EXPECT_GE(probe.width(), 400) << c.name;
  }
}

}  // namespace
}  // namespace meters::gui
