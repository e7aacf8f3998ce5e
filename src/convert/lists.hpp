// The material and object lists, the object dispatch, and the skipping of objects of unknown kinds.
#pragma once

#include "format/dispatch.hpp"

namespace gmf::compiler {
// Called just after the list's keyword line.
Bytes compileMaterialList(Context& ctx, std::string_view parent);
Bytes compileObjectList(Context& ctx, std::string_view parent);
// One object: its keyword line, then its kind's reader; empty for a kind that cannot be converted.
Bytes compileObject(Context& ctx, std::string_view parent);
// Consumes the rest of a block whose keyword line was read, recording it in ctx.skipped.
void skipObject(Context& ctx);
}  // namespace gmf::compiler

namespace gmf::decompiler {
void decompileMaterialList(Context& ctx, int level);
void decompileObjectList(Context& ctx, int level);
}  // namespace gmf::decompiler
