#include "app/gui/hidden_text.hpp"

#include "format/bytes.hpp"

namespace gmf::gui {

namespace {
int upperHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string hexToText(std::string_view hex) {
  // Built as a byte list and turned into bytes by the same helper the chunk headers use.
  std::string list;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int hi = upperHexDigit(hex[i]);
    const int lo = upperHexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) continue;
    if (!list.empty()) list += ' ';
    list += std::to_string(hi * 16 + lo);
  }
  return byteListToBytes(list);
}

std::string unscrambleText(std::string_view stored, int offset) {
  std::string text;
  text.reserve(stored.size());
  for (size_t i = stored.size(); i-- > 0;)
    text += static_cast<char>((static_cast<unsigned char>(stored[i]) + offset) % 256);
  return text;
}

}  // namespace gmf::gui
