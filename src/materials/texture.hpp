// A material's texture list and its texture maps: bitmap, slot, projection, UVW placement and
// noise, filter and map channel of each map.
#pragma once

#include "format/dispatch.hpp"
#include "format/records.hpp"

namespace gmf {
// Called just after the "*TEXTURE_LIST" line.
Bytes compileTextureList(compiler::Context& ctx, std::string_view parent);
void decompileTextureList(decompiler::Context& ctx, int level);
// Reads one map block from its "*TEXTURE" line through its "}".
Bytes compileTexture(compiler::Context& ctx, std::string_view parent);
void decompileTexture(decompiler::Context& ctx, int level);
// The texture map's declaration.
const records::Record& textureRecord();
}  // namespace gmf
