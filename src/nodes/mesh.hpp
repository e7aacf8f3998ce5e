// The mesh chunk of a geometry object: counts, vertex and face lists, the optional sections of
// mesh_channels, the backface-culling value and the material reference.
#pragma once

#include "format/dispatch.hpp"

namespace gmf::compiler {
// Called at the "*MESH" line; consumes the mesh block through its closing brace. objectName names the
// owning object in error messages.
Bytes compileMesh(Context& ctx, std::string_view parent, std::string_view objectName = {});
// The same chunk appended to out: the object that holds a mesh builds it in its own buffer, so that
// hundreds of megabytes of lists are not copied into each chunk around them.
void appendMesh(Context& ctx, std::string_view parent, std::string_view objectName, Bytes& out);
}  // namespace gmf::compiler

namespace gmf::decompiler {
void decompileMesh(Context& ctx, int level);
}  // namespace gmf::decompiler
