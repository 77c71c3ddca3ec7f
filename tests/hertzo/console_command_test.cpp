// "hertzo --console" run live on the simulated signal source from a folder with the shipped
// data.
#include "hertzo/app/console_command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace hertzo {
namespace {

namespace fs = std::filesystem;

class HertzoConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_dir_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("hertzo_console_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    fs::copy_file(fs::path(METERS_DATA_DIR) / "hz.dat", dir_ / "hz.dat",
                  fs::copy_options::overwrite_existing);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_dir_);
    fs::remove_all(dir_);
  }
  int Run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    args.insert(args.begin(), "--console");
    return RunConsoleCommand(args, out_, err_);
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::stringstream in(out_.str());
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }
  fs::path old_dir_, dir_;
  std::ostringstream out_, err_;
};

TEST_F(HertzoConsoleTest, MeasuresBothChannelsAtTheStoredAndAtASwitchedRate) {
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--rate", "96000"}}) {
    std::vector<std::string> args = {"--device", "sim:f1=1500,f2=440", "--blocks", "8"};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_EQ(Run(args), 0) << err_.str();
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines.back().substr(0, lines.back().rfind('\t')),
              " 666.7 мкс\t1.5000 кГц\t 2.273 мс");
    EXPECT_NE(lines.back().find("440.0"), std::string::npos) << lines.back();
  }
  std::ifstream in("hz.dat");
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "48000\r");  // the console never writes the settings
}

TEST_F(HertzoConsoleTest, ErrorsOfStartUpAndOfTheRate) {
  EXPECT_EQ(Run({"--device", "sim:f1=1000", "--rate", "96k", "--blocks", "1"}), 1);
  EXPECT_NE(err_.str().find("'96k' is not a valid integer value."), std::string::npos)
      << err_.str();
  EXPECT_EQ(Run({"--blocks", "-1"}), 2);
  fs::remove("hz.dat");
  EXPECT_EQ(Run({"--device", "sim:f1=1000", "--blocks", "1"}), 1);
  EXPECT_NE(err_.str().find("File not found."), std::string::npos);
}

}  // namespace
}  // namespace hertzo
