// The oscilloscope view: a trigger that holds a periodic signal still from block to block, the
// period from the crossings, the number of periods shown, the free-running view when nothing
// triggers, and the vertical scale with the clip flags.
#include "common/scope_trigger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace meters {
namespace {

enum class Wave { kNone, kSine, kSquare };

struct Signal {
  Wave wave = Wave::kNone;
  double frequency = 0;  // Hz
  double amplitude = 0;  // sample units; past 32767 the samples clip
  double phase = 0;      // radians at frame 0
  double offset = 0;     // sample units
  double noise = 0;      // RMS of seeded Gaussian noise, sample units
};

// Two consecutive blocks of `frames` frames each, in one piece.
std::vector<StereoFrame> Record(const Signal& left, const Signal& right, std::size_t frames,
                                double rate) {
  std::mt19937 random(11);
  std::normal_distribution<double> gauss(0, 1);
  const auto sample = [&](const Signal& s, std::size_t n) {
    const double angle =
        2 * std::numbers::pi * s.frequency * static_cast<double>(n) / rate + s.phase;
    double value = s.offset + s.noise * gauss(random);
    if (s.wave == Wave::kSine) value += s.amplitude * std::sin(angle);
    if (s.wave == Wave::kSquare) value += std::sin(angle) >= 0 ? s.amplitude : -s.amplitude;
    return static_cast<std::int16_t>(std::clamp(std::round(value), -32768.0, 32767.0));
  };
  std::vector<StereoFrame> out(2 * frames);
  for (std::size_t n = 0; n < out.size(); ++n) out[n] = {sample(left, n), sample(right, n)};
  return out;
}

struct Case {
  const char* name;
  Signal left;
  Signal right;
  std::size_t frames;
  ScopeSettings settings;
  bool triggered;
  int periods;             // in the first block's view
  double phase_tolerance;  // frames, between the two blocks' triggers
  double full_scale;       // of the triggered channel
  bool left_clipped;
  bool right_clipped;
};

constexpr double kRate = 48000;
constexpr Signal kQuiet = {Wave::kSine, 1700, 300};  // on the other channel: never triggered on

const ScopeSettings kLeft = {ScopeChannel::kLeft, 0, 1000};
const ScopeSettings kRight = {ScopeChannel::kRight, 0, 1000};

const Case kCases[] = {
    // 48 frames a period: five fit and are shown.
    {"sine", {Wave::kSine, 1000, 10000}, kQuiet, 4096, kLeft, true, 5, 0.02, 10000, false, false},
    // 1000 frames a period in 4096 frames: three fit after any trigger in the first period.
    // Four would fit after the first block's trigger at frame 50, but not after the second's.
    {"slow sine",
     {Wave::kSine, 48, 10000, -std::numbers::pi / 10},
     kQuiet,
     4096,
     kLeft,
     true,
     3,
     0.02,
     10000,
     false,
     false},
    // Edges on the sample grid, 786.9 frames a period.
    {"square", {Wave::kSquare, 61, 8000}, kQuiet, 4096, kLeft, true, 4, 1, 10000, false, false},
    {"noisy sine",
     {Wave::kSine, 440, 6000, 0.3, 0, 200},
     kQuiet,
     12000,
     {ScopeChannel::kLeft, 0, 2000},
     true,
     5,
     1,
     10000,
     false,
     false},
    // A level away from the middle, on a signal with an offset.
    {"sine with offset, level 3000",
     {Wave::kSine, 1000, 4000, 2, 2500},
     kQuiet,
     4096,
     {ScopeChannel::kLeft, 3000, 400},
     true,
     5,
     0.05,
     10000,
     false,
     false},
    // The right channel's 64 frames a period, not the left's 48.
    {"right channel",
     {Wave::kSine, 1000, 9000},
     {Wave::kSine, 750, 3000, 1},
     4096,
     kRight,
     true,
     5,
     0.02,
     5000,
     false,
     false},
    // 1297.3 frames a period, clipped at both ends of the 16-bit range.
    {"clipped sine",
     {Wave::kSine, 37, 40000, 4},
     kQuiet,
     4096,
     kLeft,
     true,
     2,
     0.02,
     32768,
     true,
     false},
    // 2400 frames a period: one period fits after the trigger, the view runs to the block's end.
    {"fewer than two periods",
     {Wave::kSine, 20, 10000, -std::numbers::pi / 2},
     kQuiet,
     4096,
     kLeft,
     true,
     1,
     0.02,
     10000,
     false,
     false},
    {"below the hysteresis",
     {Wave::kSine, 1000, 450},
     kQuiet,
     4096,
     kLeft,
     false,
     0,
     0,
     500,
     false,
     false},
    {"positive DC",
     {Wave::kNone, 0, 0, 0, 5000},
     kQuiet,
     4096,
     kLeft,
     false,
     0,
     0,
     5000,
     false,
     false},
    {"negative DC",
     {Wave::kNone, 0, 0, 0, -5000},
     kQuiet,
     4096,
     kLeft,
     false,
     0,
     0,
     5000,
     false,
     false},
    {"silence without hysteresis",
     {},
     {},
     4096,
     {ScopeChannel::kLeft, 0, 0},
     false,
     0,
     0,
     kScopeFloor,
     false,
     false},
    {"noise only",
     {Wave::kNone, 0, 0, 0, 0, 60},
     kQuiet,
     4096,
     kLeft,
     false,
     0,
     0,
     500,
     false,
     false},
};

TEST(ScopeTriggerTest, TriggersStablyAndShowsWholePeriods) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<StereoFrame> record = Record(c.left, c.right, c.frames, kRate);
    const SampleBlock first = SampleBlock(record).first(c.frames);
    const SampleBlock second = SampleBlock(record).last(c.frames);
    const ScopeView a = FindScopeView(first, kRate, c.settings);
    const ScopeView b = FindScopeView(second, kRate, c.settings);
    const std::size_t channel = c.settings.channel == ScopeChannel::kLeft ? 0 : 1;
    const Signal& signal = channel == 0 ? c.left : c.right;

    ASSERT_EQ(a.triggered, c.triggered);
    EXPECT_EQ(b.triggered, c.triggered);
    EXPECT_EQ(a.periods, c.periods);
    EXPECT_EQ(a.channels[0].clipped, c.left_clipped);
    EXPECT_EQ(a.channels[1].clipped, c.right_clipped);
    EXPECT_EQ(a.channels[channel].full_scale, c.full_scale);
    const double end = static_cast<double>(c.frames - 1);
    if (!c.triggered) {
      EXPECT_EQ(a.period, 0);
      EXPECT_EQ(a.first_frame, 0);
      EXPECT_EQ(a.last_frame, 960);  // 20 ms
      continue;
    }
    const double period = kRate / signal.frequency;
    EXPECT_NEAR(a.period, period, 1e-3 * period);
    EXPECT_LE(a.trigger_frame, period + 1);  // the first crossing
    EXPECT_EQ(a.first_frame, a.trigger_frame);
    if (c.periods >= kScopeFewestPeriods) {
      EXPECT_NEAR(a.last_frame - a.first_frame, c.periods * a.period, 1e-9);
      EXPECT_LE(a.last_frame, end);
      // The second block shows as many periods, whatever its phase at its start.
      EXPECT_EQ(b.periods, c.periods);
    } else {
      EXPECT_EQ(a.last_frame, end);
    }
    // Both triggers at the same phase of the signal.
    const double cycles =
        (static_cast<double>(c.frames) + b.trigger_frame - a.trigger_frame) / period;
    EXPECT_NEAR((cycles - std::round(cycles)) * period, 0, c.phase_tolerance);
  }
}

TEST(ScopeTriggerTest, ScaleIsOfTheViewAndClippingOfTheBlock) {
  std::vector<StereoFrame> block(4096);
  for (std::size_t n = 0; n < block.size(); ++n) {
    const double s = std::sin(2 * std::numbers::pi * static_cast<double>(n) / 48);
    block[n] = {static_cast<std::int16_t>(std::lround(1900 * s)), 7};
  }
  block[4000].left = 32767;  // far past the five periods shown
  const ScopeView view = FindScopeView(block, kRate, {ScopeChannel::kLeft, 0, 100});
  ASSERT_TRUE(view.triggered);
  ASSERT_EQ(view.periods, 5);
  EXPECT_EQ(view.channels[0].max, 1900);
  EXPECT_EQ(view.channels[0].min, -1900);
  EXPECT_EQ(view.channels[0].full_scale, 2000);
  EXPECT_TRUE(view.channels[0].clipped);
  EXPECT_EQ(view.channels[1].min, 7);
  EXPECT_EQ(view.channels[1].max, 7);
  EXPECT_EQ(view.channels[1].full_scale, kScopeFloor);
  EXPECT_FALSE(view.channels[1].clipped);

  // A trigger with a single crossing gives no period: a free-running span from the trigger.
  std::vector<StereoFrame> step(4096, StereoFrame{-3000, 0});
  std::fill(step.begin() + 100, step.end(), StereoFrame{3000, 0});
  const ScopeView once = FindScopeView(step, kRate, {ScopeChannel::kLeft, 0, 1000});
  EXPECT_TRUE(once.triggered);
  EXPECT_EQ(once.trigger_frame, 99.5);
  EXPECT_EQ(once.period, 0);
  EXPECT_EQ(once.last_frame, 99.5 + 960);
  EXPECT_FALSE(FindScopeView(SampleBlock(), kRate, kLeft).triggered);
}

TEST(ScopeTriggerTest, SampleUnitsAsMillivoltsAndDbfs) {
  EXPECT_DOUBLE_EQ(SampleUnitsToMillivolts(16384, 1000), 500);
  EXPECT_DOUBLE_EQ(SampleUnitsToMillivolts(-32768, 250), -250);
  EXPECT_DOUBLE_EQ(SampleUnitsToDbfs(32768), 0);
  EXPECT_DOUBLE_EQ(SampleUnitsToDbfs(-3276.8), -20);
  EXPECT_NEAR(SampleUnitsToDbfs(16384), -6.0206, 1e-4);
  EXPECT_EQ(SampleUnitsToDbfs(0), -std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace meters
