// What the precise measurement is corrected by, in one place: the calibration across frequency
// (each standard of each reference, as an open, a short and a known load measured it on a grid
// of frequencies) and the older terms (one gain and delay, one stray admittance), which stand in
// for a standard never measured. A set never changes once made: a new calibration is a new set
// with a new version, so that whatever refers to a set (the precise measurement, a sweep, the
// trend's runs) tells a change by the version alone. The files that keep them are
// calibration.h's; the store that reads, merges and writes them is calibration_store.h's.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ommix {

enum class Standard : std::uint8_t { kOpen, kShort, kLoad };
inline constexpr int kStandardCount = 3;

// The references the modes measure through: 1 kOhm (rxlow, cxlow, lx), 10 Ohm (cxhigh) and
// none (rxhigh, the card's own input is the shunt).
enum class ReferenceSlot : std::uint8_t { kOneKilohm, kTenOhm, kNone };
inline constexpr int kSlotCount = 3;

// "open", "short", "load".
const char* StandardName(Standard standard);

// One standard at one frequency: the mean of V2 / V1 and the variance of each of its parts.
struct StandardPoint {
  double frequency = 0;
  std::complex<double> ratio;
  double variance = 0;

  bool operator==(const StandardPoint&) const = default;
};

// One standard measured across frequency through one reference.
struct StandardCurve {
  std::vector<StandardPoint> points;  // ascending, distinct frequencies
  std::string time;                   // local ISO 8601 time it was made
  std::string card;                   // the recording device; empty when unknown (a recording)
  std::int32_t rate = 0;              // sample rate, Hz
  double load_ohms = 0;               // the load as the operator gave it
  double load_tolerance = 0;          // relative standard uncertainty of load_ohms

  bool empty() const { return points.empty(); }
  bool operator==(const StandardCurve&) const = default;

  // The ratio at f Hz and the variance of each part: the points' own, interpolated, plus the
  // interpolation's error, estimated from two neighbouring cubics. Beyond the measured span
  // the ratio is carried on from the nearest two points, with their difference as its error,
  // and false is returned. (error_network.cpp)
  bool At(double f, std::complex<double>& ratio, double& variance) const;
};

// Every standard of every reference; an empty curve is one never measured.
struct FrequencyCalibration {
  std::array<std::array<StandardCurve, kStandardCount>, kSlotCount> curves;

  StandardCurve& Curve(ReferenceSlot slot, Standard standard) {
    return curves[static_cast<std::size_t>(slot)][static_cast<std::size_t>(standard)];
  }
  const StandardCurve& Curve(ReferenceSlot slot, Standard standard) const {
    return curves[static_cast<std::size_t>(slot)][static_cast<std::size_t>(standard)];
  }
  bool empty() const;
  bool operator==(const FrequencyCalibration&) const = default;
};

// The older calibration: the short's gain and delay of the right input relative to the left,
// the open's admittance across the terminals.
struct Calibration {
  double gain = 1;         // the right input's gain relative to the left
  double delay = 0;        // seconds by which the right input lags the left
  double conductance = 0;  // siemens, across the open terminals
  double capacitance = 0;  // farad, across the open terminals
  // When each calibration was made, local time in ISO 8601 with its offset
  // ("2026-12-16T05:31:02+01:00"); empty when it never was.
  std::string short_time = {};
  std::string open_time = {};

  bool operator==(const Calibration&) const = default;
};

// Both calibrations as one, with the version that tells it from every other set the program
// made (a number drawn from one counter for the whole process; 0 for none made yet).
struct CalibrationSet {
  FrequencyCalibration frequency;
  Calibration legacy;
  std::uint64_t version = 0;

  // A new set of these, with a version of its own.
  static std::shared_ptr<const CalibrationSet> Make(FrequencyCalibration frequency,
                                                    Calibration legacy);
  // The set without any calibration (version 0), shared.
  static const std::shared_ptr<const CalibrationSet>& None();
};

// The most bytes of a card's name that the calibration file keeps: its line, "card NAME", is
// one line of a data file, at most 255 single-byte characters.
inline constexpr std::size_t kStoredCardBytes = 250;
// The card's name as the file keeps it: in code page 1251 (a character it lacks becomes '?'),
// cut to kStoredCardBytes, without blanks at either end, back in UTF-8. Two names are the same card
// when these are equal.
std::string StoredCardName(const std::string& card);

}  // namespace ommix
