// Speed of the impedance sweep: the stepped and the fast sweep's work per 4096-frame block (85 ms
// of sound), and the resonance analysis of a 61-point sweep.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <map>
#include <memory>
#include <numbers>
#include <vector>

#include "bench/jig_points.h"
#include "common/audio/sim_devices.h"
#include "ommix/core/resonance.h"
#include "ommix/core/sweep.h"

namespace {

constexpr double kPi = std::numbers::pi;
const char* const kSpeaker = "net=r6.2+l0.4m+(r40|l20m|c400u)";

ommix::SweepContext Context() {
  ommix::SweepContext context;
  context.shunt = 1000.0 * 47000 / 48000;
  return context;
}

// A block of the jig's divider at f Hz: the tone on the left, what the shunt hears on the right.
std::vector<meters::StereoFrame> DividerBlock(double f) {
  const std::complex<double> z = meters::JigComponentImpedance(kSpeaker, f);
  const std::complex<double> v = Context().shunt / (z + Context().shunt);
  std::vector<meters::StereoFrame> block(4096);
  for (std::size_t i = 0; i < block.size(); ++i) {
    const double w = 2 * kPi * f * static_cast<double>(i) / 48000;
    block[i] = {
        static_cast<std::int16_t>(std::lrint(16384 * std::sin(w))),
        static_cast<std::int16_t>(std::lrint(16384 * std::abs(v) * std::sin(w + std::arg(v))))};
  }
  return block;
}

// The stepped sweep on blocks of the tone it asks for: a sine fit of both inputs at a new
// frequency every few blocks, the calibration's terms and the point's bookkeeping.
void BM_SteppedSweepBlock(benchmark::State& bench) {
  std::map<std::int32_t, std::vector<meters::StereoFrame>> blocks;
  for (const std::int32_t f : ommix::SweepFrequencies({})) blocks[f] = DividerBlock(f);
  auto sweep = std::make_unique<ommix::SteppedSweep>(ommix::SweepSettings{}, Context());
  for (auto _ : bench) {
    if (sweep->done()) {
      bench.PauseTiming();
      sweep = std::make_unique<ommix::SteppedSweep>(ommix::SweepSettings{}, Context());
      bench.ResumeTiming();
    }
    sweep->Add(blocks[sweep->tone()]);
  }
  bench.counters["x_realtime"] = benchmark::Counter(
      0.08533 * static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SteppedSweepBlock);

// The fast sweep per block: the block kept, and at the end of its second both inputs' spectra,
// the left input's check for a dropout and the 61 points, shared among its 19 blocks.
void BM_FastSweepBlock(benchmark::State& bench) {
  auto sweep = std::make_unique<ommix::FastSweep>(ommix::SweepSettings{}, Context());
  const std::vector<std::int16_t> wave = sweep->Wave(16384);
  std::vector<meters::StereoFrame> block(4096);
  std::size_t at = 0;
  for (auto _ : bench) {
    if (sweep->done()) {
      bench.PauseTiming();
      sweep = std::make_unique<ommix::FastSweep>(ommix::SweepSettings{}, Context());
      bench.ResumeTiming();
    }
    for (auto& frame : block) {
      frame = {wave[at], static_cast<std::int16_t>(wave[at] / 2)};
      if (++at == wave.size()) at = 0;
    }
    sweep->Add(block);
  }
  bench.counters["x_realtime"] = benchmark::Counter(
      0.08533 * static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FastSweepBlock);

// The resonances and the loudspeaker's parameters of a 61-point sweep.
void BM_ResonanceAnalysis(benchmark::State& bench) {
  const std::vector<ommix::SweepPoint> points =
      bench::JigPoints(kSpeaker, ommix::SweepFrequencies({}));
  for (auto _ : bench) {
    const ommix::ResonanceAnalysis analysis = ommix::AnalyzeResonances(points);
    benchmark::DoNotOptimize(analysis.speaker);
  }
}
BENCHMARK(BM_ResonanceAnalysis);

}  // namespace
