// A material: reference number, name, class, colours, reals and coded settings, then its texture
// list and its sub-materials, which nest through the material list to any depth.
#pragma once

#include "core/dispatch.hpp"

namespace gmf::compiler {
// Reads one material block from its "*MATERIAL" line through its "}".
Bytes read_Material(Context& frF, std::string_view parent);
}
namespace gmf::decompiler {
void read_Material(Context& frF, int preTabNum);
}
