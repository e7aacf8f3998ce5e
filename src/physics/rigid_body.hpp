// One rigid body of a collection's rigid-body list: mass, elasticity, friction, optimisation level,
// geometry and proxies, three switches, its node transform, geometry type and number of children.
#pragma once

#include <string>

#include "format/dispatch.hpp"
#include "format/records.hpp"

namespace gmf {

// The geometry type's text: "Standard" for 0, "Plane" for 1, the decimal code otherwise.
std::string havokGeoTypeName(int32_t code);

// Called at the body's keyword line; parent is the collection's name (for the log).
Bytes compileRigidBody(compiler::Context& ctx, std::string_view parent);
// One body chunk at the read position, written at level.
void decompileRigidBody(decompiler::Context& ctx, int level);
const records::Record& rigidBodyRecord();

}  // namespace gmf
