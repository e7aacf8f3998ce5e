// The scene record: file name, frame range, timing and the two static colours.
#pragma once

#include "format/dispatch.hpp"
#include "format/records.hpp"

namespace gmf {
// Reads the scene block from its "*SCENE" line through its "}".
Bytes compileScene(compiler::Context& ctx, std::string_view parent);
// The scene chunk at the read position, written at level.
void decompileScene(decompiler::Context& ctx, int level);
const records::Record& sceneRecord();
}  // namespace gmf
