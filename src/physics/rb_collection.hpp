// The rigid-body collection: a named group of rigid bodies with its solver settings, holding
// rigid-body lists and disabled collision pairs in the order the file gives them.
#pragma once

#include "format/dispatch.hpp"
#include "format/records.hpp"

namespace gmf {
// Called after the "*GMID_HAVOK_RBCOLLECTION" keyword line.
Bytes compileRBCollection(compiler::Context& ctx, std::string_view parent);
void decompileRBCollection(decompiler::Context& ctx, int level);
// The flat part, in front of the lists.
const records::Record& rbCollectionRecord();

// Called at the list's "{" line; parent is the collection's name.
Bytes compileRigidBodyList(compiler::Context& ctx, std::string_view parent);
// The outer "*COUNT" line and the list block, at level.
void decompileRigidBodyList(decompiler::Context& ctx, int level);
}  // namespace gmf
