// What the operator of the R,C,L meter does, as operations on the meter with the window's
// handler names: the mode switches, the inductance alternation, the zero correction, the
// confirmation of the settings, the series toggle and the editing of the exact values.
//
// A message box is modal, but capture blocks and timer ticks go on being handled while it is
// open. The operations therefore show their boxes through a callback that returns when the
// operator has closed the box; whatever the window thread handles meanwhile sees the state as
// it was before the change that follows the box.
#pragma once

#include <functional>
#include <string>

#include "ommix/core/controls.h"

namespace ommix {

using MessageBox = std::function<void(const std::string&)>;

// Mode radio buttons: each runs its mode switch (call it only when the button becomes
// checked; CheckRadioButton does that).
void RadioButton1Click(Meter& meter, const MessageBox& box);  // Rx up to 100 kOhm
void RadioButton6Click(Meter& meter, const MessageBox& box);  // Rx above 100 kOhm
void RadioButton2Click(Meter& meter, const MessageBox& box);  // Cx up to 5 uF
void RadioButton5Click(Meter& meter, const MessageBox& box);  // Cx above 5 uF
void RadioButton3Click(Meter& meter, const MessageBox& box);  // Lx
// Checks a radio button; when it was unchecked, its click handler runs.
void CheckRadioButton(Meter& meter, Radio radio, const MessageBox& box);
// The pads on the circuit picture: the switch, then their radio button is checked.
void Shape5MouseDown(Meter& meter, const MessageBox& box);  // Rx
void Shape6MouseDown(Meter& meter, const MessageBox& box);  // Cx
void Shape7MouseDown(Meter& meter, const MessageBox& box);  // Lx

// Every second: alternates the two halves of an inductance measurement.
void Timer1Timer(Meter& meter);
// The logo timer: hides the logo panel.
void Timer2Timer(Meter& meter);
// "0": calibration of U2 in RxLow (after a box), CapZero in CxLow, nothing elsewhere.
void SpeedButton1Click(Meter& meter, const MessageBox& box);
// "OK": InputResistance, FreqForR and FreqForL from the three edits, clamped.
void SpeedButton5Click(Meter& meter);
// Full or short standard series.
void SpeedButton2Click(Meter& meter);

// The exact-values list.
void ComboBox1Enter(Meter& meter);
void ComboBox1Select(Meter& meter, int index);
// Returns whether the key was consumed (Enter is). Throws meters::AppError
// "List index out of bounds (%d)" when Enter stores a value while ExactIndex names no entry.
bool ComboBox1KeyPress(Meter& meter, char key);

// The text of exact-values entry `index`; empty when there is none.
meters::ShortText ExactEntry(const Meter& meter, int index);

}  // namespace ommix
