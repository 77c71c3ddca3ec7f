// The memory that a meter holds for what it keeps per block: each meter's program fed hours of
// blocks on a driven run clock, with the heap bytes still held at the end as the counter
// "held_bytes" (every allocation of the binary is counted, so it has one of its own). The
// trends keep an hour, the Allan runs fixed sums: a trend's readings grow to twice the hour
// before it lets the older half go, so from then on (before two hours) the held bytes stay
// the same, and the runs of 2 h and 4 h hold alike.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <numbers>
#include <vector>

#include "common/audio/scripted_input.h"
#include "common/event_loop.h"
#include "hertzo/core/program.h"
#include "ommix/core/program.h"
#include "tests/support/files.h"

namespace {

std::atomic<long long> live_bytes{0};

void* Take(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  live_bytes += static_cast<long long>(malloc_usable_size(p));
  return p;
}

void Give(void* p) {
  if (p == nullptr) return;
  live_bytes -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
  return Take(size);
}
void* operator new[](std::size_t size) {
  return Take(size);
}
void operator delete(void* p) noexcept {
  Give(p);
}
void operator delete[](void* p) noexcept {
  Give(p);
}
void operator delete(void* p, std::size_t) noexcept {
  Give(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  Give(p);
}

namespace {

// A playback device that is not there: the R,C,L meter then plays nothing, and no thread runs
// beside the blocks.
class NoOutput : public meters::OutputDevice {
 public:
  bool Exists() override { return false; }
  bool Open(std::int32_t) override { return false; }
  void Write(const meters::StereoFrame*, std::uint32_t) override {}
  WaitResult Wait(std::chrono::milliseconds) override { return WaitResult::kFailed; }
  void Reset() override {}
  void Close() override {}
  std::optional<meters::AppError> Error() const override { return std::nullopt; }
};

using Clock = std::chrono::steady_clock;

Clock::time_point At(double seconds) {
  return Clock::time_point(
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
}

// `frames` of a tone of `left` Hz on the left and `right` Hz on the right, with a little noise
// so that the readings scatter as a card's do.
std::vector<meters::StereoFrame> Tones(std::size_t frames, double rate, double left, double right,
                                       double right_gain) {
  std::vector<meters::StereoFrame> block(frames);
  unsigned noise = 12345;
  const auto jitter = [&noise] {
    noise = noise * 1103515245u + 12345u;
    return static_cast<double>((noise >> 16) % 5) - 2;
  };
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    block[i] = {static_cast<std::int16_t>(
                    std::lrint(16000 * std::sin(2 * std::numbers::pi * left * t) + jitter())),
                static_cast<std::int16_t>(std::lrint(
                    16000 * right_gain * std::sin(2 * std::numbers::pi * right * t) + jitter()))};
  }
  return block;
}

// A meter's program on a scripted card in a scratch folder, fed by Run: `block` every
// `seconds_per_block` of run time on the program's driven clock for the benchmark's argument in
// seconds; it reports the heap bytes held since the program was ready and the points its trends
// keep.
class Rig {
 public:
  explicit Rig(const char* name) : dir_(name) {}

  // The devices for the program: the scripted card and no playback.
  meters::AudioDevices Devices() {
    auto scripted = std::make_unique<meters::ScriptedInputDevice>();
    input_ = scripted.get();
    return {std::move(scripted), std::make_unique<NoOutput>()};
  }
  meters::EventLoop& loop() { return loop_; }
  meters::RunClock DrivenClock() {
    return meters::RunClock([this] { return now_; });
  }

  void Run(benchmark::State& bench, const std::vector<meters::StereoFrame>& block,
           double seconds_per_block, const std::function<std::size_t()>& trend_points) {
    const long long before = live_bytes.load();
    const double run = static_cast<double>(bench.range(0));
    long blocks = 0;
    for (auto _ : bench) {
      for (double t = 0; t < run; t += seconds_per_block) {
        now_ = At(t);
        input_->Record(block);
        input_->requests().clear();  // the scripted device's own log of the buffers queued
        loop_.RunPending();
        ++blocks;
      }
    }
    bench.counters["blocks"] = static_cast<double>(blocks);
    bench.counters["held_bytes"] = static_cast<double>(live_bytes.load() - before);
    bench.counters["trend_points"] = static_cast<double>(trend_points());
  }

 private:
  meters::testing::WorkDir dir_;
  meters::EventLoop loop_;
  meters::ScriptedInputDevice* input_ = nullptr;
  Clock::time_point now_ = At(0);
};

// Ten minutes, the trends' hour, two and four hours of blocks, once each.
void Hours(benchmark::internal::Benchmark* b) {
  b->ArgName("seconds")->Arg(600)->Arg(3600)->Arg(7200)->Arg(14400)->Iterations(1);
  b->Unit(benchmark::kSecond);
}

}  // namespace

namespace ommix {
namespace {

void BM_OmmixHeldAfterRun(benchmark::State& bench) {
  Rig rig("ommix_memory_bench");
  meters::testing::WriteFile("ommix.dat",
                             " 4.70000000000000E+0001\r\n16384\r\n 0.00000000000000E+0000\r\n"
                             " 1.00000000000000E+0000\r\n1\r\n200\r\n1000\r\n");
  meters::testing::WriteFile("rang", "10+\r\n22+\r\n47+\r\n");
  meters::testing::WriteFile("ommix_r.dat", "0.0000\r\n1.0000\r\n0.0100\r\n");
  OmmixProgram program(rig.Devices(), rig.loop(), [](const std::string&) {});
  program.results.clock = rig.DrivenClock();
  program.FormCreate();
  program.FormShow();
  // 4.7 kOhm through the 1 kOhm reference and the card's 47 kOhm input, at 200 Hz.
  rig.Run(bench, Tones(4096, 48000, 200, 200, 979.17 / 5679.17), 4096 / 48000.0,
          [&program] { return program.results.trend().size(); });
}
BENCHMARK(BM_OmmixHeldAfterRun)->Apply(Hours);

}  // namespace
}  // namespace ommix

namespace hertzo {
namespace {

void BM_HertzoHeldAfterRun(benchmark::State& bench) {
  Rig rig("hertzo_memory_bench");
  meters::testing::WriteFile("hz.dat",
                             "48000\r\n10\r\n 1.00000000000000E+0003\r\n"
                             " 1.00000000000000E+0000\r\n8\r\n");
  HertzoProgram program(rig.Devices(), rig.loop());
  program.results.clock = rig.DrivenClock();
  program.FormCreate();
  // Whole periods of both tones, so that the blocks join up.
  rig.Run(bench, Tones(12000, 48000, 1500, 440, 1), 12000 / 48000.0,
          [&program] { return program.results.trend(0).size() + program.results.trend(1).size(); });
}
BENCHMARK(BM_HertzoHeldAfterRun)->Apply(Hours);

}  // namespace
}  // namespace hertzo
