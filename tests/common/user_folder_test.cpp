// The per-user folder of a program started from the desktop: where it is, that filling it
// from the shipped files never replaces the user's own, and the command suggested from it.
#include "common/user_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "common/error.h"
#include "tests/support/files.h"

namespace meters {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

TEST(UserFolderTest, FollowsXdgDataHomeAndFallsBackToTheHomeFolder) {
  const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  const char* saved = std::getenv("XDG_DATA_HOME");
  const std::string old = saved != nullptr ? saved : "";
  setenv("HOME", "/home/user", 1);
  setenv("XDG_DATA_HOME", "/data/here", 1);
  EXPECT_EQ(UserDataFolder("ommix"), fs::path("/data/here/ommix"));
  setenv("XDG_DATA_HOME", "relative/is/ignored", 1);
  EXPECT_EQ(UserDataFolder("hertzo"), fs::path("/home/user/.local/share/hertzo"));
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(UserDataFolder("hertzo"), fs::path("/home/user/.local/share/hertzo"));
  unsetenv("HOME");
  EXPECT_THROW(UserDataFolder("ommix"), AppError);
  setenv("HOME", home.c_str(), 1);
  if (saved != nullptr) setenv("XDG_DATA_HOME", old.c_str(), 1);
}

TEST(UserFolderTest, FillingCopiesWhatIsMissingAndKeepsTheUsersFiles) {
  testing::WorkDir dir("user_folder");
  fs::create_directories("shipped/help");
  WriteFile("shipped/ommix.dat", "shipped settings");
  WriteFile("shipped/rang", "10+\r\n");
  WriteFile("shipped/help/ommix.htm", "<html></html>");
  fs::permissions("shipped/rang", fs::perms::owner_read, fs::perm_options::replace);
  fs::create_directories("user");
  WriteFile("user/ommix.dat", "my calibration");

  FillUserFolder("shipped", "user");
  EXPECT_EQ(ReadFile("user/ommix.dat"), "my calibration");
  EXPECT_EQ(ReadFile("user/rang"), "10+\r\n");
  EXPECT_EQ(ReadFile("user/help/ommix.htm"), "<html></html>");
  // The copy of a read-only shipped file is the user's to write.
  EXPECT_NE(fs::status("user/rang").permissions() & fs::perms::owner_write, fs::perms::none);

  // Filling again, after the user changed a copied file, changes nothing.
  WriteFile("user/rang", "mine");
  FillUserFolder("shipped", "user");
  EXPECT_EQ(ReadFile("user/rang"), "mine");

  // A folder that cannot be made is an error naming it.
  WriteFile("blocker", "");
  try {
    FillUserFolder("shipped", "blocker/sub");
    ADD_FAILURE() << "no error";
  } catch (const AppError& e) {
    EXPECT_EQ(e.file(), "blocker/sub");
  }
}

// A build tree links its shipped files to the sources: the copies are the files linked to, at
// the links' own places.
TEST(UserFolderTest, FillingFromLinksCopiesWhatTheyLinkTo) {
  testing::WorkDir dir("user_folder_links");
  fs::create_directories("sources/help");
  WriteFile("sources/ommix.dat", "settings");
  WriteFile("sources/help/ommix.htm", "<html></html>");
  fs::create_directories("stage/ommix/help");
  fs::create_symlink(dir.path() / "sources/ommix.dat", "stage/ommix/ommix.dat");
  fs::create_symlink(dir.path() / "sources/help/ommix.htm", "stage/ommix/help/ommix.htm");
  FillUserFolder("stage/ommix", "user");
  EXPECT_FALSE(fs::is_symlink("user/ommix.dat"));
  EXPECT_EQ(ReadFile("user/ommix.dat"), "settings");
  EXPECT_EQ(ReadFile("user/help/ommix.htm"), "<html></html>");
}

// Where the files are the per-user folder's, the command suggested carries --desktop; anywhere
// else the plain command works, in the folder it is typed in.
TEST(UserFolderTest, TheSuggestedCommandStartsWithDesktopOnlyInThePerUserFolder) {
  testing::WorkDir dir("user_folder_command");
  const char* saved = std::getenv("XDG_DATA_HOME");
  const std::string old = saved != nullptr ? saved : "";
  setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  EXPECT_FALSE(InUserFolder("ommix"));
  EXPECT_EQ(CommandFromHere("ommix", "--device sim:r=4.7k"), "ommix --device sim:r=4.7k");
  EnterUserFolder("ommix");
  EXPECT_TRUE(InUserFolder("ommix"));
  EXPECT_FALSE(InUserFolder("hertzo"));
  EXPECT_EQ(CommandFromHere("ommix", "--device sim:r=4.7k"), "ommix --desktop --device sim:r=4.7k");
  EXPECT_EQ(CommandFromHere("ommix", "--console"), "ommix --desktop --console");
  EXPECT_EQ(CommandFromHere("hertzo", ""), "hertzo");
  if (saved != nullptr) {
    setenv("XDG_DATA_HOME", old.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
}

}  // namespace
}  // namespace meters
