// The mesh chunk of a geometry object: counts, vertex and face lists, the optional sections of
// mesh_channels, the backface-culling value and the material reference.
#pragma once

#include "core/dispatch.hpp"

namespace gmf::compiler {
// Called at the "*MESH" line; consumes the mesh block through its closing brace. objectName names the
// owning object in error messages.
Bytes compileMesh(Context& ctx, std::string_view parent, std::string_view objectName = {});
}  // namespace gmf::compiler

namespace gmf::decompiler {
void decompileMesh(Context& ctx, int level);
}  // namespace gmf::decompiler
