// The camera object (chunk 4/2, "*CAMERA"): a named camera with its own transform, a target
// transform, and its clipping, field-of-view and target-distance values.
//
// Binary layout, read off the game's practice arena (offsets from the start of the chunk; n is the
// width of the name field, t1 and t2 the whole sizes of the two embedded transform chunks):
//
//   0            4   type 4
//   4            4   version 2
//   8            4   length: payload bytes - 4 (the game leaves one word uncounted, as for the light);
//                    the payload rule stores the payload bytes
//   12           n   camera name, counted string                     "*NODE_NAME"
//   12+n         t1  node transform chunk 17/2 of the camera         "*NODE_TM"
//   12+n+t1      4   camera type, integer: 1 = "Target"              "*CAMERA_TYPE"
//   16+n+t1      t2  node transform chunk 17/2 of the target         "*NODE_TM"
//   16+n+t1+t2   4   a word the game's documents do not show         "*CAMERA_RESERVED"
//   +4           4   real                                            "*CAMERA_HITHER"
//   +8           4   real                                            "*CAMERA_YON"
//   +12          4   real                                            "*CAMERA_NEAR"
//   +16          4   real                                            "*CAMERA_FAR"
//   +20          4   real                                            "*CAMERA_FOV"
//   +24          4   real                                            "*CAMERA_TDIST"
//
// The binary holds seven words after the target's transform where the game's documents write six
// lines; the four words in front of "*CAMERA_FAR" are all zero in the game's only camera, so which
// of them is the unshown one cannot be told. We take the first. So that no file loses it, a word
// that is not all zero bits is written as a "*CAMERA_RESERVED" real line in front of
// "*CAMERA_HITHER"; the compile reads that line when it stands there and stores zero otherwise, so
// the game's own documents compile unchanged.
//
// The type line is written before the camera's transform (the game's order) although its word is
// stored after it. Any type other than 1 is written as its decimal code and read back as such.
#pragma once

#include "format/dispatch.hpp"
#include "format/records.hpp"

namespace gmf {
inline constexpr ChunkHeader kCameraHeader{4, 2};
inline constexpr std::string_view kCameraKeyword = "*CAMERA";

// Called after the "*CAMERA" keyword line.
Bytes compileCamera(compiler::Context& ctx, std::string_view parent);
void decompileCamera(decompiler::Context& ctx, int level);
const records::Record& cameraRecord();
}  // namespace gmf
