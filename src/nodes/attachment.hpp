// An attachment point of the object list: name, node transform and free user data whose own line
// breaks are kept byte for byte.
#pragma once

#include "core/dispatch.hpp"

namespace gmf::compiler {
Bytes read_ObjectGMIDAttachment(Context& frF, std::string_view parent);
}
namespace gmf::decompiler {
void read_ObjectAttachment(Context& frF, int preTabNum);
}
