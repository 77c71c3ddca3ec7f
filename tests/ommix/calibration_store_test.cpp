// The calibration store: a damaged file is kept beside and a step starts a new one, what editors
// do to a text file reads as before, two programs calibrating at once keep each other's curves,
// a file that could not be written is found before a step measures, a killed write's temporary
// file goes at the next write, and a long card name is the same card after it was stored.
#include "ommix/core/calibration_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/data_file.h"
#include "common/error.h"
#include "ommix/core/calibration.h"
#include "ommix/core/error_network.h"
#include "tests/support/files.h"

namespace ommix {
namespace {

namespace fs = std::filesystem;
using meters::testing::ReadFile;
using meters::testing::WriteFile;

StandardCurve Flat(double value, const std::string& card = "HDA Intel PCH") {
  StandardCurve c;
  c.points = {{100, {value, 1e-3}, 1e-10}, {1000, {value, 2e-3}, 1e-10}};
  c.time = "2027-01-04T23:15:00+01:00";
  c.card = card;
  c.rate = 48000;
  return c;
}

FrequencyCalibration One(ReferenceSlot slot, Standard standard, const StandardCurve& curve) {
  FrequencyCalibration c;
  c.Curve(slot, standard) = curve;
  if (standard == Standard::kLoad) {
    c.Curve(slot, standard).load_ohms = 1000;
    c.Curve(slot, standard).load_tolerance = 0.001;
  }
  return c;
}

std::string Bytes(const FrequencyCalibration& c) {
  std::string bytes;
  for (const meters::ShortText& line : FrequencyCalibrationLines(c)) bytes += line.str() + "\r\n";
  return bytes;
}

// Sixteen lines: the 1 kOhm open (lines 2 to 8) and the load without a reference (9 to 16).
FrequencyCalibration Stored() {
  FrequencyCalibration c = One(ReferenceSlot::kOneKilohm, Standard::kOpen, Flat(1e-4));
  StandardCurve& load = c.Curve(ReferenceSlot::kNone, Standard::kLoad);
  load = Flat(0.5);
  load.load_ohms = 99876.5;
  load.load_tolerance = 0.001;
  return c;
}

// The files beside the calibration file whose names begin with `start`.
std::vector<fs::path> Beside(const std::string& start) {
  std::vector<fs::path> found;
  for (const fs::directory_entry& e : fs::directory_iterator(".")) {
    if (e.path().filename().string().starts_with(start)) found.push_back(e.path());
  }
  return found;
}

class CalibrationStoreTest : public ::testing::Test {
 protected:
  meters::testing::WorkDir dir_{"ommix_calibration_store"};
};

TEST_F(CalibrationStoreTest, ADamagedFileIsKeptBesideAndAStepStartsANewOne) {
  const std::string good = Bytes(Stored());
  std::string variance_1e400 = good;
  variance_1e400.replace(variance_1e400.rfind(' ') + 1, std::string::npos, "1e400\r\n");
  const std::size_t line16 = good.rfind("1000 ");
  struct Case {
    const char* what;
    std::string content;
    const char* told;
  };
  const Case cases[] = {
      {"trailing garbage", good + "\r\nsaved by hand\r\n", "line 18: 'curve' expected"},
      {"cut short mid-curve", good.substr(0, line16 + 7),
       "line 16: 'FREQUENCY RE IM VARIANCE' expected"},
      {"newer version", "ommix frequency calibration 2\r\n" + good.substr(good.find("curve")),
       "line 1: version 2 is newer than this program reads (1)"},
      {"a number out of range", variance_1e400, "line 16: variance '1e400' is out of range"},
      {"not a calibration", "ommix calibration 7\r\n", "line 1: not a frequency calibration"},
  };
  const StandardCurve step = Flat(0.99);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const fs::path& p : Beside(kFrequencyCalibrationFile)) fs::remove(p);
    WriteFile(kFrequencyCalibrationFile, c.content);
    CalibrationStore store;
    store.Read();
    EXPECT_TRUE(store.read());
    EXPECT_NE(store.error().find(std::string(kFrequencyCalibrationFile) + ": " + c.told),
              std::string::npos)
        << store.error();
    EXPECT_TRUE(store.set()->frequency.empty());
    // Nothing is touched until a step writes.
    EXPECT_EQ(ReadFile(kFrequencyCalibrationFile), c.content);

    const FrequencyCalibration written = One(ReferenceSlot::kTenOhm, Standard::kShort, step);
    store.Merge(written);
    const std::vector<fs::path> kept =
        Beside(std::string(kFrequencyCalibrationFile) + kRefusedSuffix + "-");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(ReadFile(kept[0]), c.content);
    ASSERT_TRUE(store.notice());
    EXPECT_NE(std::string(store.notice()->what()).find(c.told), std::string::npos);
    EXPECT_NE(std::string(store.notice()->what()).find("kept as " + kept[0].filename().string()),
              std::string::npos)
        << store.notice()->what();
    EXPECT_NE(store.notice()->window_text().find("он сохранён как"), std::string::npos);
    EXPECT_EQ(ReadFrequencyCalibration(kFrequencyCalibrationFile), written);
    EXPECT_EQ(store.set()->frequency, written);
    // The next step finds the new file whole, and moves nothing more aside.
    store.Merge(One(ReferenceSlot::kTenOhm, Standard::kOpen, step));
    EXPECT_FALSE(store.notice());
    EXPECT_EQ(Beside(std::string(kFrequencyCalibrationFile) + kRefusedSuffix).size(), 1u);
  }
  // A second refusal within the same second is kept under a name of its own.
  WriteFile(kFrequencyCalibrationFile, "first");
  CalibrationStore store;
  store.Merge(One(ReferenceSlot::kTenOhm, Standard::kOpen, step));
  WriteFile(kFrequencyCalibrationFile, "second");
  store.Merge(One(ReferenceSlot::kTenOhm, Standard::kOpen, step));
  EXPECT_EQ(Beside(std::string(kFrequencyCalibrationFile) + kRefusedSuffix).size(), 3u);
}

TEST_F(CalibrationStoreTest, WhatEditorsDoToATextFileReadsAsBefore) {
  const FrequencyCalibration stored = Stored();
  const std::string good = Bytes(stored);
  const auto each_line = [&](const auto& change) {
    std::string out;
    std::size_t at = 0;
    while (at < good.size()) {
      const std::size_t end = good.find("\r\n", at);
      out += change(good.substr(at, end - at));
      at = end + 2;
    }
    return out;
  };
  const auto first_blank_to_tabs = [](std::string line) {
    const std::size_t blank = line.find(' ');
    if (blank != std::string::npos) line.replace(blank, 1, " \t\t ");
    return line;
  };
  struct Case {
    const char* what;
    std::string content;
  };
  const Case cases[] = {
      {"an empty line at the end", good + "\r\n"},
      {"empty and blank lines at the end", good + "\r\n\n  \t\r\n"},
      {"LF for CR LF", each_line([](const std::string& l) { return l + "\n"; })},
      {"trailing blanks and tabs", each_line([](const std::string& l) { return l + " \t \r\n"; })},
      {"a UTF-8 byte order mark", "\xEF\xBB\xBF" + good},
      {"tabs between words",
       each_line([&](const std::string& l) { return first_blank_to_tabs(l) + "\r\n"; })},
      {"all at once", "\xEF\xBB\xBF" + each_line([&](const std::string& l) {
                        return first_blank_to_tabs(l) + "\t \n";
                      }) + "\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(kFrequencyCalibrationFile, c.content);
    EXPECT_TRUE(IsFrequencyCalibration(kFrequencyCalibrationFile));
    CalibrationStore store;
    store.Read();
    EXPECT_EQ(store.error(), "");
    EXPECT_EQ(store.set()->frequency, stored);
  }
}

// Two programs (processes, each with its own store read at its start) write steps of their own
// references at once, each many times: every curve of both is in the file at the end, and a
// store that writes afterwards holds them all.
TEST_F(CalibrationStoreTest, TwoProgramsCalibratingAtOnceKeepEachOthersCurves) {
  constexpr int kSteps = 30;
  const ReferenceSlot slots[2] = {ReferenceSlot::kOneKilohm, ReferenceSlot::kTenOhm};
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t children[2];
  for (int i = 0; i < 2; ++i) {
    children[i] = fork();
    ASSERT_GE(children[i], 0);
    if (children[i] == 0) {
      close(go[1]);
      CalibrationStore store;
      store.Read();
      char byte;
      const bool started = read(go[0], &byte, 1) == 0;  // both start when the pipe closes
      try {
        for (int n = 0; n < kSteps; ++n) {
          store.Merge(One(slots[i], static_cast<Standard>(n % kStandardCount), Flat(n + 10 * i)));
        }
      } catch (...) {
        _exit(2);
      }
      _exit(started ? 0 : 3);
    }
  }
  close(go[0]);
  close(go[1]);
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const FrequencyCalibration file = ReadFrequencyCalibration(kFrequencyCalibrationFile);
  for (int i = 0; i < 2; ++i) {
    for (int k = 0; k < kStandardCount; ++k) {
      const int last = kSteps - kStandardCount + k;  // the last step of that standard
      EXPECT_EQ(file.Curve(slots[i], static_cast<Standard>(k)),
                One(slots[i], static_cast<Standard>(k), Flat(last + 10 * i))
                    .Curve(slots[i], static_cast<Standard>(k)))
          << SlotName(slots[i]) << " " << k;
    }
  }
  CalibrationStore late;
  late.Read();
  late.Merge(One(ReferenceSlot::kNone, Standard::kOpen, Flat(7)));
  FrequencyCalibration all = file;
  all.Curve(ReferenceSlot::kNone, Standard::kOpen) = Flat(7);
  EXPECT_EQ(late.set()->frequency, all);
  EXPECT_TRUE(Beside(std::string(kFrequencyCalibrationFile) + ".").size() == 1u);  // the lock
}

// What stands where the file goes is found before a step measures, in plain words; reading
// says the same of a folder or a loop of links, and nothing is changed.
TEST_F(CalibrationStoreTest, AFileThatCouldNotBeWrittenIsFoundBeforeAStepMeasures) {
  const std::string name = kFrequencyCalibrationFile;
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* told;
    bool reads;
  };
  const Case cases[] = {
      {"a folder", [&] { fs::create_directory(name); }, "is a folder, not a file", false},
      {"a link to itself", [&] { fs::create_symlink(name, name); },
       "is a link that leads back to itself, not a file", false},
      {"a read-only file",
       [&] {
         WriteFile(name, Bytes(Stored()));
         fs::permissions(name, fs::perms::owner_read);
       },
       "is write-protected: the calibration could not be kept", true},
      {"a link into a missing folder", [&] { fs::create_symlink("no/such/osl.dat", name); },
       "leads to the folder no/such, which is not there", true},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(name.c_str(), 0600), 0); }, "is not a regular file", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(name);
    c.make();
    CalibrationStore store;
    store.Read();
    EXPECT_EQ(store.read(), c.reads) << store.error();
    if (!c.reads && std::string(c.what) != "a FIFO") {
      EXPECT_EQ(store.error(), name + ": " + c.told + ".");
      ASSERT_TRUE(store.problem());
    }
    try {
      store.CheckWritable();
      ADD_FAILURE() << "writable";
    } catch (const meters::AppError& e) {
      EXPECT_EQ(meters::ConsoleErrorText(e), name + ": " + c.told + ".");
      EXPECT_NE(e.window_text(), e.what());  // the window's own words
    }
    EXPECT_THROW(store.Merge(One(ReferenceSlot::kTenOhm, Standard::kOpen, Flat(1))),
                 meters::AppError);
  }
  fs::remove_all(name);
  if (geteuid() != 0) {  // root writes into any folder
    fs::create_directory("locked");
    fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec);
    CalibrationStore store("locked/osl.dat");
    EXPECT_THROW(store.CheckWritable(), meters::AppError);
    fs::permissions("locked", fs::perms::owner_all);
  }
}

// A write killed between its write and its rename left its temporary file: the next write
// removes it, and leaves what only looks like one.
TEST_F(CalibrationStoreTest, AKilledWritesTemporaryFileGoesAtTheNextWrite) {
  const std::string name = kFrequencyCalibrationFile;
  const std::string whole = Bytes(Stored());
  WriteFile(name + ".Q7x2Lm", whole);                // killed before its rename
  WriteFile(name + ".a1B2c3", "");                   // killed before its write
  WriteFile(name + ".k9PzQ1", whole.substr(0, 12));  // killed part way
  WriteFile(name + ".backup", whole);                // the operator's copy
  WriteFile(name + ".Zz9Zz9", "notes");              // not ours
  WriteFile(name + ".Zz9Zz9x", whole);               // not a temporary file's name
  CalibrationStore store;
  store.Read();
  store.Merge(One(ReferenceSlot::kTenOhm, Standard::kOpen, Flat(1)));
  std::vector<std::string> left;
  for (const fs::path& p : Beside(name + ".")) left.push_back(p.filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{name + ".Zz9Zz9", name + ".Zz9Zz9x", name + ".backup",
                                            name + ".lock"}));
}

// A card's name longer than the file's line keeps is the same card after it was stored, and
// another card is still another.
TEST_F(CalibrationStoreTest, ALongCardNameIsTheSameCardAfterItWasStored) {
  std::string card;
  while (card.size() < 600) card += "Звуковая карта USB ";  // 300 characters and more
  CalibrationStore store;
  store.Read();
  store.Merge(One(ReferenceSlot::kOneKilohm, Standard::kShort, Flat(1, card)));
  const std::string stored =
      store.set()->frequency.Curve(ReferenceSlot::kOneKilohm, Standard::kShort).card;
  EXPECT_EQ(stored, StoredCardName(card));
  EXPECT_EQ(meters::Utf8ToCp1251(stored).size(), kStoredCardBytes);
  const auto notes = [&](const std::string& here) {
    return TermsAt(store.set()->frequency, {}, ReferenceSlot::kOneKilohm, 500, 979, here, 48000)
        .notes;
  };
  EXPECT_EQ(notes(card) & kOtherCard, 0u);
  EXPECT_EQ(notes(card + "2") & kOtherCard, 0u);  // beyond what the file keeps
  EXPECT_NE(notes("HDA Intel PCH") & kOtherCard, 0u);
}

}  // namespace
}  // namespace ommix
