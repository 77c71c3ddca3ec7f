// Speed of the series and parallel equivalents of one precise reading, with their
// uncertainties and the choice of what is shown: a details window converts every reading, and
// the conversion should cost next to nothing beside the measurement (well under 1 us).
#include <benchmark/benchmark.h>

#include <complex>

#include "ommix/core/equivalents.h"

namespace {

void BM_Equivalents(benchmark::State& bench) {
  std::complex<double> z(15.9, -1591.5);
  double frequency = 1000;
  for (auto _ : bench) {
    benchmark::DoNotOptimize(z);
    benchmark::DoNotOptimize(frequency);
    const ommix::Equivalents e = ommix::EquivalentsOf(z, frequency, 0.2);
    benchmark::DoNotOptimize(e.parallel.capacitance.value);
  }
}
BENCHMARK(BM_Equivalents);

}  // namespace
