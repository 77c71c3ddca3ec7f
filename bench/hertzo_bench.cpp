// Speed of the frequency meter's measurement on one 12000-frame block. At 192000 Hz a block
// is 62.5 ms of sound; the measurement should take well under a thousandth of that.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "hertzo/core/measure.h"

namespace {

enum Signal { kSine, kNoise, kManyCrossings };

std::vector<meters::StereoFrame> Block(Signal signal) {
  std::vector<meters::StereoFrame> block(12000);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> noise(-20000, 20000);
  for (std::size_t i = 0; i < block.size(); ++i) {
    const double t = static_cast<double>(i) / 192000;
    std::int16_t left = 0;
    std::int16_t right = 0;
    switch (signal) {
      case kSine:
        left = static_cast<std::int16_t>(10000 * std::sin(2 * std::numbers::pi * 1500 * t));
        right = static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * 440 * t));
        break;
      case kNoise:
        left = static_cast<std::int16_t>(noise(random));
        right = static_cast<std::int16_t>(noise(random));
        break;
      case kManyCrossings:  // a square wave rising every fourth frame: 1023 crossings early
        left = right = (i / 2) % 2 == 0 ? -10000 : 10000;
        break;
    }
    block[i] = {left, right};
  }
  return block;
}

void BM_MeasureBlock(benchmark::State& bench) {
  const auto block = Block(static_cast<Signal>(bench.range(0)));
  hertzo::FreqMeterState state;
  state.SampleRate = 192000;
  state.FramesPerBuffer = 12000;
  state.Correction = 1;
  hertzo::SetSensitivity(state, 10);
  hertzo::FreqDisplay display;
  for (auto _ : bench) {
    hertzo::MeasureBlock(state, display, block);
    benchmark::DoNotOptimize(display.Label1.data());
  }
  bench.counters["x_realtime"] = benchmark::Counter(
      0.0625 * static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MeasureBlock)->ArgName("signal")->Arg(kSine)->Arg(kNoise)->Arg(kManyCrossings);

}  // namespace
