/*
 * Converts a point-to-point constraint between text and binary. Its only row beyond the shared
 * head covers a tag line and two bracketed lines of three reals, 24 bytes in the chunk.
 */
#include "physics/point_to_point.hpp"

#include "physics/constraint_head.hpp"

namespace gmf {
namespace {

using records::Form;
using records::Row;
using records::Value;

// The point in each body's frame, on the two lines after "*POINT 1".
constexpr auto kRows = physics::withHead(std::array<Row, 1>{{
    {.tag = "*POINT 1", .value = Value::Reals, .form = Form::Bracketed, .count = 3, .lines = 2},
}});

const records::Record kPointToPoint =
    physics::constraintRecord(kPointToPointKeyword, kPointToPointHeader, kRows);

}  // namespace

const records::Record& pointToPointRecord() { return kPointToPoint; }

Bytes compilePointToPoint(compiler::Context& ctx, std::string_view solverName) {
  // Framed with the header that the table of kinds compares, so a compiled chunk is dispatched
  // back to this module.
  return records::compileRecord(ctx, kPointToPoint, solverName).payload.frameStoringZero(kPointToPointHeader);
}

void decompilePointToPoint(decompiler::Context& ctx, int level, std::string_view solverName) {
  records::decompileRecord(ctx, kPointToPoint, level, solverName);
  ctx.out.close(level);
}

}  // namespace gmf
