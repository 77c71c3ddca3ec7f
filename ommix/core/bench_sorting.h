// Sorting a bag of parts as on a bench LCR meter: the deviation of the part in the clamps from a
// nominal value (typed, or the nearest value of the standard series), a tolerance test with its
// verdict and the counts since the last reset, the difference from a part held for matching
// pairs, and the mean of the last N readings of the part with the standard deviation of that
// mean. It reads the details' headline (LcrReading::headline) block by block.
//
// The verdict is the 95 % interval's (k = 2): a part passes ("годен") when |deviation| + 2 sigma
// lies within the tolerance, fails ("брак") when |deviation| - 2 sigma lies beyond it, and is
// unclear ("не ясно") in between, so that no verdict says more than the reading warrants.
//
// A new part is one that settles after the leads were open (the wiring check's kOpen): it is
// counted once, when its average is full, and the average starts afresh with it. Before any open
// leads the first part counts as new.
//
// The mean's sigma: the noise and the scatter of the readings average down, the calibration's
// share does not, so sigma_mean^2 = max(s^2, noise^2) / n + calibration^2, with s the readings'
// sample deviation and noise the mean reading's sigma without the calibration's share.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "ommix/core/lcr_readings.h"
#include "ommix/core/meter_state.h"

namespace ommix {

inline constexpr int kMostAveraged = 100;
// The coverage factor of the verdict's interval.
inline constexpr double kVerdictCoverage = 2;

enum class Verdict : std::uint8_t { kNone, kPass, kFail, kUnclear };

// "годен", "брак", "не ясно" or empty (UTF-8); the log's "pass", "fail", "unclear" or empty.
const char* VerdictText(Verdict verdict);
const char* VerdictName(Verdict verdict);

// The standard value nearest to `value` (base units, above 0) among the mantissas of the series
// file as MeterState holds them (the short series unless FullSeries), nearest by difference as
// the main window's standard value is; none without one.
std::optional<double> NearestStandard(double value, const MeterState& series);

// A nominal value the operator types in base units with an SI prefix (UTF-8): "100", "4,7k",
// "100n", "2.2 мкФ", "10 мГн", "1.5M", "47 pF"; a decimal comma or point; the unit may follow.
// Empty for anything else and for a value that is not above 0.
std::optional<double> ParseNominal(std::string_view text);

// The operator's settings.
struct BenchSettings {
  std::optional<double> nominal;  // typed, base units; none: the nearest standard value
  double tolerance = 0.05;        // relative, above 0
  int averaged = 1;               // readings in the mean, 1 to kMostAveraged
};

// What the bench group shows and the log writes after a block.
struct BenchResult {
  bool known = false;  // a mean of the part's readings
  // The part's kind, and with it the unit of the figures.
  PreciseKind kind = PreciseKind::Resistance;
  int count = 0;  // readings in the mean so far (up to averaged)
  double mean = 0;
  double mean_sigma = 0;
  std::optional<double> nominal;  // what the deviation is from
  double deviation_pct = 0;
  double deviation_sigma_pct = 0;
  Verdict verdict = Verdict::kNone;
  // The difference from the held part, %, where one is held of the same kind.
  std::optional<double> pair_pct;
  double pair_sigma_pct = 0;
};

class BenchSorting {
 public:
  const BenchSettings& settings() const { return settings_; }
  // Bad values are clamped: a tolerance to above 0, averaged to 1..kMostAveraged.
  void set_settings(const BenchSettings& settings);

  // After each block: the details' main reading (none before the first), whether the block was
  // settled, whether the leads are open, and the series for the nominal "по ряду".
  void Update(const std::optional<LcrReading>& main, bool settled, bool open,
              const MeterState& series);

  const BenchResult& result() const { return result_; }
  // A new part was counted in this block (for a beep or a flash).
  bool counted() const { return counted_; }
  int passed() const { return passed_; }
  int failed() const { return failed_; }
  int unclear() const { return unclear_; }
  // The counts to 0.
  void Reset();
  // Holds the current mean as the pair's first part; false without one.
  bool Hold();
  void Release() { held_.reset(); }
  bool holding() const { return held_.has_value(); }

 private:
  struct Sample {
    double value;
    double sigma;
    double calibration;  // the share of sigma that does not average down
  };
  void Compute(const MeterState& series);

  BenchSettings settings_;
  std::deque<Sample> samples_;
  std::optional<PreciseKind> kind_;
  bool armed_ = true;  // the next full average is a new part's
  bool counted_ = false;
  int passed_ = 0, failed_ = 0, unclear_ = 0;
  struct Held {
    PreciseKind kind;
    double mean, sigma;
  };
  std::optional<Held> held_;
  BenchResult result_;
};

}  // namespace ommix
