// A light of the object list: name, node transform, type, shadow mode, colour, intensity and
// attenuation, with the bytes the text form has no line for kept as "*RESERVED" lines.
#pragma once

#include "core/dispatch.hpp"

namespace gmf::compiler {
Bytes read_ObjectLight(Context& frF, std::string_view parent);
}
namespace gmf::decompiler {
void read_ObjectLight(Context& frF, int preTabNum);
}
