// The generator and the capture running together in real time on the simulated jig: the
// block analysis finds the ratio that the circuit gives.
#include <gtest/gtest.h>

#include "common/audio/audio_device.h"
#include "common/capture_device.h"
#include "ommix/core/analyze.h"
#include "ommix/core/generator.h"

namespace ommix {
namespace {

TEST(JigRoundTrip, GeneratorAndCaptureMeasureAResistor) {
  meters::AudioDevices devices = meters::MakeAudioDevices("sim:r=4.7k,ref=1k,rin=47k");
  MeterState state;
  state.TestFrequency = 200;
  state.RightFrequency = 200;
  state.LeftAmplitude = 16000;
  state.RefResistance = 1;
  state.InputResistance = 47;
  state.U2Gain = 1;
  MeterDisplay display;
  meters::EventLoop loop;
  int blocks = 0;
  meters::CaptureDevice capture(*devices.input, loop, [&](const meters::CaptureBlock& b) {
    if (!b.recorded) return;
    AnalyzeBlock(state, display, b.block);
    ++blocks;
  });
  GeneratorSlot generator;
  StartGenerator(generator, state, *devices.output, [](const meters::AppError&) { FAIL(); });
  capture.OpenCapture(48000, 4096);
  loop.RunUntil([&] { return blocks >= 12; },
                std::chrono::steady_clock::now() + std::chrono::seconds(10));
  capture.StopCapture();
  StopGenerator(generator);
  ASSERT_GE(blocks, 12);
  const double rp = 47 / 48.0;
  EXPECT_NEAR(state.U1 / state.U2, (4.7 + rp) / rp, 0.02);
  EXPECT_NEAR(state.LastResistance, 4.7, 0.02);
  EXPECT_EQ(display.Label12.text, " кОм");
}

}  // namespace
}  // namespace ommix
