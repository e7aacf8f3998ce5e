// The node transform record every placed object embeds: a name and four rows of three reals.
#pragma once

#include "format/dispatch.hpp"
#include "format/records.hpp"

namespace gmf {
// Called after the "*NODE_TM" keyword line.
Bytes compileNodeTM(compiler::Context& ctx, std::string_view parent);
// One node transform chunk at the read position, written at level.
void decompileNodeTM(decompiler::Context& ctx, int level);
const records::Record& nodeTMRecord();

// The row of a record that embeds a node transform.
inline constexpr records::Row kNodeTMRow{.tag = "*NODE_TM",
                                         .value = records::Value::Chunk,
                                         .header = header::NodeTM,
                                         .compile = compileNodeTM,
                                         .decompile = decompileNodeTM};
}  // namespace gmf
