// The two texts the windows keep out of plain sight: the window titles (scrambled) and the
// about text's hex copy. Both are encoded at compile time so only the encoded form is stored.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace gmf::gui {

// Every pair of upper-case hex digits becomes the byte it names; a pair that is not two upper-case
// hex digits (lower case included) contributes nothing.
std::string hexToText(std::string_view hex);

// Walks stored from its last character to its first, adds offset to each code modulo 256 and
// appends the result.
std::string unscrambleText(std::string_view stored, int offset);

inline constexpr int kTitleOffset = 7;

template <size_t N>
struct EncodedText {
  std::array<char, N> chars{};
  constexpr std::string_view view() const { return {chars.data(), N}; }
};

// The stored form unscrambleText turns back into text.
template <size_t N>
consteval EncodedText<N - 1> scrambled(const char (&text)[N], int offset = kTitleOffset) {
  EncodedText<N - 1> out;
  for (size_t i = 0; i + 1 < N; ++i)
    out.chars[N - 2 - i] = static_cast<char>(static_cast<unsigned char>(text[i]) - offset);
  return out;
}

template <size_t N>
consteval EncodedText<2 * (N - 1)> hexOf(const char (&text)[N]) {
  constexpr char digits[] = "0123456789ABCDEF";
  EncodedText<2 * (N - 1)> out;
  for (size_t i = 0; i + 1 < N; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    out.chars[2 * i] = digits[c >> 4];
    out.chars[2 * i + 1] = digits[c & 15];
  }
  return out;
}

}  // namespace gmf::gui
