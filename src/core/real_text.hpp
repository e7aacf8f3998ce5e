// Numbers as text, both ways: the exact shortest text of a 32-bit real, the document's number
// parsing (blanks ignored, "D" exponents, stop at the first misfit) and halves-to-even rounding.
#pragma once

#include <cstdint>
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

// The same texts written at out, which must have room for kMaxNumberText characters; they return the
// end of what they wrote.
inline constexpr size_t kMaxNumberText = 32;
char* writeReal(char* out, float x);
char* writeInt(char* out, int64_t v);

}  // namespace gmf
