// The loudspeaker's model of the whole curve fitted to a 61-point sweep of the jig's loudspeaker
// from 15 Hz to 2 kHz (the plain model and the lossy one it is weighed against), and its Vas
// from two fits.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/jig_points.h"
#include "ommix/core/speaker_model.h"
#include "ommix/core/speaker_vas.h"

namespace {

std::vector<ommix::SweepPoint> Points(const std::string& keys) {
  return bench::JigPoints(keys, ommix::SweepFrequencies({15, 2000, 61, false}));
}

void BM_SpeakerModelFit(benchmark::State& bench) {
  const std::vector<ommix::SweepPoint> points = Points("net=r6.2+l0.4m+(r40|l20m|c400u)");
  for (auto _ : bench) {
    const ommix::SpeakerModel model = ommix::FitSpeakerModel(points);
    benchmark::DoNotOptimize(model.fs.value);
  }
}
BENCHMARK(BM_SpeakerModelFit)->Unit(benchmark::kMillisecond);

void BM_SpeakerVas(benchmark::State& bench) {
  const ommix::SpeakerModel free =
      ommix::FitSpeakerModel(Points("net=r6.2+l0.4m+(r40|l20m|c400u)"));
  const ommix::SpeakerModel loaded =
      ommix::FitSpeakerModel(Points("net=r6.2+l0.4m+(r40|l20m|c604.0816327u)"));
  ommix::VasSetup setup;
  setup.mass = 0.010;
  setup.area = 0.013273;
  for (auto _ : bench) {
    const ommix::SpeakerVas vas = ommix::FindVas(free, loaded, setup);
    benchmark::DoNotOptimize(vas.vas.value);
  }
}
BENCHMARK(BM_SpeakerVas)->Unit(benchmark::kMillisecond);

}  // namespace
