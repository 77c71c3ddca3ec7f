// The texts, font colours and visibility that the R,C,L meter's measurement writes into the
// main window's labels. The window copies this record into its widgets after every block;
// the command-line front ends print it.
#pragma once

#include <cstdint>
#include <string>

namespace ommix {

inline constexpr std::uint32_t kTeal = 0x808000;  // 0x00BBGGRR
inline constexpr std::uint32_t kRed = 0x0000FF;

struct LabelState {
  std::string text;  // UTF-8
  std::uint32_t color = kTeal;
  bool visible = true;
  bool written = false;  // false until the measurement first sets the text

  void Set(std::string value) {
    text = std::move(value);
    written = true;
  }
};

struct MeterDisplay {
  LabelState Label1{{}, kTeal, false, false};  // volume warning, shown only while it applies
  LabelState Label2;                           // U1
  LabelState Label6;                           // U2
  LabelState Label7;                           // test frequency
  LabelState Label8;                           // reference resistance
  LabelState Label9;                           // main value
  LabelState Label10;                          // nearest standard value
  LabelState Label11;                          // U1/U2
  LabelState Label12;                          // unit of the main value
};

}  // namespace ommix
