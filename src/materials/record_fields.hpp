// The flat part of a material or a texture map, declared once as rows of (tag, field kind) and walked
// by both directions; coded settings are the words of a table, or their decimal code off the table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/dispatch.hpp"

namespace gmf::materials {

enum class FieldKind {
  Integer,
  Name,
  Colour,
  Real,
  Code,      // a value line whose value is a word of the row's table
  Slot,      // a line whose tag is the word; a code off the table follows the fallback tag
  Reserved,  // bytes with no line of their own; a "*RESERVED" line only when they are not all zero
};

struct FieldSpec {
  std::string_view tag;
  FieldKind kind;
  std::span<const std::string_view> words = {};  // Code, Slot: the word of each code, from 0
  int32_t unknown = 0;                           // Code, Slot: what a word off the table stores
  size_t width = 4;                              // Reserved: how many bytes
};

using gmf::kReservedTag;

// The word of a code, or its decimal when the table has no word for it, so that no code is lost.
std::string codeText(std::span<const std::string_view> words, int32_t code);

// Compile side: appends each row's bytes in order.
class RecordCompiler {
 public:
  // tolerant: a value that cannot be converted stores the row's fallback and logs the line instead
  // of failing the compile (the texture map's rule). flagTag: a line with this tag may stand anywhere
  // among the rows; it is passed over and noted in flagSeen.
  RecordCompiler(compiler::Context& frF, bool tolerant, std::string_view flagTag = {})
      : frF_(frF), tolerant_(tolerant), flagTag_(flagTag) {}

  void read(std::span<const FieldSpec> rows, Bytes& out);
  // The field an absent reserved line left unread, else the document's next field.
  Field next();

  bool flagSeen = false;
  std::vector<size_t> offsets;  // where each row's bytes start in out
  std::string_view firstName;   // the first Name row's text

 private:
  Bytes convert(const FieldSpec& row, const ValueLine& v);

  compiler::Context& frF_;
  bool tolerant_;
  std::string_view flagTag_;
  bool haveName_ = false;
  std::optional<Field> pending_;
};

// Decompile side: reads each row's field and writes its line at level tabs; returns the first name.
std::string_view decompileRecord(decompiler::Context& frF, std::span<const FieldSpec> rows, int tabs);

}  // namespace gmf::materials
