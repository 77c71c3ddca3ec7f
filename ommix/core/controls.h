// The main window's controls that the R,C,L meter's operations read or set, as plain data: the
// window copies them to and from its widgets, the console mode and the tests use them as they
// are. Texts typed by the operator or read from the data files are code page 1251 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/short_text.h"
#include "ommix/core/display.h"
#include "ommix/core/meter_state.h"

namespace ommix {

// The five mode radio buttons, one group: checking one unchecks the others.
enum class Radio { RadioButton1, RadioButton6, RadioButton2, RadioButton5, RadioButton3 };

struct MeterControls {
  meters::ShortText Edit6{"Edit6"};  // input resistance, kOhm (design text until start-up)
  meters::ShortText Edit1{"Edit1"};  // frequency for Rx, Hz
  meters::ShortText Edit2{"Edit2"};  // frequency for Lx, Hz
  std::int32_t TrackBar1 = 0;        // volume, 0..100
  std::string SpeedButton2 = "К";    // series caption: "П" full, "К" short (UTF-8)
  std::vector<meters::ShortText> ComboBox1Items;  // the exact-values list, kOhm
  meters::ShortText ComboBox1Text;                // the list's edit text
  Radio Checked = Radio::RadioButton1;
  bool Shape1 = true;   // Rx indicator
  bool Shape3 = false;  // Cx indicator
  bool Shape2 = false;  // Lx indicator
  bool Panel6 = true;   // the standard-value group
  bool Panel5 = true;   // the logo panel
  bool Timer2Enabled = false;
};

// Everything the operations work on: the shared state, the measurement's labels and the
// controls.
struct Meter {
  MeterState state;
  MeterDisplay display;
  MeterControls controls;
};

}  // namespace ommix
