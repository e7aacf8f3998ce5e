// The hinge constraint: two rigid bodies turning about a common axis, with its pivot, spin axis,
// limits, friction and its own node transform.
#pragma once

#include "format/dispatch.hpp"
#include "format/records.hpp"

namespace gmf {
inline constexpr std::string_view kHingeKeyword = "*GMID_HAVOK_HINGE_CONSTRAINT";
// Called after the keyword line; solverName is for the log.
Bytes compileHinge(compiler::Context& ctx, std::string_view solverName);
// One hinge chunk at the read position, written at level.
void decompileHinge(decompiler::Context& ctx, int level, std::string_view solverName);
const records::Record& hingeRecord();
}  // namespace gmf
