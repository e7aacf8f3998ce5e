// The scene record: file name, frame range, timing and the two static colours.
#pragma once

#include "core/dispatch.hpp"

namespace gmf::compiler {
Bytes read_Scene(Context& frF, std::string_view parent);
}
namespace gmf::decompiler {
void read_Scene(Context& frF, int preTabNum);
}
