// The angular dashpot (chunk 49/2, "*GMID_HAVOK_ANGULAR_DASHPOT"), an object of the object list that
// pulls two rigid bodies towards a relative orientation with a strength and a damping.
//
// Binary layout, read off the game's flextop arena (offsets from the start of the chunk; n, b1 and
// b2 are the widths of the three counted strings, t the whole size of the transform chunk):
//
//   0               4   type 49
//   4               4   version 2
//   8               4   length: 0, as in the game's other Havok chunks, by both rules
//   12              n   name, counted string                         "*NODE_NAME"
//   12+n            t   node transform chunk 17/2                    "*NODE_TM"
//   12+n+t          b1  first body's name, counted string            "*BODY1"
//   +b1             b2  second body's name, counted string           "*BODY2"
//   +b2             4   strength, real                               "*STRENGTH"
//   +4              4   damping, real                                "*DAMPING"
//   +8              1   allow interpenetrations, one byte (0 to 255) "*ALLOW_INTERPENETRATIONS"
//   +9              16  orientation quaternion, four reals in the    "*QUATERNION" and the line
//                       order of its text line                       "(  x<TAB>y<TAB>z<TAB>w )"
//
// The text is the game's: "*QUATERNION" stands alone on its line and the four values follow on the
// next. An empty body name is written as nothing after the TAB, as in the hinge.
#pragma once

#include "format/dispatch.hpp"
#include "format/records.hpp"

namespace gmf {
inline constexpr ChunkHeader kAngularDashpotHeader{49, 2};
inline constexpr std::string_view kAngularDashpotKeyword = "*GMID_HAVOK_ANGULAR_DASHPOT";

// Called after the keyword line.
Bytes compileAngularDashpot(compiler::Context& ctx, std::string_view parent);
void decompileAngularDashpot(decompiler::Context& ctx, int level);
const records::Record& angularDashpotRecord();
}  // namespace gmf
