#include "convert/chunk_path.hpp"

#include "convert/decompiler.hpp"

namespace gmf {

ChunkMap chunkMapOf(std::string_view binary, const Kinds& kinds) {
  NullLog quiet;
  DecompileResult r = decompileBinary(binary, quiet, kinds, [](std::string_view) {});
  return std::move(r.chunks);
}

}  // namespace gmf
