// A material: reference number, name, class, colours, reals and coded settings, then its texture
// list and its sub-materials, which nest through the material list to any depth.
#pragma once

#include "format/dispatch.hpp"
#include "format/records.hpp"

namespace gmf {
// Reads one material block from its "*MATERIAL" line through its "}".
Bytes compileMaterial(compiler::Context& ctx, std::string_view parent);
// One material chunk at the read position, written at level.
void decompileMaterial(decompiler::Context& ctx, int level);
// The material's declaration.
const records::Record& materialRecord();
}  // namespace gmf
