// The Havok simulation object: the global settings of a model's physics simulation (gravity, scale,
// tolerance, resolver, drag, deactivator, subspace, updates per step, collision pairs).
#pragma once

#include "core/dispatch.hpp"

namespace gmf::compiler {
// Called after the "*GMID_HAVOK_SIMOBJECT" keyword line.
Bytes read_ObjectGMIDHavokSimObject(Context& frF, std::string_view parent);
}
namespace gmf::decompiler {
void read_ObjectHavokSimObject(Context& frF, int preTabNum);
}
