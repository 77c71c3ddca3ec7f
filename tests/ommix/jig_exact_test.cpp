// The simulated jig against the analytic circuit: a sine fitted to each input over a settled
// block matches the analytic response within one count at every test frequency, for every
// component range, the circuits with a large response at half the sample rate included; and
// so with a real card's output and inputs, whose coupling capacitors' poles last seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/error.h"
#include "ommix/core/precise.h"
#include "tests/ommix/jig_helpers.h"

namespace ommix {
namespace {

using testing::BlockOf;
using testing::Card;
using testing::Component;
using testing::Divider;
using testing::kAmplitude;
using testing::Keys;
using testing::kRate;
using testing::Tone;

TEST(JigExact, EveryInputMatchesTheAnalyticCircuitWithinOneCount) {
  struct Circuit {
    Component x;
    double ref;
  };
  const Circuit circuits[] = {
      {{100}, 1000},
      {{100e3}, 1000},
      {{4.7e6}, 0},
      {{0, 0, 100e-12}, 1000},
      {{0, 0, 4.7e-6}, 1000},
      {{0, 0, 1000e-6}, 10},
      {{1, 1e-3}, 1000},
      {{10, 10e-3}, 1000},
      {{200, 1}, 1000},
      {{2, 0, 100e-9, 5e-12}, 1000},  // a lossy capacitor with a stray across it
      {{4.7e6, 0, 0, 5e-12}, 0},
  };
  const double frequencies[] = {30, 200, 1000, 4000, 9000, 15000, 20000};
  for (const Circuit& circuit : circuits) {
    for (const double f : frequencies) {
      const auto recorded = meters::RunJig(Keys(circuit.x, circuit.ref), kRate, Tone(f, 4));
      ASSERT_EQ(recorded.size(), 4u * testing::kBlock);
      SineFitter fitter;
      SineFit left, right;
      fitter.Fit(BlockOf(recorded, 3), f, kRate, left, right);
      // Both inputs lag the output by the jig's delay; the left hears the tone directly.
      const std::complex<double> played =
          std::polar(kAmplitude, -2 * std::numbers::pi * f * meters::kJigDelayFrames / kRate -
                                     std::numbers::pi / 2) *
          std::polar(1.0, 2 * std::numbers::pi * f * 3 * testing::kBlock / kRate);
      const std::complex<double> expected = played * Divider(circuit.x, circuit.ref, f);
      const std::string where = Keys(circuit.x, circuit.ref) + " at " + std::to_string(f) + " Hz";
      EXPECT_LT(std::abs(left.phasor - played), 1.0) << where;
      EXPECT_LT(std::abs(right.phasor - expected), 1.0)
          << where << ": " << right.phasor << " against " << expected;
      // What the sine leaves is the rounding of the samples, nothing of the filter: no sample
      // strays from the analytic wave (a filter that wraps around strays by tens of counts
      // near the ends of its blocks).
      EXPECT_LT(right.residual, 0.6) << where;
      const auto block = BlockOf(recorded, 3);
      const std::complex<double> heard = left.phasor * Divider(circuit.x, circuit.ref, f);
      double worst = 0;
      for (int n = 0; n < testing::kBlock; ++n) {
        const double wave = (heard * std::polar(1.0, 2 * std::numbers::pi * f * n / kRate)).real();
        worst = std::max(worst, std::fabs(block[n].right - wave - right.offset));
      }
      EXPECT_LT(worst, 1.5) << where;
    }
  }
}

TEST(JigExact, TheCardsImperfectionsActOnTheRightInputAloneAndSwapCrossesTheInputs) {
  const Component x{1000};
  const double f = 5000;
  const auto plain = meters::RunJig(Keys(x, 1000), kRate, Tone(f, 3));
  const auto real = meters::RunJig(Keys(x, 1000, "gain2=1.1,delay2=20u"), kRate, Tone(f, 3));
  SineFitter fitter;
  SineFit l0, r0, l1, r1;
  fitter.Fit(BlockOf(plain, 2), f, kRate, l0, r0);
  fitter.Fit(BlockOf(real, 2), f, kRate, l1, r1);
  EXPECT_LT(std::abs(l1.phasor - l0.phasor), 0.5);
  const std::complex<double> expected =
      r0.phasor * 1.1 * std::polar(1.0, -2 * std::numbers::pi * f * 20e-6);
  EXPECT_LT(std::abs(r1.phasor - expected), 1.0) << r1.phasor << " against " << expected;
  // Crossed inputs: each records, sample for sample, what the other would.
  const auto crossed =
      meters::RunJig(Keys(x, 1000, "gain2=1.1,delay2=20u,swap=1"), kRate, Tone(f, 3));
  ASSERT_EQ(crossed.size(), real.size());
  for (std::size_t i = 0; i < real.size(); ++i) {
    ASSERT_EQ(crossed[i].left, real[i].right) << i;
    ASSERT_EQ(crossed[i].right, real[i].left) << i;
  }
}

// The typical card's preset but its cpar, as the helper's circuit takes it.
constexpr Card kTypical{75, 100e-6, 22e3, 22.7e3, 1e-6, 1.05e-6, 150e-12, 170e-12, 80e3, 76e3, -90};

// Each part of a card alone, and the typical card, on circuits from a short-circuit-like 100 ohm
// to 4.7 Mohm without a reference (whose coupling capacitors' poles last seconds), a large
// capacitor on a small reference and a coil: both inputs within one count of the analytic
// circuit from 23 Hz to 20 kHz. The analytic response the jig exposes is that circuit too.
TEST(JigExact, ACardsOutputAndInputsAreExactAtEveryFrequency) {
  struct CardCase {
    const char* keys;
    Card card;
    double cpar = 0;  // the preset's, unless the component has its own
  };
  const auto with = [](auto set) {
    Card c;
    set(c);
    return c;
  };
  const CardCase cards[] = {
      {"rout=75", with([](Card& c) { c.rout = 75; })},
      {"cout=100u", with([](Card& c) { c.cout = 100e-6; })},
      {"rin=22k", with([](Card& c) { c.rin1 = c.rin2 = 22e3; })},
      {"rin1=22k,rout=75", with([](Card& c) { c.rin1 = 22e3, c.rout = 75; })},
      {"rin2=22.7k", with([](Card& c) { c.rin2 = 22.7e3; })},
      {"cc1=1u", with([](Card& c) { c.cc1 = 1e-6; })},
      {"cc2=1.05u", with([](Card& c) { c.cc2 = 1.05e-6; })},
      {"cin1=150p,rout=75", with([](Card& c) { c.cin1 = 150e-12, c.rout = 75; })},
      {"cin2=170p", with([](Card& c) { c.cin2 = 170e-12; })},
      {"aa1=80k", with([](Card& c) { c.aa1 = 80e3; })},
      {"aa2=5k", with([](Card& c) { c.aa2 = 5e3; })},
      {"xtalk=-40", with([](Card& c) { c.xtalk = -40; })},
      {"card=typical", kTypical, 3e-12},
  };
  struct Circuit {
    Component x;
    double ref;
  };
  const Circuit circuits[] = {
      {{100}, 0}, {{4.7e6}, 0}, {{0, 0, 100e-9}, 1000}, {{0, 0, 1000e-6}, 10}, {{1, 1e-3}, 1000},
  };
  // Whole cycles per block: 23.4, 199, 996, 3996, 9996 and 19992 Hz.
  const std::vector<int> bins = {2, 17, 85, 341, 853, 1706};
  const double amplitude = 5000;
  const int blocks = 12;
  SineFitter fitter;
  for (const CardCase& card : cards) {
    for (const Circuit& circuit : circuits) {
      Component x = circuit.x;
      if (x.cpar == 0) x.cpar = card.cpar;
      char text[160];
      std::snprintf(text, sizeof text, "r=%.17g,l=%.17g,c=%.17g,ref=%.17g,", circuit.x.r,
                    circuit.x.l, circuit.x.c, circuit.ref);
      const std::string keys = text + std::string(card.keys);
      const auto recorded = meters::RunJig(keys, kRate, testing::Tones(bins, blocks, amplitude));
      ASSERT_EQ(recorded.size(), static_cast<std::size_t>(blocks) * testing::kBlock) << keys;
      for (const int bin : bins) {
        const double f = bin * static_cast<double>(kRate) / testing::kBlock;
        const auto heard = testing::ThroughCard(x, circuit.ref, card.card, f);
        const auto exposed = meters::JigAnalyticResponse(keys, f);
        const std::string where = keys + " at " + std::to_string(f) + " Hz";
        EXPECT_LT(std::abs(exposed.left - heard.left), 1e-9 * std::abs(heard.left)) << where;
        EXPECT_LT(std::abs(exposed.right - heard.right), 1e-9 * std::abs(heard.right)) << where;
        SineFit left, right;
        fitter.Fit(BlockOf(recorded, blocks - 1), f, kRate, left, right);
        ASSERT_FALSE(left.clipped || right.clipped) << where;
        const std::complex<double> played =
            std::polar(amplitude, -2 * std::numbers::pi * f * meters::kJigDelayFrames / kRate -
                                      std::numbers::pi / 2);
        EXPECT_LT(std::abs(left.phasor - played * heard.left), 1.0)
            << where << ": " << left.phasor << " against " << played * heard.left;
        EXPECT_LT(std::abs(right.phasor - played * heard.right), 1.0)
            << where << ": " << right.phasor << " against " << played * heard.right;
      }
    }
  }
}

// Keys given beside card=typical win wherever they stand, an explicit rin over the preset's
// rin1 and rin2; at 0 Hz the response is the limit that the coupling capacitors set; a card
// other than ideal or typical, or a card's value out of range, is refused.
TEST(JigExact, ACardsPresetGivesWayToExplicitKeysAndBadValuesAreRefused) {
  const auto response = [](const std::string& keys, double f) {
    return meters::JigAnalyticResponse("r=1k," + keys, f);
  };
  const double f = 50;
  const auto typical = response("card=typical", f);
  for (const auto& [a, b] :
       {std::pair<const char*, const char*>{"card=typical,cout=10u", "cout=10u,card=typical"},
        {"card=typical,rin=47k", "rin1=47k,card=typical,rin2=47k"},
        {"aa2=5k,card=typical", "card=typical,aa2=5k"}}) {
    const auto first = response(a, f);
    const auto second = response(b, f);
    EXPECT_EQ(first.left, second.left) << a;
    EXPECT_EQ(first.right, second.right) << a;
    EXPECT_GT(std::abs(first.left - typical.left) + std::abs(first.right - typical.right), 1e-4)
        << a;
  }
  const auto crossed = response("card=typical,swap=1", f);
  EXPECT_EQ(crossed.left, typical.right);
  EXPECT_EQ(crossed.right, typical.left);
  const auto ideal = response("card=ideal", f);
  EXPECT_EQ(ideal.left, 1.0);
  EXPECT_EQ(ideal.right, testing::Divider({1000}, 1000, f));

  for (const char* keys : {"card=typical", "rout=75", "cout=100u,c=1000u,ref=10", "cc1=1u,l=1m"}) {
    const auto at_zero = response(keys, 0);
    const auto near_zero = response(keys, 1e-9);
    EXPECT_LT(std::abs(at_zero.left - near_zero.left), 1e-6) << keys;
    EXPECT_LT(std::abs(at_zero.right - near_zero.right), 1e-6) << keys;
  }

  const std::pair<const char*, const char*> refused[] = {
      {"card=cheap", "sim: card must be ideal or typical, not 'cheap'"},
      {"xtalk=-10", "sim: 'xtalk=-10' is out of range; xtalk takes -200 to -20"},
      {"aa1=0.5", "sim: 'aa1=0.5' is out of range; aa1 takes 0, or 1 to 1M"},
      {"rin2=0", "sim: 'rin2=0' is out of range; rin2 takes 1 to 1000M"},
  };
  for (const auto& [keys, text] : refused) {
    try {
      meters::RunJig(keys, kRate, {});
      ADD_FAILURE() << keys;
    } catch (const meters::AppError& e) {
      EXPECT_STREQ(e.what(), text);
    }
  }
}

}  // namespace
}  // namespace ommix
