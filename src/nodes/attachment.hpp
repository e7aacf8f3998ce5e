// An attachment point of the object list: name, node transform and free user data whose own line
// breaks are kept byte for byte.
#pragma once

#include "format/dispatch.hpp"
#include "format/records.hpp"

namespace gmf {
// Called after the "*GMID_ATTACHMENTPT" keyword line.
Bytes compileAttachment(compiler::Context& ctx, std::string_view parent);
void decompileAttachment(decompiler::Context& ctx, int level);
// The flat part, in front of the user data.
const records::Record& attachmentRecord();
}  // namespace gmf
