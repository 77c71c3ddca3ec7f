// Speed of the frequency meter's measurements on one 12000-frame block at 192000 Hz, 62.5 ms
// of sound: the edge count should take under 1/5000 of that (12.5 us), the precise
// measurement of both channels under 1/1000 (62.5 us). And the Allan deviation of a day of
// readings, one a second, taken whole; and followed reading by reading, as the details window
// does, where a reading and a refresh cost the same after an hour, a day or a week.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "hertzo/core/allan.h"
#include "hertzo/core/measure.h"
#include "hertzo/core/precise.h"

namespace {

enum Signal { kSine, kNoise, kManyCrossings, kNoisySine, kSquare, kMains };

std::vector<meters::StereoFrame> Block(Signal signal) {
  std::vector<meters::StereoFrame> block(12000);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> noise(-20000, 20000);
  std::normal_distribution<double> gauss(0, 10);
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
      case kNoisySine:  // 1000 Hz and 50 Hz, 57 dB above their noise
        left = static_cast<std::int16_t>(
            std::lround(10000 * std::sin(2 * std::numbers::pi * 1000 * t) + gauss(random)));
        right = static_cast<std::int16_t>(
            std::lround(10000 * std::sin(2 * std::numbers::pi * 50 * t) + gauss(random)));
        break;
      case kSquare:  // 1500 Hz and 440 Hz
        left = std::sin(2 * std::numbers::pi * 1500 * t) >= 0 ? 10000 : -10000;
        right = std::sin(2 * std::numbers::pi * 440 * t) >= 0 ? 10000 : -10000;
        break;
      case kMains: {  // 50.0123 Hz with 3, 10 and 5 % of its 2nd, 3rd and 5th harmonics
        const double x = 2 * std::numbers::pi * 50.0123 * t;
        left = right = static_cast<std::int16_t>(
            std::lround(10000 * (std::sin(x) + 0.03 * std::sin(2 * x + 0.5) +
                                 0.1 * std::sin(3 * x + 1) + 0.05 * std::sin(5 * x + 2)) +
                        gauss(random)));
        break;
      }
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

// Both channels' precise estimates of one block, as the window thread runs them after the
// edge count.
void BM_PreciseBlock(benchmark::State& bench) {
  const auto block = Block(static_cast<Signal>(bench.range(0)));
  hertzo::FreqMeterState state;
  state.SampleRate = 192000;
  state.FramesPerBuffer = 12000;
  state.Correction = 1;
  hertzo::PreciseMeter meter;
  for (auto _ : bench) {
    benchmark::DoNotOptimize(meter.MeasureBlock(state, block));
  }
  bench.counters["x_realtime"] = benchmark::Counter(
      0.0625 * static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PreciseBlock)
    ->ArgName("signal")
    ->Arg(kSine)
    ->Arg(kNoisySine)
    ->Arg(kSquare)
    ->Arg(kMains)
    ->Arg(kNoise)
    ->Arg(kManyCrossings);

// A day of 1 s readings of a card's clock, 5 ppm fast with 1e-9 of white noise: every tau
// from 1 s to half a day, one pass over the day each.
void BM_AllanDeviationOfADay(benchmark::State& bench) {
  std::mt19937 random(7);
  std::normal_distribution<double> gauss(0, 1e-9);
  std::vector<double> y(86400);
  for (double& v : y) v = 5e-6 + gauss(random);
  for (auto _ : bench) {
    benchmark::DoNotOptimize(hertzo::AllanDeviation(y, 1));
  }
  bench.SetItemsProcessed(bench.iterations() * static_cast<std::int64_t>(y.size()));
}
BENCHMARK(BM_AllanDeviationOfADay)->Unit(benchmark::kMillisecond);

// A run of 16 readings a second (one-block gates at 192000 Hz) of a 1000 Hz source with 1 mHz
// of white noise, `hours` long before the clock starts; then each iteration is one more
// reading and the curve the details window plots. "bytes" is what the run holds, "points"
// the curve's length when the clock starts.
void BM_AllanRunAfterHours(benchmark::State& bench) {
  std::mt19937 random(7);
  std::normal_distribution<double> gauss(0, 1e-3);
  hertzo::AllanRun run(0.0625);
  const long readings = bench.range(0) * 3600 * 16;
  for (long i = 0; i < readings; ++i) run.Add(1000 + gauss(random));
  bench.counters["points"] = static_cast<double>(run.Curve().size());
  for (auto _ : bench) {
    run.Add(1000 + gauss(random));
    benchmark::DoNotOptimize(run.FractionalCurve());
  }
  bench.counters["bytes"] = static_cast<double>(run.capacity() * sizeof(double));
}
BENCHMARK(BM_AllanRunAfterHours)->ArgName("hours")->Arg(1)->Arg(24)->Arg(168);

// Feeding alone: the cost of one reading, all octaves' sums brought up to date.
void BM_AllanRunAdd(benchmark::State& bench) {
  hertzo::AllanRun run(0.0625);
  double f = 1000;
  for (auto _ : bench) {
    f = f == 1000 ? 1000.001 : 1000;
    run.Add(f);
  }
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_AllanRunAdd);

}  // namespace
