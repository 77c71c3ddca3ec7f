#include "ommix/core/calibration.h"

#include <cmath>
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

double Finite(double value, double fallback) {
  return std::isfinite(value) ? value : fallback;
}

}  // namespace

Calibration ReadCalibration(const std::string& path) {
  Calibration c;
  std::error_code error;
  if (!std::filesystem::exists(path, error) && !error) return c;
  meters::DataFileReader file(path);
  c.gain = Finite(meters::ParseReal(file.ReadLine()), 1);
  if (!(c.gain > 0)) c.gain = 1;
  c.delay = Finite(meters::ParseReal(file.ReadLine()), 0);
  c.conductance = Finite(meters::ParseReal(file.ReadLine()), 0);
  c.capacitance = Finite(meters::ParseReal(file.ReadLine()), 0);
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
  if (std::abs(reading.left.phasor) == 0) return;  // no tone: nothing to compare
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
    c.conductance = conductance;
    c.capacitance = wb / ww;
    c.open_time = meters::IsoLocalTime(std::chrono::system_clock::now());
  }
  return c;
}

}  // namespace ommix
