// Where the save dialogs start: the session's last folder, else the documents folder, else home.
#include "gui/save_dialog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtGlobal>

namespace meters::gui {
namespace {

TEST(SaveDialogFolderTest, LastFolderElseDocumentsElseHome) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
  EXPECT_EQ(SaveDialogFolder(), home.path());  // no documents folder yet

  ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Documents")));
  EXPECT_EQ(SaveDialogFolder(), home.path() + QStringLiteral("/Documents"));

  ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("logs")));
  RememberSaveFolder(home.path() + QStringLiteral("/logs/run.csv"));
  EXPECT_EQ(SaveDialogFolder(), home.path() + QStringLiteral("/logs"));
  RememberSaveFolder(QString());  // a cancelled dialog keeps it
  EXPECT_EQ(SaveDialogFolder(), home.path() + QStringLiteral("/logs"));

  // A folder removed since is passed over.
  ASSERT_TRUE(QDir(home.path()).rmdir(QStringLiteral("logs")));
  EXPECT_EQ(SaveDialogFolder(), home.path() + QStringLiteral("/Documents"));
}

}  // namespace
}  // namespace meters::gui
