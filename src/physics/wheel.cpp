/*
 * Converts a wheel constraint between text and binary by one table, made of the rows withHead
 * supplies and the four value rows given here.
 */
#include "physics/wheel.hpp"

#include "physics/constraint_head.hpp"

namespace gmf {
namespace {

using records::Form;
using records::Row;
using records::Value;

// The counts 3 + 3 + 3 + 5 make 14 reals, the last 56 bytes of the chunk.
constexpr auto kRows = physics::withHead(std::array<Row, 4>{{
    {.tag = "*POINT", .value = Value::Reals, .form = Form::Blank, .count = 3},
    {.tag = "*AXIS1", .value = Value::Reals, .form = Form::Blank, .count = 3},
    {.tag = "*AXIS2", .value = Value::Reals, .form = Form::Blank, .count = 3},
    {.tag = "*PARAMETERS", .value = Value::Reals, .form = Form::Blank, .count = 5},
}});

const records::Record kWheel = physics::constraintRecord(kWheelKeyword, kWheelHeader, kRows);

}  // namespace

const records::Record& wheelRecord() { return kWheel; }

Bytes compileWheel(compiler::Context& ctx, std::string_view solverName) {
  // The chunk's length field is stored as 0, not as the payload's size.
  return records::compileRecord(ctx, kWheel, solverName).payload.frameStoringZero(kWheelHeader);
}

void decompileWheel(decompiler::Context& ctx, int level, std::string_view solverName) {
  records::decompileRecord(ctx, kWheel, level, solverName);
  ctx.out.close(level);
}

}  // namespace gmf
