// Reading and writing the data files: line ends, the 255-character cut, empty lines past the
// end, CR LF on write, the input/output error texts and the write that never loses a file.
#include "common/data_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "common/error.h"
#include "tests/support/files.h"

namespace meters {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder named after the process id and the test, so test processes that run
// side by side do not share files, and a test can count the folder's entries to find a leftover.
class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("meters_data_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The rights come back first: AFailedWriteLeavesTheOldFileWhole takes the write permission
    // from the folder, and without it the entries inside could not be removed.
    fs::permissions(dir_, fs::perms::owner_all);
    fs::remove_all(dir_);
  }
  // Returns the full path, so that a test can make a file and name it to the reader in one
  // expression.
  std::string Write(const std::string& name, const std::string& bytes) {
    testing::WriteFile(dir_ / name, bytes);
    return (dir_ / name).string();
  }
  static std::string Slurp(const std::string& path) { return testing::ReadFile(path); }
  fs::path dir_;
};

TEST_F(DataFileTest, ReadsLfAndCrLfLinesThenEmptyLinesPastTheEnd) {
  DataFileReader file(Write("a.dat", "one\r\ntwo\nthree"));
  EXPECT_FALSE(file.AtEnd());
  EXPECT_EQ(file.ReadLine().str(), "one");
  EXPECT_EQ(file.ReadLine().str(), "two");
  EXPECT_EQ(file.ReadLine().str(), "three");  // a last line without a line end
  EXPECT_TRUE(file.AtEnd());
  // Reading on at the end is no error. Two reads show that the empty text keeps coming.
  EXPECT_EQ(file.ReadLine().str(), "");
  EXPECT_EQ(file.ReadLine().str(), "");
}

TEST_F(DataFileTest, TakesTheFirst255CharactersAndSkipsTheRestOfTheLine) {
  const std::string long_line(255, 'x');
  // The first line has 257 characters, so "yz" has to vanish instead of starting the next line.
  // The third has exactly 255, so the cut falls right before its CR LF; taking that for a rest of
  // the line would leave an extra empty line and AtEnd would be false.
  DataFileReader file(Write("a.dat", long_line + "yz\r\nnext\r\n" + long_line + "\r\n"));
  EXPECT_EQ(file.ReadLine().str(), long_line);
  EXPECT_EQ(file.ReadLine().str(), "next");
  EXPECT_EQ(file.ReadLine().str(), long_line);  // the CR after exactly 255 is a line end
  EXPECT_TRUE(file.AtEnd());
}

TEST_F(DataFileTest, ReportsMissingAndForbiddenFilesByName) {
  const std::string missing = (dir_ / "missing.dat").string();
  try {
    DataFileReader file(missing);
    // FAIL ends the test here, so a constructor that does not throw cannot pass unnoticed.
    FAIL();
  } catch (const AppError& e) {
    EXPECT_STREQ(e.what(), "File not found");
    EXPECT_EQ(e.file(), missing);
  }
  try {
    // On Linux a folder can be opened for reading and only the read fails, so this pins down that
    // the constructor itself refuses it.
    DataFileReader file(dir_.string());  // a folder
    FAIL();
  } catch (const AppError& e) {
    EXPECT_STREQ(e.what(), "File access denied");
    EXPECT_EQ(e.file(), dir_.string());
  }
}

TEST_F(DataFileTest, WritesCrLfAfterEveryLineAndReplacesTheOldFile) {
  const std::string path = Write("s.dat", "old\r\n");
  // A new file would commonly get 0644 or 0600; with 0640 the check below shows that the mode was
  // taken over from the replaced file.
  chmod(path.c_str(), 0640);
  // The empty text still gets its CR LF, and the 300 characters arrive in the file as 255.
  WriteDataFile(path, {ShortText("1"), ShortText(""), ShortText(std::string(300, 'z'))});
  EXPECT_EQ(Slurp(path), "1\r\n\r\n" + std::string(255, 'z') + "\r\n");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1);  // no temporary file left
}

// A write respects what stands at the path: a file without write permission (refused for root
// as well), a folder, a FIFO, and symbolic links, which are written through and stay links.
TEST_F(DataFileTest, WritesRespectTheUsersProtectionAndLinks) {
  // One row of the table: `make` sets the scene in a cleared folder, then the write runs, then
  // `check` looks at what is left, after a refused write as well as after a successful one.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;  // makes what stands at dir_/s.dat
    const char* error;                          // empty: the write succeeds
    std::function<void(const fs::path&)> check;
  };
  // Builds a check for a link that was written through. read_symlink gives the stored target text,
  // so a writer that put a new file in place of the link would fail here, while ReadFile follows
  // the link to the new contents.
  auto is_link_to = [](const char* target) {
    return [target](const fs::path& at) {
      EXPECT_TRUE(fs::is_symlink(at));
      EXPECT_EQ(fs::read_symlink(at), target);
      EXPECT_EQ(testing::ReadFile(at), "new\r\n");
    };
  };
  const Case cases[] = {
      {"read-only file",
       [&](const fs::path& at) {
         testing::WriteFile(at, "keep\r\n");
         chmod(at.c_str(), 0444);
       },
       "File access denied",
       [](const fs::path& at) {
         EXPECT_EQ(testing::ReadFile(at), "keep\r\n");
         struct stat info {};
         ASSERT_EQ(stat(at.c_str(), &info), 0);
         EXPECT_EQ(info.st_mode & 0777, 0444u);
       }},
      {"folder", [](const fs::path& at) { fs::create_directory(at); }, "File access denied",
       [](const fs::path& at) { EXPECT_TRUE(fs::is_directory(at)); }},
      {"FIFO", [](const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); },
       "Not a regular file", [](const fs::path& at) { EXPECT_TRUE(fs::is_fifo(at)); }},
      {"link to a file",
       [&](const fs::path& at) {
         testing::WriteFile(dir_ / "real.dat", "old\r\n");
         chmod((dir_ / "real.dat").c_str(), 0640);
         // The target is relative and counts from the link's own folder, not from the working
         // directory.
         fs::create_symlink("real.dat", at);
       },
       "",
       [&](const fs::path& at) {
         is_link_to("real.dat")(at);
         // status follows links; the three bits are 0640, the mode that the target had before the
         // write.
         EXPECT_EQ(fs::status(dir_ / "real.dat").permissions() & fs::perms::all,
                   fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
       }},
      {"link to a link in another folder",
       [&](const fs::path& at) {
         fs::create_directory(dir_ / "sub");
         testing::WriteFile(dir_ / "sub" / "real.dat", "old\r\n");
         // Two steps lead to the file: s.dat to sub/inner.dat, and from there to real.dat, which
         // counts from sub. Resolving the second step from dir_ would miss sub/real.dat.
         fs::create_symlink("real.dat", dir_ / "sub" / "inner.dat");
         fs::create_symlink("sub/inner.dat", at);
       },
       "",
       [&](const fs::path& at) {
         is_link_to("sub/inner.dat")(at);
         EXPECT_TRUE(fs::is_symlink(dir_ / "sub" / "inner.dat"));
       }},
      {"link to a file not made yet", [](const fs::path& at) { fs::create_symlink("new.dat", at); },
       "", is_link_to("new.dat")},
      {"link to a read-only file",
       [&](const fs::path& at) {
         testing::WriteFile(dir_ / "real.dat", "keep\r\n");
         chmod((dir_ / "real.dat").c_str(), 0444);
         fs::create_symlink("real.dat", at);
       },
       "File access denied",
       [&](const fs::path&) { EXPECT_EQ(testing::ReadFile(dir_ / "real.dat"), "keep\r\n"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one folder, and making a link or a FIFO fails where s.dat already exists.
    // remove_all deletes a link itself and not its target.
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
    const fs::path at = dir_ / "s.dat";
    c.make(at);
    // Stays empty when nothing is thrown, so a single comparison covers both the refused and the
    // successful cases.
    std::string error;
    try {
      WriteDataFile(at.string(), {ShortText("new")});
    } catch (const AppError& e) {
      error = e.what();
      // The error names the path that the caller gave, also when the obstacle is the target of a
      // link.
      EXPECT_EQ(e.file(), at.string());
    }
    EXPECT_EQ(error, c.error);
    c.check(at);
    // Looks into subfolders too, since a linked file may lie in one. Names such as s.dat do not
    // match; only a name that goes on after ".dat." does.
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      EXPECT_EQ(entry.path().filename().string().find(".dat."), std::string::npos)
          << "temporary file left: " << entry.path();
    }
  }
}

TEST_F(DataFileTest, AFailedWriteLeavesTheOldFileWhole) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  const std::string path = Write("s.dat", "keep\r\n");
  // Without write permission on the folder no new file can be made in it, while s.dat itself stays
  // writable. A writer that overwrote the old file in place would succeed and reach FAIL.
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  try {
    WriteDataFile(path, {ShortText("new")});
    FAIL();
  } catch (const AppError& e) {
    EXPECT_STREQ(e.what(), "File access denied");
  }
  EXPECT_EQ(Slurp(path), "keep\r\n");
}

TEST_F(DataFileTest, AWriteCutShortLeavesTheOldFileWhole) {
  // A file-size limit makes the write fail part way, as a full disk would, also for root.
  const std::string path = Write("s.dat", "keep\r\n");
  std::string error;
  testing::WithFileSizeLimit(100, [&] {
    try {
      // Each line is 10 characters and CR LF, so 100 lines need 1200 bytes against a limit of 100.
      WriteDataFile(path, std::vector<ShortText>(100, ShortText("0123456789")));
    } catch (const AppError& e) {
      error = e.what();
    }
  });
  // The text carries the errno value of the failed write.
  EXPECT_EQ(error, "I/O error " + std::to_string(EFBIG));
  EXPECT_EQ(Slurp(path), "keep\r\n");
  // The part-written new file has to be gone as well.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1);
}

}  // namespace
}  // namespace meters
