// What each direction hands its readers, and the table of chunk kinds the drivers dispatch through.
// The table is filled above the chunk modules (src/kinds.cpp); the core never names a kind.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/binary_reader.hpp"
#include "format/chunk.hpp"
#include "format/document_reader.hpp"
#include "format/document_writer.hpp"
#include "format/outcome.hpp"
#include "format/progress_log.hpp"

namespace gmf {

struct Kinds;
struct DecompileOptions;
class Workers;

// Where a compile hands its output as it is made, instead of building the file whole: the bytes in
// order, with a hole for the few (the object list's length and count) known only at the end.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(std::string_view bytes) = 0;
  // n bytes whose value comes later, through fill(); returns their offset.
  virtual size_t hole(size_t n) = 0;
  virtual void fill(size_t offset, std::string_view bytes) = 0;
};

namespace compiler {
struct Context {
  DocumentReader& doc;
  ProgressLog& log;
  const Kinds& kinds;
  // The compiler window's hidden list: what skipObject passes over.
  std::vector<std::string>& skipped;
  // How many material lists enclose the one being read (sub-materials nest through the list reader).
  int materialDepth = 0;
  // The objects passed over and the warnings, as values for the driver's result (when set).
  std::vector<LeftOutBlock>* leftOut = nullptr;
  std::vector<Warning>* warnings = nullptr;
  // The threads the objects of a list may be compiled on, and what to tell when a range of the
  // document will not be read again (the pages of a mapped document can then be let go).
  Workers* workers = nullptr;
  std::function<void(size_t from, size_t to)> letGo = {};
  // When set, the file goes here from the object list on, and the object list returns nothing.
  ByteSink* sink = nullptr;
  // How many objects were compiled on workers and taken as they were.
  size_t objectsOnWorkers = 0;

  // Something accepted that is unusual: in the log, and in the result with its line.
  void warn(size_t line, std::string message) {
    log.add("warning: line " + std::to_string(line) + ": " + message);
    if (warnings) warnings->push_back({line, 0, doc.context(), std::move(message)});
  }
};
// Reads one block (the caller has read its keyword line) and returns the complete chunk.
using Reader = Bytes (*)(Context& ctx, std::string_view parent);
}  // namespace compiler

namespace decompiler {
struct Context {
  BinaryReader& in;
  DocumentWriter& out;
  ProgressLog& log;
  const Kinds& kinds;
  int materialDepth = 0;  // as on the compile side
  const DecompileOptions* options = nullptr;  // the whole decompile's (its workers read objects ahead)
  size_t objectsReadAhead = 0;                // objects read on the workers and taken as they were read
};
// Reads one whole chunk at the read position and writes its block at level (its count of TABs).
using Reader = void (*)(Context& ctx, int level);
}  // namespace decompiler

// An object kind of the object list: the keyword of its block, its chunk header and both readers.
struct ObjectKind {
  std::string_view keyword;
  ChunkHeader header;
  compiler::Reader compile;
  decompiler::Reader decompile;
};

struct Kinds {
  std::span<const ObjectKind> objects;
  // The item of a material list (reads its own "*MATERIAL" keyword line when compiling).
  compiler::Reader compileMaterial = nullptr;
  decompiler::Reader decompileMaterial = nullptr;

  const ObjectKind* byKeyword(std::string_view keyword) const;
  const ObjectKind* byHeader(const ChunkHeader& h) const;
};

// Thrown by a decompile reader that meets a chunk header it cannot read; the driver stops with the
// "COULD NOT READ TYPE" lines for these bytes.
struct UnrecognisedChunk : std::runtime_error {
  UnrecognisedChunk(std::string_view headerBytes, size_t at)
      : std::runtime_error("unrecognised chunk"), bytes(headerBytes), offset(at) {}
  std::string bytes;
  size_t offset;
};

// Sub-materials may nest this many material lists deep, far more than any model needs; the limit keeps
// a hostile file or document from exhausting the stack through the recursion of the list readers.
inline constexpr int kMaxMaterialDepth = 64;

// Thrown by the decompile's material list reader beyond kMaxMaterialDepth; the driver stops on it.
struct NestedTooDeep : std::runtime_error {
  explicit NestedTooDeep(size_t at) : std::runtime_error("materials nested too deep"), offset(at) {}
  size_t offset;
};

}  // namespace gmf
