// Numbers as text, both ways: the exact shortest text of a 32-bit real, the document's number
// parsing (blanks ignored, "D" exponents, stop at the first misfit) and halves-to-even rounding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "format/bytes.hpp"

namespace gmf {

// Shortest text that reads back to the same bits through parseReal: fixed notation for decimal
// exponents -4 to 6, otherwise "1.234568E+07"; "-0", "INF", "-INF", "NAN", "NAN(0x7FC00001)".
void appendReal(std::string& out, float x);
std::string realToText(float x);

// The number at the start of text, ignoring spaces, TABs and line feeds anywhere; 0 when none. For the
// few places where stored documents hold more than a number; values are read whole below.
double parseNumber(std::string_view text);

// Reading a value whole: blanks around it are allowed, anything else beside the number is not.
enum class NumberStatus { Ok, NotANumber, OutOfRange };
// A decimal with an optional fraction and exponent ("-0.25", "1.234568E+07"), or one of the special
// texts appendReal writes ("INF", "-INF", "NAN", "NAN(0x7FC00001)"), rounded to the nearest 32-bit real.
// A value beyond the largest 32-bit real is out of range, not an infinity.
NumberStatus readReal(std::string_view text, float& out);
// An optional sign and decimal digits; out of range beyond 18 digits (callers check their own range).
NumberStatus readInteger(std::string_view text, int64_t& out);

// A value that is not what its place takes, thrown by the readers that do not know their line; the
// object reader turns it into a compile error at the line being read. Kept printable, as a compile
// error's message is.
struct ValueError : std::runtime_error {
  explicit ValueError(const std::string& message) : std::runtime_error(printable(message)) {}
};
// readReal, throwing ValueError.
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
// end of the text. Bytes after the end, within that room, may have been written over.
inline constexpr size_t kMaxNumberText = 32;
char* writeReal(char* out, float x);
char* writeInt(char* out, int64_t v);

// The text with blanks (spaces and TABs) cut off at both ends.
std::string_view trimBlanks(std::string_view text);

}  // namespace gmf
