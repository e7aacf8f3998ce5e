// The hinge constraint: two rigid bodies turning about a common axis, with its pivot, spin axis,
// limits, friction and its own node transform.
#pragma once

#include "core/dispatch.hpp"

namespace gmf::compiler {
// Called after the "*GMID_HAVOK_HINGE_CONSTRAINT" keyword line; solverName is for the log.
Bytes read_ObjectGMIDHavokConstraintItem(Context& frF, std::string_view solverName);
}
namespace gmf::decompiler {
// One hinge chunk at the read position, written at level preTabNum.
void read_ObjectHavokHinge(Context& frF, int preTabNum, std::string_view solverName);
}
