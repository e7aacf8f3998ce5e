// The record engine: a flat record is declared once as rows, and that one declaration drives the
// binary reading, the text writing, the text reading (lines taken by their tags) and the binary writing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/dispatch.hpp"
#include "format/real_text.hpp"

namespace gmf::records {

// A coded setting's word.
struct Word {
  int32_t code;
  std::string_view text;
};

enum class Value : uint8_t {
  Integer,   // four bytes, signed
  Byte,      // one byte, 0 to 255
  Real,      // a 32-bit real
  Colour,    // four bytes, written "0xRRGGBB"
  Name,      // a counted string; the empty one is written "(null)"
  Text,      // a counted string written as it stands (the empty one as nothing after the TAB)
  Code,      // four bytes shown as a word of the row's table; a code off the table as its decimal
  Slot,      // four bytes shown as the line's tag, one of the table's words
  Reserved,  // `count` bytes the text has no field for: a "*RESERVED" line only when not all zero
  Reals,     // `count` reals on one line
  Fixed,     // a line without bytes, written with the table's first word; another word read warns
  Mark,      // a bare line without bytes of its own; the compile says whether it stood in the block
  Chunk,     // an embedded chunk, read and written by the row's functions
  List,      // a count, then the row's list chunk when the count is above zero
};

enum class Form : uint8_t {
  Tab,        // TAG TAB value
  Blank,      // TAG, one blank, the values separated by TABs
  Spaced,     // TAG TAB, the values separated by single blanks
  Bracketed,  // the tag alone, then `lines` lines "(  a TAB b ... )"
};

// What the compile does when a record block has no line for the row.
enum class Absent : uint8_t {
  Error,   // the line is required
  Silent,  // the decompile leaves the line out when it holds the default (zero bytes, the empty text)
  Warn,    // an exporter leaves the line out: the row's default is taken with a warning
};

using ChunkCompiler = Bytes (*)(compiler::Context& ctx, std::string_view recordName);
using ChunkDecompiler = void (*)(decompiler::Context& ctx, int level);

struct Row {
  std::string_view tag;
  Value value;
  Form form = Form::Tab;
  uint8_t count = 1;  // Reals and Bracketed: values per line; Reserved: bytes
  uint8_t lines = 1;  // Bracketed: value lines after the tag line
  std::span<const Word> words = {};
  // Code and Slot: what a word off the table stores, with a warning; without one it is an error.
  std::optional<int32_t> fallback = std::nullopt;
  Absent absent = Absent::Error;
  int32_t byDefault = 0;  // Integer with Absent::Warn
  std::span<const std::string_view> spellings = {};  // other tags that real exporters write for it
  ChunkHeader header = {};                           // Chunk and List: what the decompile expects
  ChunkCompiler compile = nullptr;                   // Chunk and List: called after the keyword line
  ChunkDecompiler decompile = nullptr;
  std::string_view countTag = {};  // List: the count line of a block written for a negative count
};

struct Record {
  std::string_view keyword;  // "*MATERIAL", for the block and its messages
  ChunkHeader header;
  std::span<const Row> rows;
  // The rows' order in the text where it differs from the binary's (a permutation of row indices).
  std::span<const uint8_t> textOrder = {};
  // Lines are read with their blanks cut at both ends, so a text must not end in a blank.
  bool trimmed = false;
  // The row that names the record, for the log and messages; -1 for none.
  int nameRow = 0;
  // Log lines "Compiled <compileLog> name" and "Decompiled <decompileLog> name" as the name is read.
  bool logged = true;
  std::string_view compileLog = {};
  std::string_view decompileLog = {};
  // The log names the record "parent.name".
  bool qualified = false;
};

// The value of one row as the text writer takes it.
struct Cell {
  int64_t integer = 0;      // Integer, Byte, Code, Slot; List: the count
  float real = 0;           // Real
  std::string_view text;    // Name, Text, Colour ("0x..."); Reserved: the bytes
  std::vector<float> reals; // Reals, Bracketed
};

// A compiled record block: its payload (to be framed by the kind), the name as written and which
// rows had a line.
struct Compiled {
  Payload payload;
  std::string_view name;     // the name row's text, "(null)" read as the empty text
  std::string_view written;  // the same as it stands in the document
  std::vector<bool> present;
  std::vector<size_t> offsets;  // where each row's bytes start in the payload
};

// Reads a record block after its keyword line: "{", then lines taken by their tags in any order
// through "}". With `until`, stops in front of the first line whose tag is one of them or "}" and
// leaves that line unread, for the kind to read what follows the flat part.
Compiled compileRecord(compiler::Context& ctx, const Record& record, std::string_view parent = {},
                       std::span<const std::string_view> until = {});

// Reads the record's chunk at the read position (its header checked) and writes its keyword, "{" and
// its rows' lines at level; the kind writes anything after them and the closing "}". Returns the name.
std::string_view decompileRecord(decompiler::Context& ctx, const Record& record, int level,
                                 std::string_view parent = {});

// Writes one row's line(s) from a value, as the decompile does: for writers of documents that hold
// no binary (the model generator). Chunk and List rows are written by their own writers.
void writeRow(DocumentWriter& out, const Row& row, int level, const Cell& cell);
// One row's value for writeRecord.
struct Entry {
  std::string_view tag;
  Cell cell;
};
// Writes a record's keyword, "{" and its rows' lines at level from values given by tag, in the text's
// order, for writers of documents that hold no binary; writeChunk writes each Chunk and List row.
// Rows left out of entries are written only when they need no value (Fixed); the kind writes what
// follows the rows and the closing "}". Throws std::logic_error when a required row has no entry.
void writeRecord(DocumentWriter& out, const Record& record, int level, std::span<const Entry> entries,
                 const std::function<void(size_t row, int level)>& writeChunk = {});
// The row of a record by its tag (the first one when rows share it); throws std::out_of_range.
const Row& rowOf(const Record& record, std::string_view tag);

// Reads the header and length of a chunk that must be of the given kind; any other stops the
// decompile as an unknown object does.
void openChunk(decompiler::Context& ctx, const ChunkHeader& expected);
// The same check without moving the read position.
void expectChunk(decompiler::Context& ctx, const ChunkHeader& expected);

// "warning: line N: message" in the compile's log: something unusual accepted.
void warn(compiler::Context& ctx, size_t line, std::string_view message);
// How many one-character edits turn a into b: what "did you mean" suggestions are ranked by.
size_t editDistance(std::string_view a, std::string_view b);

// The word of a code, or its decimal when the table has none.
std::string wordFor(std::span<const Word> words, int32_t code);

using gmf::trimBlanks;

}  // namespace gmf::records
