/*
 * Converts a node transform between its text block and its binary chunk, with one row table
 * describing the layout for both directions. Other records embed it through kNodeTMRow, whose
 * function pointers lead to the two converters here.
 */
#include "nodes/node_tm.hpp"

namespace gmf {

namespace {

using records::Form;
using records::Value;

// The row keyword ends in a blank of its own, the values follow it separated by TABs.
const records::Row kRows[]{
    {.tag = "*NODE_NAME", .value = Value::Name},
    {.tag = "*TM_ROW0", .value = Value::Reals, .form = Form::Blank, .count = 3},
    {.tag = "*TM_ROW1", .value = Value::Reals, .form = Form::Blank, .count = 3},
    {.tag = "*TM_ROW2", .value = Value::Reals, .form = Form::Blank, .count = 3},
    {.tag = "*TM_ROW3", .value = Value::Reals, .form = Form::Blank, .count = 3},
};

const records::Record kNodeTM{.keyword = "*NODE_TM", .header = header::NodeTM, .rows = kRows, .logged = false};

}  // namespace

const records::Record& nodeTMRecord() { return kNodeTM; }

Bytes compileNodeTM(compiler::Context& ctx, std::string_view parent) {
  auto scope = ctx.doc.enter(kNodeTM.keyword);
  return records::compileRecord(ctx, kNodeTM, parent).payload.frame(header::NodeTM);
}

void decompileNodeTM(decompiler::Context& ctx, int level) {
  records::decompileRecord(ctx, kNodeTM, level);
  // The record writer leaves the block open so that a record with nested parts can add them first;
  // this one has none and closes at once.
  ctx.out.close(level);
}

}  // namespace gmf
