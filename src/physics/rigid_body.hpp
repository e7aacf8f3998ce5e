// One rigid body of a collection's rigid-body list: mass, elasticity, friction, optimisation level,
// geometry and proxies, three switches, its node transform, geometry type and number of children.
#pragma once

#include <string>

#include "core/dispatch.hpp"

namespace gmf {

// The geometry type's text: "Standard" for 0, "Plane" for 1, the decimal code otherwise.
std::string havokGeoTypeName(int32_t code);

namespace compiler {
// Called at the body's keyword line; parent is the collection's name (for the log).
Bytes read_ObjectGMIDHavokRBItem(Context& frF, std::string_view parent);
}  // namespace compiler
namespace decompiler {
// One body chunk at the read position, written at level preTabNum.
void read_ObjectHavokRBItem(Context& frF, int preTabNum);
}  // namespace decompiler

}  // namespace gmf
