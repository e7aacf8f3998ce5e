#include "physics/fields.hpp"

#include <cmath>
#include <string>

#include "core/real_text.hpp"

namespace gmf::physics {

// Lines are matched to rows by position, so each row consumes exactly one line and reordering rows
// changes the binary layout.
void compileFields(compiler::Context& frF, std::span<const RecordField> fields, Bytes& out) {
  for (const RecordField& f : fields) {
    const ValueLine v(frF.doc, frF.doc.readField());
    switch (f.kind) {
      case FieldKind::Real: appendFloat(out, v.real(1)); break;
      case FieldKind::Integer: appendInteger(out, v.integer(1)); break;
      case FieldKind::Byte: out.push_back(static_cast<char>(v.byte(1))); break;
      case FieldKind::Name: appendString(out, v.name(1)); break;
    }
  }
}

void decompileFields(decompiler::Context& frF, int tabs, std::span<const RecordField> fields) {
  for (const RecordField& f : fields) {
    switch (f.kind) {
      case FieldKind::Real: frF.out.real(tabs, f.tag, frF.in.getFloat()); break;
      case FieldKind::Integer: frF.out.integer(tabs, f.tag, frF.in.getInteger()); break;
      case FieldKind::Byte:
        // The cast to unsigned char keeps bytes above 127 positive: 0xC8 is written as 200, not
        // -56.
        frF.out.integer(tabs, f.tag, static_cast<unsigned char>(frF.in.getBytes(1)[0]));
        break;
      case FieldKind::Name: frF.out.name(tabs, f.tag, frF.in.getString()); break;
    }
  }
}

std::string_view trimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Only spaces are cut, so a TAB at either end stays, unlike with trimBlanks; a line of spaces
// alone becomes empty text.
Field readTrimmedField(DocumentReader& doc) {
  Field f = doc.readField();
  const size_t first = f.text.find_first_not_of(' ');
  f.text = first == std::string_view::npos ? std::string_view{}
                                           : f.text.substr(first, f.text.find_last_not_of(' ') - first + 1);
  return f;
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Sign, digits with an optional fraction, optional exponent ("E" or "D", either case): the number
// pattern of the document, required to fill the whole text.
bool isWholeNumberText(std::string_view t) {
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  size_t digits = 0;
  while (i < t.size() && isDigit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && isDigit(t[i])) ++i, ++digits;
  }
  // A digit is needed on at least one side of the point: "5." and ".5" pass, "." and an empty text
  // do not.
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'E' || t[i] == 'e' || t[i] == 'D' || t[i] == 'd')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < t.size() && isDigit(t[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  // Leftover characters make the text invalid: "12ab" stops at index 2 of 4.
  return i == t.size();
}

}  // namespace

int32_t strictInteger(const DocumentReader& doc, size_t line, std::string_view text, std::string_view tag) {
  const std::string_view t = trimBlanks(text);
  if (!isWholeNumberText(t)) {
    doc.fail(line, "expected a whole number after " + std::string(tag) + ", found \"" + std::string(text) + "\"");
  }
  return toInteger(doc, line, t);
}

uint8_t byteValue(const DocumentReader& doc, size_t line, std::string_view text, std::string_view tag) {
  const double n = parseNumber(text);
  // Rounding comes before the range test, so 255.4 is accepted as 255 while 255.5 rounds to 256
  // and is refused.
  const double r = std::isfinite(n) ? roundHalfEven(n) : n;
  // The test is written as a negation so that NaN, which fails every comparison, is refused too.
  if (!(r >= 0 && r <= 255)) {
    doc.fail(line, "byte value " + std::string(trimBlanks(text)) + " out of range (0 to 255) after " +
                       std::string(tag));
  }
  return static_cast<uint8_t>(r);
}

std::vector<std::string_view> splitAt(std::string_view text, char sep) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(sep, start);
    if (at == std::string_view::npos) {
      // The rest after the last separator is always a piece, so an empty text gives one empty
      // piece and "a," gives "a" and "". The pieces are views into text and must not outlive it.
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

}  // namespace gmf::physics
