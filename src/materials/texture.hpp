// A material's texture list and its texture maps: bitmap, slot, projection, UVW placement and
// noise, filter and map channel of each map.
#pragma once

#include "core/dispatch.hpp"

namespace gmf::compiler {
// Called just after the "*TEXTURE_LIST" line.
Bytes read_TextureList(Context& frF, std::string_view parent);
// Reads one map block from its "*TEXTURE" line through its "}".
Bytes read_Texture(Context& frF, std::string_view parent);
}  // namespace gmf::compiler

namespace gmf::decompiler {
void read_TextureList(Context& frF, int preTabNum);
void read_Texture(Context& frF, int preTabNum);
}  // namespace gmf::decompiler
