// The rigid-body collection: a named group of rigid bodies with its solver settings, holding
// rigid-body lists and disabled collision pairs in the order the file gives them.
#pragma once

#include "core/dispatch.hpp"

namespace gmf::compiler {
// Called after the "*GMID_HAVOK_RBCOLLECTION" keyword line.
Bytes read_ObjectGMIDHavokRB(Context& frF, std::string_view parent);
// Called at the list's "{" line; parent is the collection's name.
Bytes read_ObjectGMIDHavokRBList(Context& frF, std::string_view parent);
}  // namespace gmf::compiler
namespace gmf::decompiler {
void read_ObjectHavokRBCollection(Context& frF, int preTabNum);
// The outer "*COUNT" line and the list block, at level preTabNum.
void read_ObjectHavokRBList(Context& frF, int preTabNum);
}  // namespace gmf::decompiler
