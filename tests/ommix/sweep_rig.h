// A sweep driven through the simulated jig without real time, as the program drives it live:
// the generator's buffers of 8192 frames, each taking the sweep's tone (or its wave) when it is
// filled, one buffer ahead of the one playing; the jig's inputs in blocks of 4096 frames, each
// handed to the sweep as soon as it has been recorded; and a standard measured on the jig as
// the live calibration measures it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/audio/sim_devices.h"
#include "common/sample_block.h"
#include "ommix/core/calibration_run.h"
#include "ommix/core/generator.h"
#include "ommix/core/sweep.h"
#include "tests/ommix/jig_helpers.h"

namespace ommix::testing {

// A stretch of silence in what the card plays, as a generator buffer that came late leaves:
// `frames` from frame `at` of the playing.
// `frames` of silence from frame `at` on, and again every `every` frames when that is not 0.
struct Dropout {
  std::int64_t at = 0;
  std::int64_t frames = 0;
  std::int64_t every = 0;
};

// Runs `sweep` to its end on the jig of `keys`, which played `before` Hz until the sweep began;
// returns the frames it recorded (at most `limit` blocks). `after_block`, when given, is
// called after each block the sweep took.
inline std::int64_t RunSweep(Sweep& sweep, const std::string& keys, int before = 200,
                             int amplitude = static_cast<int>(kAmplitude), int limit = 2000,
                             Dropout dropout = {}, const std::function<void()>& after_block = {}) {
  constexpr std::int32_t kBuffer = 8192;
  meters::OfflineJig jig(keys, kRate);
  std::vector<meters::StereoFrame> queued;  // filled and not yet played
  std::vector<std::int16_t> left(kBuffer + 1), right(kBuffer + 1);
  double phase = 0, right_phase = 0;
  const std::vector<std::int16_t> wave = sweep.Wave(amplitude);
  std::size_t wave_at = 0;
  std::int32_t filled = 0;  // buffers filled
  const auto fill = [&](std::int32_t frequency, bool sweeping) {
    std::vector<meters::StereoFrame> buffer(kBuffer);
    if (sweeping && !wave.empty()) {
      for (auto& frame : buffer) {
        frame = {wave[wave_at], 0};
        if (++wave_at == wave.size()) wave_at = 0;
      }
    } else {
      SynthesizeChannel(left.data(), {1, frequency, amplitude}, phase, 2 * kBuffer, kRate);
      SynthesizeChannel(right.data(), {0, 0, 0}, right_phase, 2 * kBuffer, kRate);
      InterleaveChannels(buffer.data(), left.data(), right.data(), 2 * kBuffer);
    }
    queued.insert(queued.end(), buffer.begin(), buffer.end());
  };
  // Two buffers of the tone before; the sweep's first is filled when the first ends.
  fill(before, false);
  fill(before, false);
  filled = 2;
  std::int64_t played = 0;
  for (int k = 0; k < limit && !sweep.done(); ++k) {
    // Buffer j is filled when buffer j - 2 has played out.
    // Counted before the buffer reads the tone, as the generator counts its buffers.
    while (static_cast<std::int64_t>(filled - 1) * kBuffer <= played) {
      ++filled;
      fill(sweep.tone(), true);
    }
    std::vector<meters::StereoFrame> out(queued.begin(), queued.begin() + kBlock);
    queued.erase(queued.begin(), queued.begin() + kBlock);
    for (std::int64_t i = 0; i < kBlock; ++i) {
      const std::int64_t since = played + i - dropout.at;
      if (since >= 0 && (dropout.every > 0 ? since % dropout.every : since) < dropout.frames) {
        out[static_cast<std::size_t>(i)] = {0, 0};
      }
    }
    played += kBlock;
    const std::vector<meters::StereoFrame> in = jig.Play(out);
    for (std::size_t at = 0; at + kBlock <= in.size(); at += kBlock) {
      sweep.Filled(filled);
      sweep.Add(meters::SampleBlock(in.data() + at, kBlock));
      sweep.Filled(filled);
      if (after_block) after_block();
    }
  }
  return sweep.frames();
}

// The context of a sweep on the ideal jig through `ref` ohm (0: none), uncalibrated.
inline SweepContext JigContext(MeasureMode mode, double ref) {
  SweepContext context;
  context.mode = mode;
  context.shunt = ref > 0 ? ref * kRin / (ref + kRin) : kRin;
  context.input_resistance = kRin;
  context.rate = kRate;
  return context;
}

// Measures a standard on the jig of `keys` through the 1 kOhm reference as the live calibration
// does: the multitone, half a second let pass, then its windows.
inline FrequencyCalibration Calibrate(Standard standard, const std::string& keys,
                                      const FrequencyCalibration& base, double load_ohms = 0) {
  const std::vector<std::int32_t> grid = CalibrationGrid({});
  const std::vector<std::int16_t> period = MultitonePeriod(grid, kRate, kAmplitude);
  const std::int64_t skip = kRate / 2;
  auto run = std::make_unique<MultitoneRun>(grid, kRate, MultitoneRun::kWindows, skip);
  const int blocks = static_cast<int>((skip + MultitoneRun::kWindows * kRate) / kBlock) + 2;
  std::vector<meters::StereoFrame> played(static_cast<std::size_t>(blocks) * kBlock);
  for (std::size_t i = 0; i < played.size(); ++i) played[i] = {period[i % period.size()], 0};
  const auto recorded = meters::RunJig(keys, kRate, played);
  for (int b = 0; b < blocks && !run->done(); ++b) run->Add(BlockOf(recorded, b));
  const CalibrationStep step(standard, ReferenceSlot::kOneKilohm, std::move(run),
                             JigContext(MeasureMode::RxLow, 1000).shunt, "", kRate, load_ohms,
                             1e-4);
  return step.Result(base, {});
}

}  // namespace ommix::testing
