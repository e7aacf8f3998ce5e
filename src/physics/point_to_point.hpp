// The point-to-point constraint (chunk 53/2, "*GMID_HAVOK_POINTTOPOINT"), an entry of a constraint
// solver's list that joins two rigid bodies at one point, given once in each body's frame.
//
// Binary layout, read off the game's flextop arena (offsets from the start of the chunk; n, b1 and
// b2 are the widths of the three counted strings, t the whole size of the transform chunk):
//
//   0               4   type 53
//   4               4   version 2
//   8               4   length: 0, as in the hinge, by both rules
//   12              n   name, counted string                         "*NODE_NAME"
//   12+n            t   node transform chunk 17/2                    "*NODE_TM"
//   12+n+t          b1  first body's name, counted string            "*BODY1"
//   +b1             b2  second body's name, counted string           "*BODY2"
//   +b2             12  the point in the first body, three reals     "(  x<TAB>y<TAB>z )"
//   +12             12  the point in the second body, three reals    "(  x<TAB>y<TAB>z )"
//
// The game writes the line "*POINT 1" in front of the two point lines; the binary holds nothing for
// it, so the decompile writes it as it stands and the compile requires it in front of them. An empty body name is
// written as nothing after the TAB, as in the hinge.
#pragma once

#include "format/dispatch.hpp"
#include "format/records.hpp"

namespace gmf {
inline constexpr ChunkHeader kPointToPointHeader{53, 2};
inline constexpr std::string_view kPointToPointKeyword = "*GMID_HAVOK_POINTTOPOINT";

// Called after the keyword line; solverName is for the log.
Bytes compilePointToPoint(compiler::Context& ctx, std::string_view solverName);
// One chunk at the read position, written at level.
void decompilePointToPoint(decompiler::Context& ctx, int level, std::string_view solverName);
const records::Record& pointToPointRecord();
}  // namespace gmf
