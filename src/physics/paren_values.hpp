// The "(  x<TAB>y<TAB>z )" value lines of the game's dashpot and point-to-point blocks: a bracket,
// two blanks, reals separated by TABs, a blank and a closing bracket, with no tag of their own.
#pragma once

#include <cstddef>

#include "core/dispatch.hpp"

namespace gmf::physics {

// Reads the next line as such a line of exactly `count` reals and appends them as 32-bit reals.
// A line that is not bracketed or holds another number of values is malformed input.
void compileParenValues(compiler::Context& frF, size_t count, Bytes& out);
// Reads `count` reals at the read position and writes them as one such line at level `tabs`.
void decompileParenValues(decompiler::Context& frF, int tabs, size_t count);

}  // namespace gmf::physics
