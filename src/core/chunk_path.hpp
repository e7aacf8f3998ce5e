// Where a byte of a binary file belongs: the path of the document blocks the decompiler writes for
// the chunk holding it ("*OBJECT_LIST > *GEOMOBJECT \"Box01\" > *MESH > *MESH_NORMALS"). It needs no
// knowledge of the kinds: it decompiles the file cut just before that byte and sees which block was
// being read when the data ran out, so it serves every kind the table converts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/dispatch.hpp"
#include "core/outline.hpp"

namespace gmf {

class ChunkLocator {
 public:
  // Decompiles `binary` once; `binary` must outlive the locator.
  ChunkLocator(std::string_view binary, const Kinds& kinds);
  // For a caller that has the binary's decompiled document already (complete or stopped).
  ChunkLocator(std::string_view binary, const Kinds& kinds, std::string document);
  ChunkLocator(const ChunkLocator&) = delete;
  ChunkLocator& operator=(const ChunkLocator&) = delete;

  // The path for the 0-based offset; "file header" for the magic and the version, "end of file" at
  // or past the end, the tag of a top-level value line (such as "*MODEL_TYPE") outside any block.
  std::string pathAt(size_t offset) const;

 private:
  std::string_view binary_;
  const Kinds& kinds_;
  std::string document_;
  Outline outline_;
};

}  // namespace gmf
