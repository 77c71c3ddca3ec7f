#include "ommix/core/block_results.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ommix {
namespace {

// Sample units: a swing below it is the last bits of an input, too small to hold still.
constexpr double kScopeLeastHysteresis = 20;

// The key of the block's reading, whose headline is `main`.
TrendRunKey RunKeyOf(const BlockInputs& in, const LcrReading& main) {
  TrendRunKey key;
  key.card = in.card;
  key.mode = in.reading.mode;
  // The trend follows the headline: a part that the phase names otherwise is another quantity.
  key.kind = main.headline.kind;
  key.frequency = in.state.TestFrequency.load();
  key.reference_ohm = ReferenceOhm(in.state);
  key.rate = in.state.CaptureSampleRate;
  key.calibration = in.calibration.version;
  return key;
}

}  // namespace

void BlockResults::Update(const BlockInputs& in) {
  const PreciseReading& r = in.reading;
  wiring_ = CheckWiring(r, in.calibration.legacy);
  readings_.Update(r, wiring_, in.state.FreqForL);
  // The resistive half of Lx leaves the headline as it was: no reading of it to add.
  bench_.Update(readings_.main(), r.settled && r.mode != MeasureMode::LxResistive,
                r.settled && wiring_.fault == WiringFault::kOpen, in.state);
  const double now = clock.Seconds();
  if (run_keys_.NewCard(in.card)) trend_.StartRun(now);
  // The trend follows the details' headline, which the reactive half of Lx gives.
  const std::optional<LcrReading>& main = readings_.main();
  if (r.settled && r.mode != MeasureMode::LxResistive && main && main->headline.valid) {
    if (const std::optional<TrendRunKey> ended = run_keys_.Reading(RunKeyOf(in, *main))) {
      // Another mode measures another quantity: its trend starts afresh.
      if (ended->mode != r.mode || ended->kind != main->headline.kind) trend_.Clear();
      trend_.StartRun(now);
    }
    trend_kind_ = main->headline.kind;
    trend_.Add(now, main->headline.value);
  }
  UpdateCalibration(in);
}

void BlockResults::UpdateCalibration(const BlockInputs& in) {
  slot_ = in.slot;
  const CalibrationSet& set = in.calibration;
  if (input_version_ != set.version) {
    input_version_ = set.version;
    CardInput input;
    card_input_.reset();
    if (FitCardInput(set.frequency, set.legacy, input)) card_input_ = input;
  }
  const PreciseReading& r = in.reading;
  const double f = r.frequency > 0 ? r.frequency : in.state.TestFrequency.load();
  if (shunt_version_ != set.version || shunt_slot_ != slot_ || shunt_frequency_ != f) {
    shunt_version_ = set.version;
    shunt_slot_ = slot_;
    shunt_frequency_ = f;
    std::complex<double> shunt;
    shunt_.reset();
    if (f > 0 && MeasuredShunt(set.frequency, set.legacy, slot_, f, shunt))
      shunt_ = ShuntAt{f, shunt};
  }
}

meters::ScopeView BlockResults::Scope(meters::SampleBlock block, std::int32_t rate,
                                      meters::ScopeChannel channel) {
  int low = 0;
  int high = 0;
  for (std::size_t i = 0; i < block.size(); ++i) {
    const int v = channel == meters::ScopeChannel::kLeft ? block[i].left : block[i].right;
    low = i == 0 ? v : std::min(low, v);
    high = i == 0 ? v : std::max(high, v);
  }
  const double swing = high - low;
  meters::ScopeSettings settings;
  settings.channel = channel;
  settings.level = (low + high) / 2.0;
  settings.hysteresis = std::max(swing / 5, kScopeLeastHysteresis);
  return meters::FindScopeView(block, rate, settings);
}

ResultLine ResultLineOf(const MeterDisplay& d, const PreciseLabels& p, bool precise_display) {
  const auto shown = [precise_display](const LabelState& exact, const LabelState& peak) {
    return precise_display && exact.written ? &exact : &peak;
  };
  return {shown(p.Label9, d.Label9), shown(p.Label12, d.Label12), shown(p.Label10, d.Label10)};
}

}  // namespace ommix
