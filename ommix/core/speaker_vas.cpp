#include "ommix/core/speaker_vas.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace ommix {
namespace {

constexpr double kPi = std::numbers::pi;
// Indices into what SpeakerQuantities gives.
enum : std::size_t { kRe = 0, kFs = 7, kQms = 8, kQes = 9 };

}  // namespace

double SensitivityOffset() {
  constexpr double kReference = 20e-6;  // Pa
  return 10 * std::log10(kAirDensity * kSpeedOfSound / (2 * kPi * kReference * kReference));
}

SpeakerVas FindVas(const SpeakerModel& free, const SpeakerModel& second, const VasSetup& setup) {
  SpeakerVas out;
  const bool mass = setup.method == VasSetup::Method::kAddedMass;
  if (!free.located || !second.located) {
    out.reason = std::string("the loudspeaker model of the ") +
                 (free.located ? "second" : "first") + " sweep is not located";
    out.reason_ru = std::string("модель громкоговорителя по ") +
                    (free.located ? "второй" : "первой") + " развёртке не определена";
    return out;
  }
  const double typed = mass ? setup.mass : setup.volume;
  if (!(typed > 0) || !(setup.area > 0)) {
    out.reason = mass ? "no added mass or cone area" : "no box volume or cone area";
    out.reason_ru = mass ? "не заданы добавочная масса или площадь диффузора"
                         : "не заданы объём ящика или площадь диффузора";
    return out;
  }
  // x: the first fit's theta, the second's, then the mass or volume and the area.
  const std::size_t n1 = free.theta.size(), n2 = second.theta.size(), n = n1 + n2 + 2;
  std::vector<double> x(free.theta);
  x.insert(x.end(), second.theta.begin(), second.theta.end());
  x.push_back(typed);
  x.push_back(setup.area);
  std::vector<double> covariance(n * n, 0);
  for (std::size_t a = 0; a < n1; ++a) {
    for (std::size_t b = 0; b < n1; ++b) covariance[a * n + b] = free.covariance[a * n1 + b];
  }
  for (std::size_t a = 0; a < n2; ++a) {
    for (std::size_t b = 0; b < n2; ++b) {
      covariance[(n1 + a) * n + n1 + b] = second.covariance[a * n2 + b];
    }
  }
  const double tolerance = mass ? setup.mass_tolerance : setup.volume_tolerance;
  covariance[(n - 2) * n + n - 2] = std::pow(tolerance * typed, 2);
  covariance[(n - 1) * n + n - 1] = std::pow(setup.area_tolerance * setup.area, 2);

  const auto quantities = [&](const std::vector<double>& v) {
    const std::vector<double> a = SpeakerQuantities(
        std::vector<double>(v.begin(), v.begin() + static_cast<long>(n1)), free.lossy);
    const std::vector<double> b =
        SpeakerQuantities(std::vector<double>(v.begin() + static_cast<long>(n1),
                                              v.begin() + static_cast<long>(n1 + n2)),
                          second.lossy);
    const double fs = a[kFs], qms = a[kQms], qes = a[kQes], re = a[kRe];
    const double sd = v[n - 1], rho_c2_sd2 = kAirDensity * kSpeedOfSound * kSpeedOfSound * sd * sd;
    const double w = 2 * kPi * fs;
    double mms = 0, cms = 0, vas = 0;
    if (mass) {
      const double ratio = fs / b[kFs];
      mms = v[n - 2] / (ratio * ratio - 1);
      cms = 1 / (w * w * mms);
      vas = rho_c2_sd2 * cms;
    } else {
      vas = v[n - 2] * (b[kFs] * b[kQes] / (fs * qes) - 1);
      cms = vas / rho_c2_sd2;
      mms = 1 / (w * w * cms);
    }
    const double eta0 = 4 * kPi * kPi / std::pow(kSpeedOfSound, 3) * fs * fs * fs * vas / qes;
    return std::vector<double>{vas,
                               mms,
                               cms,
                               w * mms / qms,
                               std::sqrt(re * w * mms / qes),
                               eta0,
                               SensitivityOffset() + 10 * std::log10(eta0)};
  };
  const std::vector<double> value = quantities(x);
  if (!(value[0] > 0) || !(value[1] > 0) || !std::isfinite(value[0]) || !std::isfinite(value[1])) {
    out.reason = mass ? "the second sweep's resonance is not below the first's"
                      : "the box did not raise the resonance and its Q";
    out.reason_ru = mass ? "резонанс второй развёртки не ниже первой"
                         : "ящик не поднял резонанс и его добротность";
    return out;
  }
  const std::vector<Estimate> e = Propagate(quantities, x, covariance);
  // A shift of the resonance within its noise gives a Vas of any size: none then.
  if (!(e[0].value > 3 * e[0].sigma) || !(e[1].value > 3 * e[1].sigma)) {
    out.reason = mass ? "the mass moved the resonance too little against its uncertainty"
                      : "the box moved the resonance too little against its uncertainty";
    out.reason_ru = mass ? "груз сдвинул резонанс слишком мало по сравнению с погрешностью"
                         : "ящик сдвинул резонанс слишком мало по сравнению с погрешностью";
    return out;
  }
  Estimate* const fields[] = {&out.vas, &out.mms,  &out.cms,        &out.rms,
                              &out.bl,  &out.eta0, &out.sensitivity};
  for (std::size_t i = 0; i < e.size(); ++i) *fields[i] = e[i];
  out.located = true;
  return out;
}

}  // namespace ommix
