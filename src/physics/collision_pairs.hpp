// The disabled collision pairs of a rigid-body collection: pairs of names between which collisions
// are switched off.
#pragma once

#include "format/dispatch.hpp"

namespace gmf {
// Called after the "*GMID_HAVOK_DIS_COLLISION_PAIRS" keyword line.
Bytes compileCollisionPairs(compiler::Context& ctx, std::string_view parent);
void decompileCollisionPairs(decompiler::Context& ctx, int level);
}  // namespace gmf
