// The Havok simulation object: the global settings of a model's physics simulation (gravity, scale,
// tolerance, resolver, drag, deactivator, subspace, updates per step, collision pairs).
#pragma once

#include "format/dispatch.hpp"
#include "format/records.hpp"

namespace gmf {
// Called after the "*GMID_HAVOK_SIMOBJECT" keyword line.
Bytes compileSimObject(compiler::Context& ctx, std::string_view parent);
void decompileSimObject(decompiler::Context& ctx, int level);
const records::Record& simObjectRecord();
}  // namespace gmf
