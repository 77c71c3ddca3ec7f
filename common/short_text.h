// ShortText: a single-byte text (code page 1251) of at most 255 characters. Every displayed
// number, every data-file line and every path the programs build passes through one, so
// longer texts are cut at 255 characters. The conversions to and from UTF-8 sit here too:
// the programs' own texts are UTF-8, the data files hold code page 1251 bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace meters {

class ShortText {
 public:
  static constexpr std::size_t kMaxLength = 255;

  ShortText() = default;
  // Takes code page 1251 bytes; anything past the 255th byte is dropped.
  ShortText(std::string_view bytes)  // NOLINT(google-explicit-constructor): a text is a text
      : bytes_(bytes.substr(0, std::min(bytes.size(), kMaxLength))) {}
  ShortText(const char* bytes) : ShortText(std::string_view(bytes)) {}
  ShortText(const std::string& bytes) : ShortText(std::string_view(bytes)) {}

  const std::string& str() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  operator std::string_view() const { return bytes_; }

  friend bool operator==(const ShortText&, const ShortText&) = default;

 private:
  std::string bytes_;
};

// Code page 1251 bytes to UTF-8. Every byte has a character (0x98, unassigned, maps to U+FFFD).
std::string Cp1251ToUtf8(std::string_view bytes);
// UTF-8 to code page 1251; a character that the code page lacks becomes "?".
std::string Utf8ToCp1251(std::string_view utf8);

}  // namespace meters
