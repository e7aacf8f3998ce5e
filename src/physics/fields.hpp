// The flat parts of the Havok records, declared once as (tag, kind) rows and walked by both
// directions, plus the text conversions the Havok blocks share.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/dispatch.hpp"

namespace gmf::physics {

enum class FieldKind { Real, Integer, Byte, Name };

struct RecordField {
  std::string_view tag;
  FieldKind kind;
};

// One value line per row, the value in part 1; appends each encoding to out.
void compileFields(compiler::Context& frF, std::span<const RecordField> fields, Bytes& out);
// Reads each row's value at the read position and writes its value line at level tabs.
void decompileFields(decompiler::Context& frF, int tabs, std::span<const RecordField> fields);

// The text with blanks (spaces and TABs) cut off at both ends.
std::string_view trimBlanks(std::string_view text);
// The next field with its spaces cut off at both ends, as the solver and constraint blocks read lines.
Field readTrimmedField(DocumentReader& doc);

// A whole-number value that must be nothing but a number (blanks around it allowed); a fraction
// rounds halves to even. Anything else, an empty text included, is malformed input.
int32_t strictInteger(const DocumentReader& doc, size_t line, std::string_view text, std::string_view tag);
// A number that must fit one byte (0 to 255) after rounding.
uint8_t byteValue(const DocumentReader& doc, size_t line, std::string_view text, std::string_view tag);

// Splits text at every occurrence of sep (two separators in a row make an empty piece).
std::vector<std::string_view> splitAt(std::string_view text, char sep);

}  // namespace gmf::physics
