// The per-user folder of a program started from the desktop: where it is, and that filling it
// from the shipped files never replaces the user's own.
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

}  // namespace
}  // namespace meters
