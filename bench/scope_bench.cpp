// Speed of the oscilloscope view of one block, which a details window finds for every block it
// draws: the R,C,L meter's 4096 frames at 48000 Hz (85.33 ms of sound) and the frequency
// meter's 12000 frames at 192000 Hz (62.5 ms). A noisy sine of a few hundred crossings is the
// common case; the view should take under a thousandth of the block's sound.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "common/scope_trigger.h"

namespace {

void BM_ScopeView(benchmark::State& bench) {
  const auto frames = static_cast<std::size_t>(bench.range(0));
  const double rate = frames == 4096 ? 48000 : 192000;
  std::vector<meters::StereoFrame> block(frames);
  std::mt19937 random(3);
  std::normal_distribution<double> noise(0, 100);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    block[i] = {static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * 1000 * t) +
                                          noise(random)),
                static_cast<std::int16_t>(5000 * std::sin(2 * std::numbers::pi * 330 * t))};
  }
  const meters::ScopeSettings settings{meters::ScopeChannel::kLeft, 0, 1000};
  for (auto _ : bench) {
    const meters::ScopeView view = meters::FindScopeView(block, rate, settings);
    benchmark::DoNotOptimize(view.trigger_frame);
  }
  bench.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(frames) / rate * static_cast<double>(bench.iterations()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScopeView)->ArgName("frames")->Arg(4096)->Arg(12000);

}  // namespace
