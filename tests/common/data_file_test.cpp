// Reading and writing the data files: line ends, the 255-character cut, empty lines past the
// end, CR LF on write, the input/output error texts and the write that never loses a file.
#include "common/data_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "common/error.h"
#include "tests/support/files.h"

namespace meters {
namespace {

namespace fs = std::filesystem;

class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("meters_data_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all);
    fs::remove_all(dir_);
  }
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
  EXPECT_EQ(file.ReadLine().str(), "");
  EXPECT_EQ(file.ReadLine().str(), "");
}

TEST_F(DataFileTest, TakesTheFirst255CharactersAndSkipsTheRestOfTheLine) {
  const std::string long_line(255, 'x');
  DataFileReader file(Write("a.dat", long_line + "yz\r\nnext\r\n" + long_line + "\r\n"));
  EXPECT_EQ(file.ReadLine().str(), long_line);
  EXPECT_EQ(file.ReadLine().str(), "next");
  EXPECT_EQ(file.ReadLine().str(), long_line);  // the CR after exactly 255 is a line end
  EXPECT_TRUE(file.AtEnd());
}

TEST_F(DataFileTest, ReportsMissingAndForbiddenFiles) {
  try {
    DataFileReader file((dir_ / "missing.dat").string());
    FAIL();
  } catch (const AppError& e) {
    EXPECT_STREQ(e.what(), "File not found");
  }
  try {
    DataFileReader file(dir_.string());  // a folder
    FAIL();
  } catch (const AppError& e) {
    EXPECT_STREQ(e.what(), "File access denied");
  }
}

TEST_F(DataFileTest, WritesCrLfAfterEveryLineAndReplacesTheOldFile) {
  const std::string path = Write("s.dat", "old\r\n");
  chmod(path.c_str(), 0640);
  WriteDataFile(path, {ShortText("1"), ShortText(""), ShortText(std::string(300, 'z'))});
  EXPECT_EQ(Slurp(path), "1\r\n\r\n" + std::string(255, 'z') + "\r\n");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1);  // no temporary file left
}

TEST_F(DataFileTest, AFailedWriteLeavesTheOldFileWhole) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  const std::string path = Write("s.dat", "keep\r\n");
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
      WriteDataFile(path, std::vector<ShortText>(100, ShortText("0123456789")));
    } catch (const AppError& e) {
      error = e.what();
    }
  });
  EXPECT_EQ(error, "I/O error " + std::to_string(EFBIG));
  EXPECT_EQ(Slurp(path), "keep\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1);
}

}  // namespace
}  // namespace meters
