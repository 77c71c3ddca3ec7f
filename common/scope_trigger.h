// The oscilloscope view of a capture block for the details windows: where to start drawing so
// that a periodic signal stands still from block to block, how many of its periods to show,
// and the vertical scale that fits them.
//
// The trigger is a Schmitt trigger on one channel: the signal must first fall below
// level - hysteresis/2 and then rise to level + hysteresis/2; the trigger time is where it
// passed `level` on that rise, placed between the two samples around it by a straight line.
// A hysteresis of the frequency meter's sensitivity threshold (peak-to-peak sample units)
// therefore triggers on exactly the signals that meter shows, and noise smaller than it never
// triggers. The trigger is the first such crossing in the block, which always lies within
// about one period of its start; the number of periods shown follows from the block's length
// and the period alone, so that it does not change with the signal's phase at the block's
// start. Without a trigger the view runs free over a fixed span from frame 0.
#pragma once

#include <array>

#include "common/sample_block.h"

namespace meters {

enum class ScopeChannel { kLeft, kRight };

struct ScopeSettings {
  ScopeChannel channel = ScopeChannel::kLeft;  // the channel triggered on
  double level = 0;                            // sample units
  double hysteresis = 0;                       // sample units, the whole width around level
  double free_run_seconds = 0.02;              // the view's span without a trigger or a period
};

// One channel over the view.
struct ScopeTrace {
  int min = 0;  // sample units
  int max = 0;
  bool clipped = false;  // a sample at -32768 or 32767 anywhere in the block
  // The symmetric vertical range (+-full_scale) that holds the view's peak: the smallest step
  // of 1-2-5 at or above it, never below kScopeFloor, at most the 16-bit full scale.
  double full_scale = 0;
};

struct ScopeView {
  bool triggered = false;
  double trigger_frame = 0;  // fractional frame of the trigger; 0 without one
  double period = 0;         // frames; 0 when unknown (fewer than two crossings, or irregular)
  int periods = 0;           // whole periods in the view; 0 without a period
  double first_frame = 0;    // the view, in fractional frames of the block
  double last_frame = 0;
  std::array<ScopeTrace, 2> channels;  // left, right
};

// The smallest vertical full scale, sample units (about -50 dBFS): silence and the last bits
// of a quiet input stay a thin line instead of filling the plot.
inline constexpr double kScopeFloor = 100;
// The most periods a view shows, and the fewest it aims for.
inline constexpr int kScopeMostPeriods = 5;
inline constexpr int kScopeFewestPeriods = 2;

// The view of a block recorded at `rate` Hz. With a period, the view shows the largest whole
// number of periods up to kScopeMostPeriods that fits after the trigger; when fewer than
// kScopeFewestPeriods fit, it runs from the trigger to the block's end. Without a period (a
// single crossing, or crossings too irregular for one) it runs free over free_run_seconds from
// the trigger, or from frame 0 without a trigger, up to the block's end.
ScopeView FindScopeView(SampleBlock block, double rate, const ScopeSettings& settings);

// Sample units as millivolts at the input, `full_scale_mv` being what a sample of 32768 reads.
double SampleUnitsToMillivolts(double units, double full_scale_mv);
// Sample units as dB below the 16-bit full scale, 20 log10(|units| / 32768); -inf for 0.
double SampleUnitsToDbfs(double units);

}  // namespace meters
