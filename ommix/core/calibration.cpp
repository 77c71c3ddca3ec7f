#include "ommix/core/calibration.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <numbers>

#include "common/data_file.h"
#include "common/error.h"
#include "common/format.h"
#include "common/parse.h"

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

// The number on line `line` of the file at `path`, which must lie within low..high.
double ReadTerm(meters::DataFileReader& file, const std::string& path, int line, const char* name,
                double low, double high) {
  const meters::ShortText text = file.ReadLine();
  const std::string where = "line " + std::to_string(line) + ": " + name;
  if (text.empty()) throw CalibrationRefused(where + " is missing", path);
  const meters::RealParse number = meters::ParseRealChecked(text);
  if (!number.well_formed || !std::isfinite(number.value)) {
    // Cut and escaped: the line may be any bytes at all.
    const std::string shown = meters::Cp1251ToUtf8(text.str().substr(0, 24));
    throw CalibrationRefused(where + " '" + meters::EscapeForTerminal(shown) + "'" +
                                 (text.size() > 24 ? "..." : "") + " is not a number",
                             path);
  }
  if (!(number.value >= low && number.value <= high)) {
    throw CalibrationRefused(where + " " + Shown(number.value) + " is out of range", path);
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

CalibrationRun::CalibrationRun(CalibrationKind kind) : kind_(kind) {
  // The short starts low, where no inter-channel delay of a card turns the phase by a whole
  // period, and ends high, where the delay shows best; the open needs the high frequencies,
  // where the stray capacitance lets most through.
  if (kind == CalibrationKind::Short) {
    frequencies_ = {125, 1000, 8000, 20000};
  } else {
    frequencies_ = {1000, 8000, 20000};
  }
  ratios_.assign(frequencies_.size(), 0.0);
}

void CalibrationRun::Add(const PreciseReading& reading) {
  if (done() || !reading.settled || reading.frequency != frequency()) return;
  if (!CarriesTone(reading.left)) return;  // no tone: nothing to compare
  ratios_[step_] += reading.right.phasor / reading.left.phasor / double{kBlocks};
  shunt_ = reading.shunt;
  if (++count_ == kBlocks && step_ + 1 < frequencies_.size()) {
    ++step_;
    count_ = 0;
  }
}

Calibration CalibrationRun::Result(const Calibration& base) const {
  Calibration c = base;
  if (kind_ == CalibrationKind::Short) {
    // The phase of each ratio is -w * delay; unwrapped from the lowest frequency up, each
    // frequency's phase is taken nearest to what the delay found so far predicts.
    double gain = 0, delay = 0, ww = 0, wp = 0;
    for (std::size_t i = 0; i < ratios_.size(); ++i) {
      const double magnitude = std::abs(ratios_[i]);
      // Joined leads put the same voltage on both inputs; a card's inputs differ far less
      // than tenfold.
      if (!(magnitude > 0.1 && magnitude < 10)) {
        throw meters::AppError("Short calibration: the right input hears " +
                               meters::FixedFormat(magnitude, 0, 4) + " of the left at " +
                               std::to_string(frequencies_[i]) + " Hz; are the leads joined?");
      }
      const double w = 2 * kPi * frequencies_[i];
      double phase = std::arg(ratios_[i]);
      phase += 2 * kPi * std::round((-w * delay - phase) / (2 * kPi));
      ww += w * w;
      wp += w * phase;
      delay = -wp / ww;
      gain += magnitude / static_cast<double>(ratios_.size());
    }
    if (!(std::fabs(delay) <= kMaxDelay)) {
      throw meters::AppError("Short calibration: the right input lags the left by " +
                             meters::FixedFormat(delay * 1e6, 0, 1) +
                             " us, more than a card's inputs do; are the leads joined?");
    }
    c.gain = gain;
    c.delay = delay;
    c.short_time = meters::IsoLocalTime(std::chrono::system_clock::now());
  } else {
    // Through the short's correction the ratio gives Zm, whose admittance is G + jwC.
    double conductance = 0, ww = 0, wb = 0;
    for (std::size_t i = 0; i < ratios_.size(); ++i) {
      const double w = 2 * kPi * frequencies_[i];
      const std::complex<double> channel = base.gain * std::polar(1.0, -w * base.delay);
      const std::complex<double> v = ratios_[i] / channel;  // V2 / V1
      // Zm = shunt * (1 / v - 1), so its admittance is v / (shunt * (1 - v)).
      if (std::abs(1.0 - v) < 1e-3) {
        throw meters::AppError("Open calibration: the terminals are joined at " +
                               std::to_string(frequencies_[i]) + " Hz; part the leads");
      }
      const std::complex<double> y = v / (shunt_ * (1.0 - v));
      conductance += y.real() / static_cast<double>(ratios_.size());
      ww += w * w;
      wb += w * y.imag();
    }
    const double capacitance = wb / ww;
    if (!(std::fabs(conductance) <= kMaxConductance && std::fabs(capacitance) <= kMaxCapacitance)) {
      throw meters::AppError("Open calibration: " + meters::FixedFormat(capacitance * 1e12, 0, 1) +
                             " pF and " + meters::FixedFormat(conductance * 1e9, 0, 1) +
                             " nS across the open terminals, more than leads show; take the "
                             "component away");
    }
    c.conductance = conductance;
    c.capacitance = capacitance;
    c.open_time = meters::IsoLocalTime(std::chrono::system_clock::now());
  }
  return c;
}

}  // namespace ommix
