// The constraint solver: a named solver with its threshold, the rigid-body collection it works on,
// and one constraint list whose entries are dispatched by kind through the table below.
#pragma once

#include <span>

#include "format/dispatch.hpp"
#include "format/records.hpp"

namespace gmf {

// A kind of constraint in a constraint list: the keyword of its block, its chunk header and both
// readers. The compile reader starts after the keyword line; both receive the solver's name.
struct ConstraintKind {
  std::string_view keyword;
  ChunkHeader header;
  Bytes (*compile)(compiler::Context& ctx, std::string_view solverName);
  void (*decompile)(decompiler::Context& ctx, int level, std::string_view solverName);
};

// Compile tests the keywords and decompile the headers in this order.
std::span<const ConstraintKind> constraintKinds();

// Called after the "*GMID_HAVOK_CONSTRAINTSOLVER" keyword line.
Bytes compileConstraintSolver(compiler::Context& ctx, std::string_view parent);
void decompileConstraintSolver(decompiler::Context& ctx, int level);
// The flat part, in front of the constraint lists.
const records::Record& constraintSolverRecord();

}  // namespace gmf
