#include "physics/hinge.hpp"

#include "physics/constraint_head.hpp"

namespace gmf {

namespace {

using records::Form;
using records::Row;
using records::Value;

// These lines put one blank, not a TAB, after the tag.
constexpr auto kRows = physics::withHead(std::array<Row, 5>{{
    {.tag = "*POINT", .value = Value::Reals, .form = Form::Blank, .count = 3},
    {.tag = "*SPIN_AXIS", .value = Value::Reals, .form = Form::Blank, .count = 3},
    {.tag = "*IS_LIMITED", .value = Value::Byte, .form = Form::Blank},
    {.tag = "*FRICTION", .value = Value::Real, .form = Form::Blank},
    {.tag = "*ANGLE_LIMITS", .value = Value::Reals, .form = Form::Blank, .count = 2},
}});

// Built through constraintRecord so that its lines are read trimmed, as the list reads the keyword
// line before them.
const records::Record kHinge = physics::constraintRecord(kHingeKeyword, header::HavokHinge, kRows);

}  // namespace

const records::Record& hingeRecord() { return kHinge; }

Bytes compileHinge(compiler::Context& ctx, std::string_view solverName) {
  return records::compileRecord(ctx, kHinge, solverName).payload.frameStoringZero(header::HavokHinge);
}

void decompileHinge(decompiler::Context& ctx, int level, std::string_view solverName) {
  records::decompileRecord(ctx, kHinge, level, solverName);
  ctx.out.close(level);
}

}  // namespace gmf
