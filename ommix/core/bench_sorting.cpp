#include "ommix/core/bench_sorting.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/parse.h"

namespace ommix {

const char* VerdictText(Verdict verdict) {
  switch (verdict) {
    case Verdict::kPass:
      return "годен";
    case Verdict::kFail:
      return "брак";
    case Verdict::kUnclear:
      return "не ясно";
    case Verdict::kNone:
      break;
  }
  return "";
}

const char* VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::kPass:
      return "pass";
    case Verdict::kFail:
      return "fail";
    case Verdict::kUnclear:
      return "unclear";
    case Verdict::kNone:
      break;
  }
  return "";
}

std::optional<double> ParseNominal(std::string_view text) {
  std::string t(text);
  const auto trim = [&t] {
    while (!t.empty() && t.front() == ' ') t.erase(t.begin());
    while (!t.empty() && t.back() == ' ') t.pop_back();
  };
  const auto strip = [&t](std::string_view end) {
    if (t.size() < end.size() || t.compare(t.size() - end.size(), end.size(), end) != 0) {
      return false;
    }
    t.erase(t.size() - end.size());
    return true;
  };
  trim();
  for (const char* unit : {"Ом", "ом", "Ohm", "ohm", "Ф", "F", "Гн", "H"}) {
    if (strip(unit)) break;
  }
  trim();
  // "мк" before "м" and "к": the first prefix that fits is taken.
  static constexpr meters::ValueSuffix kPrefixes[] = {
      {"мк", 1e-6}, {"µ", 1e-6}, {"u", 1e-6}, {"п", 1e-12}, {"p", 1e-12}, {"н", 1e-9}, {"n", 1e-9},
      {"м", 1e-3},  {"m", 1e-3}, {"к", 1e3},  {"k", 1e3},   {"K", 1e3},   {"М", 1e6},  {"M", 1e6}};
  std::replace(t.begin(), t.end(), ',', '.');
  const std::optional<double> value = meters::ParseSuffixed(t, kPrefixes).value;
  if (!value || !std::isfinite(*value) || !(*value > 0)) return std::nullopt;
  return value;
}

std::optional<double> NearestStandard(double value, const MeterState& series) {
  if (!(value > 0 && std::isfinite(value))) return std::nullopt;
  // The mantissas are two-digit (10 to 99): candidates m * 10^k around the value's decade.
  const int decade = static_cast<int>(std::floor(std::log10(value))) - 1;
  std::optional<double> best;
  for (int k = decade - 1; k <= decade + 1; ++k) {
    for (int i = 0; i < series.SeriesCount; ++i) {
      if (series.FullSeries == kFalse && series.SeriesShort[i] == kFalse) continue;
      const double c = series.SeriesValues[i] * std::pow(10.0, k);
      if (!(c > 0)) continue;
      if (!best || std::fabs(c - value) < std::fabs(*best - value)) best = c;
    }
  }
  return best;
}

void BenchSorting::set_settings(const BenchSettings& settings) {
  settings_ = settings;
  if (!(settings_.tolerance > 0 && std::isfinite(settings_.tolerance))) settings_.tolerance = 0.05;
  settings_.averaged = std::clamp(settings_.averaged, 1, kMostAveraged);
  if (settings_.nominal && !(*settings_.nominal > 0 && std::isfinite(*settings_.nominal))) {
    settings_.nominal.reset();
  }
  while (static_cast<int>(samples_.size()) > settings_.averaged) samples_.pop_front();
}

void BenchSorting::Update(const std::optional<LcrReading>& main, bool settled, bool open,
                          const MeterState& series) {
  counted_ = false;
  if (open) {
    // The part is out of the clamps: the next one to settle is new.
    armed_ = true;
    samples_.clear();
    result_ = BenchResult{};
    return;
  }
  if (!main) {
    samples_.clear();
    kind_.reset();
    result_ = BenchResult{};
    return;
  }
  const Headline& h = main->headline;
  if (settled && h.valid) {
    if (kind_ != h.kind) samples_.clear();
    kind_ = h.kind;
    const double calibration = main->headline_calibration_part().value_or(0);
    samples_.push_back({h.value, h.sigma, std::min(calibration, h.sigma)});
    while (static_cast<int>(samples_.size()) > settings_.averaged) samples_.pop_front();
  }
  Compute(series);
  if (armed_ && result_.known && result_.count == settings_.averaged &&
      result_.verdict != Verdict::kNone) {
    armed_ = false;
    counted_ = true;
    if (result_.verdict == Verdict::kPass) ++passed_;
    if (result_.verdict == Verdict::kFail) ++failed_;
    if (result_.verdict == Verdict::kUnclear) ++unclear_;
  }
}

void BenchSorting::Compute(const MeterState& series) {
  BenchResult r;
  if (samples_.empty() || !kind_) {
    result_ = r;
    return;
  }
  r.known = true;
  r.kind = *kind_;
  r.count = static_cast<int>(samples_.size());
  const double n = r.count;
  double sum = 0, noise2 = 0, calibration = 0;
  for (const Sample& s : samples_) {
    sum += s.value;
    noise2 += s.sigma * s.sigma - s.calibration * s.calibration;
    calibration = std::max(calibration, s.calibration);
  }
  r.mean = sum / n;
  noise2 = std::max(noise2 / n, 0.0);
  double scatter2 = 0;
  if (r.count >= 2) {
    for (const Sample& s : samples_) scatter2 += (s.value - r.mean) * (s.value - r.mean);
    scatter2 /= n - 1;
  }
  r.mean_sigma = std::sqrt(std::max(scatter2, noise2) / n + calibration * calibration);

  r.nominal = settings_.nominal ? settings_.nominal : NearestStandard(r.mean, series);
  if (r.nominal) {
    r.deviation_pct = (r.mean - *r.nominal) / *r.nominal * 100;
    r.deviation_sigma_pct = r.mean_sigma / *r.nominal * 100;
    const double tolerance_pct = settings_.tolerance * 100;
    const double spread = kVerdictCoverage * r.deviation_sigma_pct;
    const double off = std::fabs(r.deviation_pct);
    r.verdict = off + spread <= tolerance_pct  ? Verdict::kPass
                : off - spread > tolerance_pct ? Verdict::kFail
                                               : Verdict::kUnclear;
  }
  if (held_ && held_->kind == r.kind && held_->mean != 0) {
    r.pair_pct = (r.mean - held_->mean) / held_->mean * 100;
    r.pair_sigma_pct = 100 * std::hypot(r.mean_sigma / held_->mean,
                                        r.mean * held_->sigma / (held_->mean * held_->mean));
  }
  result_ = r;
}

void BenchSorting::Reset() {
  passed_ = failed_ = unclear_ = 0;
}

bool BenchSorting::Hold() {
  if (!result_.known) return false;
  held_ = Held{result_.kind, result_.mean, result_.mean_sigma};
  return true;
}

}  // namespace ommix
