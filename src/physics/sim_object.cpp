#include "physics/sim_object.hpp"

namespace gmf {

namespace {

using records::Form;
using records::Value;

// A field that a row does not name keeps the default records::Row gives it.
const records::Row kRows[]{
    {.tag = "*NODE_NAME", .value = Value::Name},
    // The three gravity components share one value, separated by single blanks.
    {.tag = "*GRAVITY", .value = Value::Reals, .form = Form::Spaced, .count = 3},
    {.tag = "*WORLDSCALE", .value = Value::Real},
    {.tag = "*SIMTOLERANCE", .value = Value::Real},
    {.tag = "*RESOLVER", .value = Value::Integer},
    {.tag = "*INCLUDE_DRAG", .value = Value::Byte},
    {.tag = "*LINEAR_DRAG", .value = Value::Real},
    {.tag = "*ANGULAR_DRAG", .value = Value::Real},
    {.tag = "*INCLUDE_DEACTIVATOR", .value = Value::Byte},
    {.tag = "*SHORTFREQ", .value = Value::Real},
    {.tag = "*LONGFREQ", .value = Value::Real},
    {.tag = "*USE_FAST_SUBSPACE", .value = Value::Byte},
    {.tag = "*UPDATES_PER_TIMESTEP", .value = Value::Real},
    {.tag = "*NUM_COLLISION_PAIRS", .value = Value::Integer},
};

const records::Record kSimObject{.keyword = "*GMID_HAVOK_SIMOBJECT",
                                 .header = header::HavokSimObject,
                                 .rows = kRows,
                                 .compileLog = "GMID_simobject",
                                 .decompileLog = "GMID_simobject"};

}  // namespace

const records::Record& simObjectRecord() { return kSimObject; }

Bytes compileSimObject(compiler::Context& ctx, std::string_view parent) {
  return records::compileRecord(ctx, kSimObject, parent).payload.frame(header::HavokSimObject, uncounted::SimObject);
}

void decompileSimObject(decompiler::Context& ctx, int level) {
  records::decompileRecord(ctx, kSimObject, level);
  ctx.out.close(level);
}

}  // namespace gmf
