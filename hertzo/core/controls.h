// The frequency meter's controls that its operations read or set, as plain data: the window
// copies them to and from its widgets, the console mode and the tests use them as they are.
// Texts typed by the operator or read from "hz.dat" are code page 1251 bytes.
#pragma once

#include <cstdint>
#include <string>

#include "common/short_text.h"
#include "hertzo/core/freq_state.h"
#include "hertzo/core/measure.h"

namespace hertzo {

inline constexpr std::uint32_t kLime = 0x00FF00;  // 0x00BBGGRR
inline constexpr std::uint32_t kGreen = 0x008000;

struct FreqControls {
  meters::ShortText ComboBox1Text{"ComboBox1"};  // the sample rate selector's text
  bool ComboBox1Enabled = false;                 // locked until ">" unlocks it
  std::int32_t TrackBar1 = 0;                    // sensitivity, 0..100
  meters::ShortText Edit1;                       // the actual frequency, Hz
  bool Panel1 = true;                            // the right channel's display
  bool Panel3 = false;                           // the calibration panel in its place
  bool Edit1Focused = false;
  std::string SpeedButton7 = ">";  // divider button caption and hint (UTF-8)
  std::string SpeedButton7Hint = "Подключить делитель";
  std::int32_t UpDown1 = 8;       // divider exponent, 4..16 (8 until start-up sets it)
  std::string Label6 = "Label6";  // the divider value
  bool Label6Enabled = false;     // greyed while the divider is off
  std::uint32_t Shape1 = kLime;   // the activity indicator's brush
};

// Everything the operations work on.
struct FreqMeter {
  FreqMeterState state;
  FreqDisplay display;
  FreqControls controls;
};

}  // namespace hertzo
