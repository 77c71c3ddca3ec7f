#include "ommix/app/console_text.h"

#include <cmath>
#include <numbers>

#include "common/quantity.h"
#include "ommix/core/analyze.h"
#include "ommix/core/precise.h"

namespace ommix {
namespace {

// A number rounded where its standard deviation leaves two significant digits; "-" for one that
// is no number (the Q of a pure reactance, the D of a pure resistance) or that no measurement
// could give, which would print as hundreds of digits.
constexpr meters::QuantityStyle kRounded = {.prefix = false, .no_number = "-", .largest = 1e18};

std::string Rounded(double value, double sigma) {
  return meters::FormatQuantity({value, sigma, ""}, kRounded);
}

// A value in the unit with the decimal prefix that brings it to 1..1000, rounded likewise; with
// its deviation when `with_sigma` ("4.7000 ±0.0002 кОм").
std::string WithPrefix(double value, double sigma, const char* unit, bool with_sigma) {
  meters::QuantityStyle style = kRounded;
  style.prefix = true;
  if (with_sigma) {
    style.plus_minus = " ±";
    style.always_uncertainty = true;
  }
  return meters::FormatQuantity({value, sigma, unit}, style);
}

}  // namespace

std::string DisplayLine(const MeterDisplay& d) {
  auto field = [](const LabelState& label) { return label.written ? label.text : std::string(); };
  std::string line;
  for (const LabelState* label : {&d.Label2, &d.Label6, &d.Label8, &d.Label7, &d.Label11, &d.Label9,
                                  &d.Label12, &d.Label10}) {
    line += field(*label);
    line += '\t';
  }
  line += d.Label1.visible ? field(d.Label1) : std::string();
  return line;
}

std::string PreciseFields(const PreciseReading& r) {
  if (!r.settled || !r.valid) return "-\t-\t-\t-";
  std::string line = WithPrefix(r.value, r.uncertainty, meters::UnitText(UnitOf(r.kind)), true);
  line += "\tESR ";
  line += WithPrefix(r.esr, std::hypot(r.sigma, r.esr * r.scale), "Ом", false);
  // D = ESR / |X| and Q = 1 / D, each with the deviation that sigma gives it.
  const double x = std::fabs(r.reactance);
  if (r.kind == PreciseKind::Capacitance) {
    line += "\tD ";
    line += Rounded(r.dissipation, x > 0 ? r.sigma / x : 0);
  } else {
    line += "\tQ ";
    line += Rounded(r.quality, r.esr != 0 ? r.quality * r.sigma / std::fabs(r.esr) : 0);
  }
  const double phase_sigma = r.magnitude > 0 ? r.sigma / r.magnitude * 180 / std::numbers::pi : 0;
  line += '\t';
  line += Rounded(r.phase, phase_sigma);
  line += "°";
  return line;
}

std::vector<std::string> ColumnNames(bool precise) {
  std::vector<std::string> names = {"U1",    "U2",   "reference", "frequency", "U1/U2",
                                    "value", "unit", "standard",  "warning"};
  if (precise) names.insert(names.end(), {"precise", "ESR", "D or Q", "phase"});
  return names;
}

}  // namespace ommix
