// The opening every constraint of a constraint list shares: its name, its node transform and the
// names of the two bodies it joins.
#pragma once

#include "core/dispatch.hpp"

namespace gmf::physics {

// Reads "{", the name line, the node transform and the two body lines; returns the payload so far.
Payload compileConstraintHead(compiler::Context& frF, std::string_view solverName);
// Reads the chunk's header, name, transform and bodies and writes the block's first lines.
void decompileConstraintHead(decompiler::Context& frF, int preTabNum, std::string_view solverName,
                             std::string_view keyword);

}  // namespace gmf::physics
