// Where a byte of a binary file belongs, for a caller with no decompile at hand: one decompile that
// writes no document, for its chunk spans.
#pragma once

#include <string>
#include <string_view>

#include "format/chunk_spans.hpp"

namespace gmf {

// Decompiles binary once, writing no document, for its chunk map.
ChunkMap chunkMapOf(std::string_view binary, const Kinds& kinds);

// The chunk map of a binary for a caller that has no decompile result at hand; one decompile, once.
class ChunkLocator {
 public:
  ChunkLocator(std::string_view binary, const Kinds& kinds) : map_(chunkMapOf(binary, kinds)) {}
  std::string pathAt(size_t offset) const { return map_.pathAt(offset); }

 private:
  ChunkMap map_;
};

}  // namespace gmf
