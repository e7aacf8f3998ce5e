// The geometry object of the object list: a named, placed mesh with its parent node's name and a
// shading byte, embedding a node transform and a mesh chunk.
#pragma once

#include "core/dispatch.hpp"

namespace gmf::compiler {
// Called after the "*GEOMOBJECT" line; consumes the block through its closing brace.
Bytes read_ObjectGEO(Context& frF, std::string_view parent);
}  // namespace gmf::compiler

namespace gmf::decompiler {
void read_ObjectGEO(Context& frF, int preTabNum);
}  // namespace gmf::decompiler
