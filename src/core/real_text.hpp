// Numbers as text, both ways: the exact shortest text of a 32-bit real, the document's number
// parsing (blanks ignored, "D" exponents, stop at the first misfit) and halves-to-even rounding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace gmf {

// Shortest text that reads back to the same bits through parseReal: fixed notation for decimal
// exponents -4 to 6, otherwise "1.234568E+07"; "-0", "INF", "-INF", "NAN", "NAN(0x7FC00001)".
void appendReal(std::string& out, float x);
std::string realToText(float x);

// The number at the start of text, ignoring spaces, TABs and line feeds anywhere; 0 when none.
double parseNumber(std::string_view text);
// A real value: parseNumber rounded to the nearest 32-bit real, or one of the special texts
// that appendReal writes, which read back to the same bits.
float parseReal(std::string_view text);
// Nearest integer, halves to even; the input must be finite.
double roundHalfEven(double x);

void appendInt(std::string& out, int64_t v);

// Copies n bytes without a library call for the short pieces text is made of: fixed-size copies that
// overlap, reading and writing only [src, src + n) and [dst, dst + n).
inline void copyShort(char* dst, const char* src, size_t n) {
  if (n >= 8) {
    if (n > 16) {
      std::memcpy(dst, src, n);
      return;
    }
    std::memcpy(dst, src, 8);
    std::memcpy(dst + n - 8, src + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(dst, src, 4);
    std::memcpy(dst + n - 4, src + n - 4, 4);
  } else if (n > 0) {
    dst[0] = src[0];
    dst[n / 2] = src[n / 2];
    dst[n - 1] = src[n - 1];
  }
}

// The same texts written at out, which must have room for kMaxNumberText characters; they return the
// end of what they wrote.
inline constexpr size_t kMaxNumberText = 32;
char* writeReal(char* out, float x);
char* writeInt(char* out, int64_t v);

}  // namespace gmf
