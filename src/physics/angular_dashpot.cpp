#include "physics/angular_dashpot.hpp"

#include "physics/constraint_head.hpp"

namespace gmf {
namespace {

using records::Form;
using records::Row;
using records::Value;

// withHead copies the four head rows in front, so the table has eight rows and *STRENGTH sits at
// index 4.
constexpr auto kRows = physics::withHead(std::array<Row, 4>{{
    {.tag = "*STRENGTH", .value = Value::Real},
    {.tag = "*DAMPING", .value = Value::Real},
    {.tag = "*ALLOW_INTERPENETRATIONS", .value = Value::Byte},
    // "*QUATERNION" stands alone on its line and the four values follow on the next.
    {.tag = "*QUATERNION", .value = Value::Reals, .form = Form::Bracketed, .count = 4},
}});

const records::Record kAngularDashpot{.keyword = kAngularDashpotKeyword,
                                      .header = kAngularDashpotHeader,
                                      .rows = kRows,
                                      .compileLog = "GMID_AngularDashpot",
                                      .decompileLog = "GMID_AngularDashpot"};

}  // namespace

const records::Record& angularDashpotRecord() { return kAngularDashpot; }

Bytes compileAngularDashpot(compiler::Context& ctx, std::string_view parent) {
  return records::compileRecord(ctx, kAngularDashpot, parent).payload.frameStoringZero(kAngularDashpotHeader);
}

void decompileAngularDashpot(decompiler::Context& ctx, int level) {
  records::decompileRecord(ctx, kAngularDashpot, level);
  ctx.out.close(level);
}

}  // namespace gmf
