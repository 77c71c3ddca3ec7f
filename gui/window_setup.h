// What both programs check before they open a window.
#pragma once

namespace meters::gui {

// Whether a window system can be reached: an X or Wayland display, or a Qt platform chosen
// explicitly (such as "offscreen").
bool HaveDisplay();

}  // namespace meters::gui
