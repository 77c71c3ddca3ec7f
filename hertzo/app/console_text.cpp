#include "hertzo/app/console_text.h"

#include "hertzo/core/precise_text.h"

namespace hertzo {

std::string DisplayLine(const FreqDisplay& d) {
  return d.Label4 + '\t' + d.Label2 + '\t' + d.Label9 + '\t' + d.Label1;
}

std::string PreciseFields(const PreciseReading& reading, const FreqMeterState& state) {
  const auto channel = [&](const PreciseChannel& c) {
    if (reading.count == 0) return std::string("\t\t");
    return '\t' + PreciseFrequencyText(c, state.Threshold) + '\t' +
           PreciseUncertaintyText(c, state.Threshold);
  };
  return channel(reading.channels[0]) + '\t' + ClockErrorText(reading.clock_error_ppm) +
         channel(reading.channels[1]) + '\t' + PhaseText(reading.pair, PairTextForm::kConsole) +
         '\t' + DelayText(reading.pair, PairTextForm::kConsole);
}

std::vector<std::string> ColumnNames(bool precise) {
  std::vector<std::string> names = {"period L", "frequency L", "period R", "frequency R"};
  if (precise) {
    names.insert(names.end(), {"precise L", "sigma L", "clock error", "precise R", "sigma R",
                               "phase R-L", "delay R-L"});
  }
  return names;
}

}  // namespace hertzo
