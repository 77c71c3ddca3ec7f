#include "ommix/core/calibration.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string_view>

#include "common/data_file.h"
#include "common/error.h"
#include "common/format.h"
#include "common/parse.h"
#include "ommix/core/modes.h"

namespace ommix {
namespace {

constexpr double kPi = std::numbers::pi;

// Why each term's bounds (calibration.h) are what they are; a calibration of a real card on
// real leads stays far inside them, and a file beyond them was not written by one:
// - gain: joined leads put one voltage on both inputs, and a card's two inputs differ far less
//   than tenfold; the short refuses a ratio outside 0.1..10 as leads that are not joined.
// - delay: one converter on one clock samples both inputs, at most a sample apart where it
//   converts them in turn, and the two inputs' filters add a few microseconds of phase at
//   most. 100 us, nearly five samples at 48000 Hz, is well beyond that.
// - conductance: the open's leads leak far less than a nanosiemens; what it finds besides is
//   the card's crosstalk from the left input to the right, below -60 dB on any card, about
//   1 uS through the 1 kOhm reference. 10 uS is 100 kOhm across the terminals: a component
//   left in the clamps, not leads.
// - capacitance: a metre of screened lead has about 100 pF between its wires and a card's
//   input some more; 1 nF is ten metres of lead.

// `value` as the message gives it: "1e+300", "-0.001", "2.5e-05".
std::string Shown(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// `text` in single quotes. Built by appending: GCC 12 at -O3 (the package build) warns falsely
// about a literal added in front of a temporary string.
std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  quoted += text;
  quoted += '\'';
  return quoted;
}

// Why `text`, which did not read as a number within a double's range (`number`), was refused:
// a number too large for a double is a number, far out of range. In Russian when `russian`.
const char* WhyNot(std::string_view text, const meters::RealParse& number, bool russian = false) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '+')) text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  const bool too_large =
      error == std::errc::result_out_of_range && end == text.data() + text.size();
  const bool out = (number.well_formed && !std::isfinite(number.value)) || too_large;
  if (russian) return out ? " вне допустимых пределов" : " не число";
  return out ? " is out of range" : " is not a number";
}

// The number on line `line` of the file at `path`, which must lie within low..high.
double ReadTerm(meters::DataFileReader& file, const std::string& path, int line, const char* name,
                double low, double high) {
  const meters::ShortText text = file.ReadLine();
  const std::string where = "line " + std::to_string(line) + ": " + name;
  const std::string where_ru = "строка " + std::to_string(line) + ": " + name;
  if (text.empty()) {
    throw CalibrationRefused(where + " is missing", where_ru + " отсутствует", path);
  }
  const meters::RealParse number = meters::ParseRealChecked(text);
  if (!number.well_formed || !std::isfinite(number.value)) {
    // Cut and escaped: the line may be any bytes at all.
    std::string shown = " ";
    shown += Quoted(meters::EscapeForTerminal(meters::Cp1251ToUtf8(text.str().substr(0, 24))));
    if (text.size() > 24) shown += "...";
    throw CalibrationRefused(where + shown + WhyNot(text, number),
                             where_ru + shown + WhyNot(text, number, true), path);
  }
  if (!(number.value >= low && number.value <= high)) {
    throw CalibrationRefused(where + " " + Shown(number.value) + " is out of range",
                             where_ru + " " + Shown(number.value) + " вне допустимых пределов",
                             path);
  }
  return number.value;
}

}  // namespace

Calibration ReadCalibration(const std::string& path) {
  Calibration c;
  std::error_code error;
  if (!std::filesystem::exists(path, error) && !error) return c;
  meters::DataFileReader file(path);
  c.gain = ReadTerm(file, path, 1, "gain", kMinGain, kMaxGain);
  c.delay = ReadTerm(file, path, 2, "delay", -kMaxDelay, kMaxDelay);
  c.conductance = ReadTerm(file, path, 3, "conductance", -kMaxConductance, kMaxConductance);
  c.capacitance = ReadTerm(file, path, 4, "capacitance", -kMaxCapacitance, kMaxCapacitance);
  c.short_time = meters::Cp1251ToUtf8(file.ReadLine());
  c.open_time = meters::Cp1251ToUtf8(file.ReadLine());
  return c;
}

std::vector<meters::ShortText> CalibrationLines(const Calibration& c) {
  return {meters::DefaultRealFormat(c.gain),        meters::DefaultRealFormat(c.delay),
          meters::DefaultRealFormat(c.conductance), meters::DefaultRealFormat(c.capacitance),
          meters::Utf8ToCp1251(c.short_time),       meters::Utf8ToCp1251(c.open_time)};
}

namespace {

constexpr const char kFrequencyTitle[] = "ommix frequency calibration";
constexpr int kFrequencyVersion = 1;
constexpr const char kFrequencyHeader[] = "ommix frequency calibration 1";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The words of a line, split at runs of blanks and tabs.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && IsBlank(text[at])) ++at;
    std::size_t end = at;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// The first line's bytes as they are meant: without a UTF-8 byte order mark an editor put
// before them.
std::string FirstLine(meters::DataFileReader& file) {
  std::string bytes = file.ReadLine().str();
  if (bytes.starts_with(kUtf8Mark)) bytes.erase(0, kUtf8Mark.size());
  return bytes;
}

// The header's version: 0 when the first line's words are not a frequency calibration's title.
int HeaderVersion(const std::vector<std::string>& words) {
  const std::vector<std::string> title = Words(kFrequencyTitle);
  if (words.size() != title.size() + 1 || !std::equal(title.begin(), title.end(), words.begin()))
    return 0;
  const meters::IntParse version = meters::ParseIntChecked(words.back());
  return version.well_formed && version.value > 0 ? version.value : -1;
}

// Reads the file line by line, refusing what does not fit, with the line's number.
class CurveReader {
 public:
  CurveReader(meters::DataFileReader& file, const std::string& path) : file_(file), path_(path) {}

  // The header's words, from the first line.
  std::vector<std::string> Header() {
    ++line_;
    last_ = meters::Cp1251ToUtf8(FirstLine(file_));
    return Words(last_);
  }
  // Whether no curve follows: the end, or only empty lines (or blanks) up to it.
  bool AtEnd() {
    while (!file_.AtEnd()) {
      const std::string text = meters::Cp1251ToUtf8(file_.ReadLine());
      ++line_;
      if (!Words(text).empty()) {
        pending_ = text;
        return false;
      }
    }
    return true;
  }
  // The next line's words after `key`, which must open it.
  std::vector<std::string> Line(const char* key) {
    std::string text;
    if (pending_) {
      text = std::move(*pending_);
      pending_.reset();
    } else {
      text = meters::Cp1251ToUtf8(file_.ReadLine());
      ++line_;
    }
    std::vector<std::string> words = Words(text);
    if (key != nullptr && (words.empty() || words[0] != key))
      Refuse(std::string("'") + key + "' expected", std::string("ожидалось «") + key + "»");
    if (key != nullptr) words.erase(words.begin());
    last_ = text;
    return words;
  }
  // The text after `key` and the blanks that follow it on the next line, whole, without
  // trailing blanks.
  std::string Rest(const char* key) {
    Line(key);
    std::size_t from = last_.find(key) + std::string(key).size();
    while (from < last_.size() && IsBlank(last_[from])) ++from;
    std::size_t to = last_.size();
    while (to > from && IsBlank(last_[to - 1])) --to;
    // As it will be written back: a byte that code page 1251 leaves undefined becomes '?'.
    return meters::Cp1251ToUtf8(meters::Utf8ToCp1251(last_.substr(from, to - from)));
  }
  double Number(const std::string& word, const char* name, double low, double high) {
    const meters::RealParse number = meters::ParseRealChecked(word);
    const std::string shown = Quoted(meters::EscapeForTerminal(word.substr(0, 24)));
    if (!number.well_formed || !std::isfinite(number.value)) {
      Refuse(std::string(name) + " " + shown + WhyNot(word, number),
             std::string(name) + " " + shown + WhyNot(word, number, true));
    }
    if (!(number.value >= low && number.value <= high)) {
      Refuse(std::string(name) + " " + Shown(number.value) + " is out of range",
             std::string(name) + " " + Shown(number.value) + " вне допустимых пределов");
    }
    return number.value;
  }
  // Refuses the file at this line: `why` for the console, `why_ru` for the windows.
  [[noreturn]] void Refuse(const std::string& why, const std::string& why_ru) {
    throw CalibrationRefused("line " + std::to_string(line_) + ": " + why,
                             "строка " + std::to_string(line_) + ": " + why_ru, path_);
  }

 private:
  meters::DataFileReader& file_;
  const std::string& path_;
  int line_ = 0;
  std::string last_;
  std::optional<std::string> pending_;  // a line AtEnd read ahead
};

std::string Exact(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

}  // namespace

FrequencyCalibration ReadFrequencyCalibration(const std::string& path) {
  FrequencyCalibration c;
  std::error_code error;
  if (!std::filesystem::exists(path, error) && !error) return c;
  meters::DataFileReader file(path);
  CurveReader in(file, path);
  const int version = HeaderVersion(in.Header());
  if (version > kFrequencyVersion) {
    in.Refuse("version " + std::to_string(version) + " is newer than this program reads (" +
                  std::to_string(kFrequencyVersion) + ")",
              "версия " + std::to_string(version) + " новее той, что читает эта программа (" +
                  std::to_string(kFrequencyVersion) + ")");
  }
  if (version != kFrequencyVersion)
    in.Refuse("not a frequency calibration", "это не калибровка по частоте");
  while (!in.AtEnd()) {
    const std::vector<std::string> which = in.Line("curve");
    if (which.size() != 2)
      in.Refuse("'curve SLOT STANDARD' expected", "ожидалось «curve ОПОРА ЭТАЛОН»");
    int slot = -1, standard = -1;
    for (int k = 0; k < kSlotCount; ++k) {
      if (which[0] == SlotName(static_cast<ReferenceSlot>(k))) slot = k;
    }
    for (int k = 0; k < kStandardCount; ++k) {
      if (which[1] == StandardName(static_cast<Standard>(k))) standard = k;
    }
    if (slot < 0 || standard < 0)
      in.Refuse("no reference '" + which[0] + "' or standard '" + which[1] + "'",
                "нет опоры «" + which[0] + "» или эталона «" + which[1] + "»");
    StandardCurve curve;
    curve.time = in.Rest("time");
    curve.card = in.Rest("card");
    const std::vector<std::string> rate = in.Line("rate");
    if (rate.size() != 1) in.Refuse("'rate HZ' expected", "ожидалось «rate ГЦ»");
    curve.rate = static_cast<std::int32_t>(in.Number(rate[0], "rate", 0, 1e7));
    if (static_cast<Standard>(standard) == Standard::kLoad) {
      const std::vector<std::string> load = in.Line("load");
      if (load.size() != 2)
        in.Refuse("'load OHMS TOLERANCE' expected", "ожидалось «load ОМ ДОПУСК»");
      curve.load_ohms = in.Number(load[0], "load", 1e-3, 1e9);
      curve.load_tolerance = in.Number(load[1], "tolerance", 0, 0.5);
    }
    const std::vector<std::string> count = in.Line("points");
    if (count.size() != 1) in.Refuse("'points N' expected", "ожидалось «points N»");
    const int n = static_cast<int>(in.Number(count[0], "points", 1, 10000));
    for (int k = 0; k < n; ++k) {
      const std::vector<std::string> p = in.Line(nullptr);
      if (p.size() != 4)
        in.Refuse("'FREQUENCY RE IM VARIANCE' expected", "ожидалось «ЧАСТОТА RE IM ДИСПЕРСИЯ»");
      StandardPoint point;
      point.frequency = in.Number(p[0], "frequency", 1e-3, 1e6);
      point.ratio = {in.Number(p[1], "ratio", -1e3, 1e3), in.Number(p[2], "ratio", -1e3, 1e3)};
      point.variance = in.Number(p[3], "variance", 0, 1e6);
      if (!curve.points.empty() && !(point.frequency > curve.points.back().frequency)) {
        in.Refuse("frequency " + Shown(point.frequency) + " does not ascend",
                  "частота " + Shown(point.frequency) + " не возрастает");
      }
      curve.points.push_back(point);
    }
    c.Curve(static_cast<ReferenceSlot>(slot), static_cast<Standard>(standard)) = std::move(curve);
  }
  return c;
}

bool IsFrequencyCalibration(const std::string& path) {
  meters::DataFileReader file(path);
  return HeaderVersion(Words(FirstLine(file))) != 0;
}

std::vector<meters::ShortText> FrequencyCalibrationLines(const FrequencyCalibration& c) {
  std::vector<meters::ShortText> lines = {kFrequencyHeader};
  for (int slot = 0; slot < kSlotCount; ++slot) {
    for (int standard = 0; standard < kStandardCount; ++standard) {
      const auto s = static_cast<Standard>(standard);
      const StandardCurve& curve = c.Curve(static_cast<ReferenceSlot>(slot), s);
      if (curve.empty()) continue;
      lines.push_back(std::string("curve ") + SlotName(static_cast<ReferenceSlot>(slot)) + " " +
                      StandardName(s));
      lines.push_back(meters::Utf8ToCp1251("time " + curve.time));
      // A name is one line of at most 255 characters: a longer one is cut, as the readings
      // compare it.
      lines.push_back(meters::Utf8ToCp1251("card " + StoredCardName(curve.card)));
      lines.push_back("rate " + std::to_string(curve.rate));
      if (s == Standard::kLoad) {
        lines.push_back("load " + Exact(curve.load_ohms) + " " + Exact(curve.load_tolerance));
      }
      lines.push_back("points " + std::to_string(curve.points.size()));
      for (const StandardPoint& p : curve.points) {
        lines.push_back(Exact(p.frequency) + " " + Exact(p.ratio.real()) + " " +
                        Exact(p.ratio.imag()) + " " + Exact(p.variance));
      }
    }
  }
  return lines;
}

}  // namespace ommix
