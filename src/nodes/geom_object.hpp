// The geometry object of the object list: a named, placed mesh with its parent node's name and a
// shading byte, embedding a node transform and a mesh chunk.
#pragma once

#include "format/dispatch.hpp"
#include "format/records.hpp"

namespace gmf {
// Called after the "*GEOMOBJECT" line; consumes the block through its closing brace.
Bytes compileGeomObject(compiler::Context& ctx, std::string_view parent);
void decompileGeomObject(decompiler::Context& ctx, int level);
// The flat part, in front of the mesh.
const records::Record& geomObjectRecord();
}  // namespace gmf
