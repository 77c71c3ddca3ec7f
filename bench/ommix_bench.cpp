// Speed of the R,C,L meter's block analysis, its precise measurement and series matching. One
// capture block is 85.33 ms of sound; the analysis should take well under a thousandth of
// that, the precise measurement under a five-thousandth (17 us). The simulated jig with a
// typical card runs in real time beside them and should take no more than a hundredth.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <vector>

#include "common/audio/sim_devices.h"
#include "ommix/core/analyze.h"
#include "ommix/core/calibration_run.h"
#include "ommix/core/generator.h"
#include "ommix/core/precise.h"
#include "ommix/core/program.h"
#include "ommix/core/series.h"
#include "tests/support/fake_output.h"

namespace {

std::vector<meters::StereoFrame> ToneBlock() {
  std::vector<meters::StereoFrame> block(4096);
  for (std::size_t i = 0; i < block.size(); ++i) {
    const double s = std::sin(2 * std::numbers::pi * 200 * static_cast<double>(i) / 48000);
    block[i] = {static_cast<std::int16_t>(16000 * s), static_cast<std::int16_t>(2800 * s)};
  }
  return block;
}

void FillSeries(ommix::MeterState& state) {
  const int e24[] = {10, 11, 12, 13, 15, 16, 18, 20, 22, 24, 27, 30,
                     33, 36, 39, 43, 47, 51, 56, 62, 68, 75, 82, 91};
  for (int i = 0; i < 24; ++i) state.SeriesValues[i] = static_cast<std::uint8_t>(e24[i]);
  state.SeriesCount = 24;
  state.FullSeries = ommix::kTrue;
}

// Runs a benchmark once for every measuring mode.
void EveryMode(benchmark::internal::Benchmark* b) {
  b->ArgName("mode");
  for (const auto mode : {ommix::MeasureMode::RxLow, ommix::MeasureMode::RxHigh,
                          ommix::MeasureMode::CxLow, ommix::MeasureMode::CxHigh,
                          ommix::MeasureMode::LxResistive, ommix::MeasureMode::LxReactive}) {
    b->Arg(static_cast<int>(mode));
  }
}

void BM_AnalyzeBlock(benchmark::State& bench) {
  const auto mode = static_cast<ommix::MeasureMode>(bench.range(0));
  const auto block = ToneBlock();
  ommix::MeterState state;
  ommix::MeterDisplay display;
  FillSeries(state);
  state.RefResistance = 1;
  state.InputResistance = 47;
  state.U2Gain = 1;
  for (auto _ : bench) {
    state.Mode = mode;
    state.TestFrequency = 200;
    state.RetuneFlag = ommix::kTrue;
    ommix::AnalyzeBlock(state, display, block);
    benchmark::DoNotOptimize(display.Label9.text.data());
  }
  bench.counters["x_realtime"] = benchmark::Counter(
      0.08533 * static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AnalyzeBlock)->Apply(EveryMode);

// Measures `block` again and again in `mode` through 1 kohm (none in RxHigh) and 47 kohm.
void MeasureBlocks(benchmark::State& bench, ommix::PreciseMeter& meter, ommix::MeasureMode mode,
                   const std::vector<meters::StereoFrame>& block) {
  ommix::MeterState state;
  ommix::MeterDisplay display;
  FillSeries(state);
  state.Mode = mode;
  state.RefResistance = mode == ommix::MeasureMode::RxHigh ? 0 : 1;
  state.InputResistance = 47;
  for (auto _ : bench) {
    meter.Measure(state, display, block, 200, true);
    benchmark::DoNotOptimize(meter.reading().value);
  }
  bench.counters["x_realtime"] = benchmark::Counter(
      0.08533 * static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
}

// The precise measurement of one block after its analysis: both sine fits, the impedance and
// the labels of a precise reading. The sine tables of the frequency are built once.
void BM_PreciseMeasure(benchmark::State& bench) {
  ommix::PreciseMeter meter;
  MeasureBlocks(bench, meter, static_cast<ommix::MeasureMode>(bench.range(0)), ToneBlock());
}
BENCHMARK(BM_PreciseMeasure)->Apply(EveryMode);

// The same in RxHigh with mains pickup on the right input (1.6 mV at 49.97 Hz with 30 % of
// the 3rd and 10 % of the 5th harmonic, through the jig): the search for the hum's frequency
// and the joint fit of the tone and the hum's harmonics.
void BM_PreciseMeasureWithHum(benchmark::State& bench) {
  meters::OfflineJig jig("r=4.7M,ref=0,noise=1,hum2=1.6m,humf=49.97,hum3=0.3,hum5=0.1", 48000);
  std::vector<meters::StereoFrame> tone(4096);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    const double s = std::sin(2 * std::numbers::pi * 200 * static_cast<double>(i) / 48000);
    tone[i] = {static_cast<std::int16_t>(16384 * s), 0};
  }
  std::vector<meters::StereoFrame> block;
  for (int b = 0; b < 3; ++b) block = jig.Play(tone);
  ommix::PreciseMeter meter;
  MeasureBlocks(bench, meter, ommix::MeasureMode::RxHigh, block);
  if (!(meter.reading().right.hum_amplitude > 0)) bench.SkipWithError("no hum found");
}
BENCHMARK(BM_PreciseMeasureWithHum);

// A calibration with every standard of every reference on the whole grid.
ommix::FrequencyCalibration FullCalibration() {
  ommix::FrequencyCalibration c;
  const std::vector<std::int32_t> grid = ommix::CalibrationGrid({30, 200, 1000, 4000});
  for (int slot = 0; slot < ommix::kSlotCount; ++slot) {
    for (int standard = 0; standard < ommix::kStandardCount; ++standard) {
      ommix::StandardCurve& curve =
          c.Curve(static_cast<ommix::ReferenceSlot>(slot), static_cast<ommix::Standard>(standard));
      for (const std::int32_t f : grid) {
        const double x = std::log(f);
        curve.points.push_back({static_cast<double>(f), {0.5 + 0.01 * x, -0.001 * x}, 1e-12});
      }
      curve.load_ohms = 1000;
    }
  }
  return c;
}

// The same with the open, short and load applied: each block pays only for the correction;
// the terms are interpolated once per frequency (BM_TermsAt).
void BM_PreciseMeasureCalibrated(benchmark::State& bench) {
  ommix::PreciseMeter meter;
  meter.set_frequency_calibration(FullCalibration());
  MeasureBlocks(bench, meter, ommix::MeasureMode::RxLow, ToneBlock());
}
BENCHMARK(BM_PreciseMeasureCalibrated);

// What each analysed block gives beyond the readings (BlockResults::Update) with every standard
// of every reference calibrated: the trend's run compares the calibration's version, and the
// card's input and the shunt are worked out again only when the calibration, the reference or
// the frequency changes. BM_CardInputAndShunt is that work, which every block once did.
void BM_BlockResultsUpdate(benchmark::State& bench) {
  char folder[] = "/tmp/ommix_bench_XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    bench.SkipWithError("no scratch folder");
    return;
  }
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  const auto write = [](const char* name, const char* text) { std::ofstream(name) << text; };
  write("ommix.dat",
        " 4.70000000000000E+0001\r\n16384\r\n 2.50000000000000E-0003\r\n"
        " 1.00000000000000E+0000\r\n1\r\n200\r\n1000\r\n");
  write("rang", "10+\r\n22+\r\n47+\r\n51\r\n68+\r\n");
  write("ommix_r.dat", "0.0000\r\n1.0000\r\n0.0100\r\n");
  {
    meters::EventLoop loop;
    ommix::OmmixProgram program(
        meters::AudioDevices{std::make_unique<meters::ScriptedInputDevice>(),
                             std::make_unique<meters::testing::RecordingOutput>()},
        loop, [](const std::string&) {});
    program.FormCreate();
    program.FormShow();
    program.precise.set_frequency_calibration(FullCalibration());
    const auto block = ToneBlock();
    program.precise.Measure(program.meter.state, program.meter.display, block, 200, true);
    for (auto _ : bench) {
      program.results.Update(program.block_inputs());
      benchmark::DoNotOptimize(program.results.shunt());
    }
    program.FormHide();
    program.FormDestroy();
  }
  std::filesystem::current_path(old);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_BlockResultsUpdate);

void BM_CardInputAndShunt(benchmark::State& bench) {
  const ommix::FrequencyCalibration c = FullCalibration();
  for (auto _ : bench) {
    ommix::CardInput input;
    std::complex<double> shunt;
    benchmark::DoNotOptimize(ommix::FitCardInput(c, {}, input));
    benchmark::DoNotOptimize(
        ommix::MeasuredShunt(c, {}, ommix::ReferenceSlot::kOneKilohm, 200, shunt));
    std::array<ommix::StandardCurve, ommix::kStandardCount> key;  // the run key's copies
    for (int i = 0; i < ommix::kStandardCount; ++i)
      key[static_cast<std::size_t>(i)] =
          c.Curve(ommix::ReferenceSlot::kOneKilohm, static_cast<ommix::Standard>(i));
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_CardInputAndShunt);

// The terms at a frequency between grid points: three cubic interpolations with their error
// estimates, once for each new test frequency.
void BM_TermsAt(benchmark::State& bench) {
  const ommix::FrequencyCalibration c = FullCalibration();
  double f = 1234;
  for (auto _ : bench) {
    const ommix::ErrorTerms t =
        ommix::TermsAt(c, {}, ommix::ReferenceSlot::kOneKilohm, f, 979, "card", 48000);
    benchmark::DoNotOptimize(t.load);
    f = f < 19000 ? f * 1.01 : 25;
  }
}
BENCHMARK(BM_TermsAt);

// A live calibration's work on one 4096-frame block: 65 tones correlated on both inputs.
void BM_MultitoneRunBlock(benchmark::State& bench) {
  const std::vector<std::int32_t> grid = ommix::CalibrationGrid({30, 200, 1000, 4000});
  const std::vector<std::int16_t> period = ommix::MultitonePeriod(grid, 48000, 16384);
  std::vector<meters::StereoFrame> block(4096);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = {period[i], period[i]};
  ommix::MultitoneRun run(grid, 48000, 1 << 30, 0);
  for (auto _ : bench) run.Add(block);
  bench.counters["x_realtime"] = benchmark::Counter(
      0.08533 * static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MultitoneRunBlock);

// A calibration from a recording, per block: the frequency found and the block kept.
void BM_RecordingRunBlock(benchmark::State& bench) {
  const auto block = ToneBlock();
  ommix::RecordingRun run(48000);
  for (auto _ : bench) run.Add(block);
  bench.counters["x_realtime"] = benchmark::Counter(
      0.08533 * static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecordingRunBlock);

void BM_FindStandardValue(benchmark::State& bench) {
  ommix::MeterState state;
  ommix::MeterDisplay display;
  FillSeries(state);
  state.Mode = ommix::MeasureMode::RxLow;
  state.DisplayScale = 1;
  state.DisplayDecimals = 2;
  double r = 1.0;
  for (auto _ : bench) {
    state.LastResistance = r;
    r = r < 900 ? r * 1.37 : 1.0;
    ommix::FindStandardValue(state, display);
    benchmark::DoNotOptimize(display.Label10.text.data());
  }
}
BENCHMARK(BM_FindStandardValue);

}  // namespace

namespace {

// One generator buffer: the left sine, the silent right channel and the interleave. A buffer
// plays for 170.67 ms.
void BM_FillGeneratorBuffer(benchmark::State& bench) {
  std::vector<std::int16_t> scratch(16384 + 8193 + 1);
  std::vector<meters::StereoFrame> buffer(8192);
  double left_phase = 0;
  double right_phase = 0;
  for (auto _ : bench) {
    ommix::SynthesizeChannel(scratch.data(), {1, 1000, 16384}, left_phase, 16384, 48000);
    ommix::SynthesizeChannel(scratch.data() + 8192, {0, 1000, 0}, right_phase, 16384, 48000);
    ommix::InterleaveChannels(buffer.data(), scratch.data(), scratch.data() + 8192, 16384);
    benchmark::DoNotOptimize(buffer.data());
  }
  bench.counters["x_realtime"] = benchmark::Counter(
      0.17067 * static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FillGeneratorBuffer);

}  // namespace

namespace {

// One block of 4096 frames through the simulated jig with a typical card, which filters both
// inputs and follows its coupling capacitors' slow poles; 4.7 Mohm without a reference
// resistor gives the right input a pole of seconds. The filters are designed once, outside
// the loop.
void BM_JigTypicalCard(benchmark::State& bench) {
  meters::OfflineJig jig("card=typical,r=4.7M,ref=0", 48000);
  std::vector<meters::StereoFrame> block(4096);
  for (std::size_t i = 0; i < block.size(); ++i) {
    const double s = std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(i) / 48000);
    block[i] = {static_cast<std::int16_t>(16384 * s), 0};
  }
  for (auto _ : bench) {
    const auto recorded = jig.Play(block);
    benchmark::DoNotOptimize(recorded.data());
  }
  bench.counters["x_realtime"] = benchmark::Counter(
      0.08533 * static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_JigTypicalCard);

}  // namespace
