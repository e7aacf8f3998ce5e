// The material and object lists, the object dispatch, and the skipping of objects of unknown kinds.
#pragma once

#include "core/dispatch.hpp"

namespace gmf::compiler {
// Called just after the list's keyword line.
Bytes read_MaterialList(Context& frF, std::string_view parent);
Bytes read_ObjectList(Context& frF, std::string_view parent);
// One object: its keyword line, then its kind's reader; empty for a kind that cannot be converted.
Bytes read_Object(Context& frF, std::string_view parent);
// Consumes the rest of a block whose keyword line was read, recording it in frF.skipped.
void read_ObjectSkip(Context& frF);
}  // namespace gmf::compiler

namespace gmf::decompiler {
void read_MaterialList(Context& frF, int preTabNum);
void read_ObjectList(Context& frF, int preTabNum);
}  // namespace gmf::decompiler
