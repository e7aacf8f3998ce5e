// The node transform record every placed object embeds: a name and four rows of three reals.
#pragma once

#include "core/dispatch.hpp"

namespace gmf::compiler {
Bytes read_ObjectTM(Context& frF, std::string_view parent);
}
namespace gmf::decompiler {
void read_ObjectNodeTM(Context& frF, int preTabNum);
}
