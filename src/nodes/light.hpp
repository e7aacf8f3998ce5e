// A light of the object list: name, node transform, type, shadow mode, colour, intensity and
// attenuation, with the bytes the text form has no line for kept as "*RESERVED" lines.
#pragma once

#include "format/dispatch.hpp"
#include "format/records.hpp"

namespace gmf {
// Called after the "*LIGHT" keyword line.
Bytes compileLight(compiler::Context& ctx, std::string_view parent);
void decompileLight(decompiler::Context& ctx, int level);
const records::Record& lightRecord();
}  // namespace gmf
