// The disabled collision pairs of a rigid-body collection: pairs of names between which collisions
// are switched off.
#pragma once

#include "core/dispatch.hpp"

namespace gmf::compiler {
// Called after the "*GMID_HAVOK_DIS_COLLISION_PAIRS" keyword line.
Bytes read_ObjectGMIDHavokCollisionPairs(Context& frF, std::string_view parent);
}
namespace gmf::decompiler {
void read_ObjectHavokRBCollisionPairs(Context& frF, int preTabNum);
}
