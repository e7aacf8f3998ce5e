// The wheel constraint (chunk 46/2), an entry of a constraint solver's list that holds a wheel hub to
// a body at a point along two axes. No document of the game shows its text; the game's car steering
// components hold it, joining the car's body group to each hub, hence our name for it.
//
// Binary layout, read off the game's carsteering1 to 3 (offsets from the start of the chunk; n, b1
// and b2 are the widths of the three counted strings, t the whole size of the transform chunk):
//
//   0               4   type 46
//   4               4   version 2
//   8               4   length: 0, as in the hinge, by both rules
//   12              n   name, counted string                         "*NODE_NAME"
//   12+n            t   node transform chunk 17/2                    "*NODE_TM"
//   12+n+t          b1  first body's name, counted string            "*BODY1"
//   +b1             b2  second body's name, counted string           "*BODY2"
//   +b2             12  point x, y, z, three reals                   "*POINT "
//   +12             12  first axis x, y, z, three reals              "*AXIS1 "
//   +24             12  second axis x, y, z, three reals             "*AXIS2 "
//   +36             20  five reals                                   "*PARAMETERS "
//
// The game's six wheel constraints (two in each file) agree on this shape: the point differs per
// hub, the axes are (0, 0, 1) and (0, 1, 0), and the five words after them are zero. Their meaning (likely the spin and suspension
// axes, then suspension and steering settings) is not shown by any document, so the tags name only
// what is certain; read as reals, every bit pattern comes back unchanged.
//
// Text form, in the style of the hinge's value lines: the keyword, one blank, the values separated
// by TABs. The compile requires exactly the number of values above, so a value is never dropped
// unnoticed.
//
//   *GMID_HAVOK_WHEEL_CONSTRAINT
//   {
//       *NODE_NAME<TAB>name
//       *NODE_TM block
//       *BODY1<TAB>name
//       *BODY2<TAB>name
//       *POINT x<TAB>y<TAB>z
//       *AXIS1 x<TAB>y<TAB>z
//       *AXIS2 x<TAB>y<TAB>z
//       *PARAMETERS a<TAB>b<TAB>c<TAB>d<TAB>e
//   }
#pragma once

#include "format/dispatch.hpp"
#include "format/records.hpp"

namespace gmf {
inline constexpr ChunkHeader kWheelHeader{46, 2};
inline constexpr std::string_view kWheelKeyword = "*GMID_HAVOK_WHEEL_CONSTRAINT";

// Called after the keyword line; solverName is for the log.
Bytes compileWheel(compiler::Context& ctx, std::string_view solverName);
// One chunk at the read position, written at level.
void decompileWheel(decompiler::Context& ctx, int level, std::string_view solverName);
const records::Record& wheelRecord();
}  // namespace gmf
