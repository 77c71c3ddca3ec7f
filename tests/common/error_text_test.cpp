// How messages show the texts they refuse: escaped bytes but whole Cyrillic letters, and a long
// text cut to the part around its fault with the fault's character number.
#include <gtest/gtest.h>

#include <string>

#include "common/error.h"

namespace meters {
namespace {

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(EscapeForTerminalTest, KeepsWholeLettersAndEscapesControlsAndInvalidBytes) {
  const struct {
    const char* name;
    std::string text;
    std::string shown;
  } cases[] = {
      {"Cyrillic", "r=ж4k7", "r=ж4k7"},
      {"letters beyond two bytes", "€ 𝄞", "€ 𝄞"},
      {"control characters", "r1\x1b[2J\t\x7f", "r1\\x1b[2J\\x09\\x7f"},
      {"a C1 control", "a\xc2\x85z", "a\\xc2\\x85z"},
      {"a no-break space stays", "1\xc2\xa0кОм", "1\xc2\xa0кОм"},
      {"invalid bytes", "a\xff\xd1z", "a\\xff\\xd1z"},
      {"a stray continuation byte", "\x80ы", "\\x80ы"},
      {"overlong and surrogate", "\xc0\xaf\xed\xa0\x80", "\\xc0\\xaf\\xed\\xa0\\x80"},
      {"cut off at the end", "ок\xd0", "ок\\xd0"},
      {"a three-byte letter cut off", "x\xe2\x82", "x\\xe2\\x82"},
      {"a NUL", std::string("a\0b", 3), "a\\x00b"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeForTerminal(c.text), c.shown) << c.name;
}

TEST(TextAroundTest, ShortWholeLongCutAroundTheFault) {
  EXPECT_EQ(TextAround("r1+x5", 3), "r1+x5");
  EXPECT_EQ(CharacterNumber("r1+x5", 3), 4u);
  // Letters before the fault count once, not once a byte.
  EXPECT_EQ(CharacterNumber("ыы+x", 5), 4u);
  EXPECT_EQ(CharacterNumber("\xff\xffx", 2), 3u);

  const std::string padding = Repeat("r1+", 400);
  const std::string text = padding + "x5+" + padding;
  const std::size_t fault = padding.size();
  const std::string shown = TextAround(text, fault);
  EXPECT_EQ(shown, "…" + text.substr(fault - 30, 60) + "…");
  EXPECT_NE(shown.find("x5"), std::string::npos);
  EXPECT_EQ(CharacterNumber(text, fault), 1201u);
  // At either end, one mark only, and the window full.
  EXPECT_EQ(TextAround(text, 0), text.substr(0, 60) + "…");
  EXPECT_EQ(TextAround(text, text.size() - 1), "…" + text.substr(text.size() - 60));
  // Cut between characters, never inside one; escaped like the rest.
  const std::string letters = Repeat("ж", 100);
  EXPECT_EQ(TextAround(std::string(100, 'x') + "\x1b" + letters, 100),
            "…" + std::string(30, 'x') + "\\x1b" + Repeat("ж", 29) + "…");
}

}  // namespace
}  // namespace meters
