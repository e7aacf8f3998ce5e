#include "physics/sim_object.hpp"

#include <array>
#include <string>

#include "physics/fields.hpp"

namespace gmf {

namespace {

using physics::FieldKind;
using physics::RecordField;

// Everything after the gravity line, in chunk order.
constexpr std::array kSettings{
    RecordField{"*WORLDSCALE", FieldKind::Real},
    RecordField{"*SIMTOLERANCE", FieldKind::Real},
    RecordField{"*RESOLVER", FieldKind::Integer},
    RecordField{"*INCLUDE_DRAG", FieldKind::Byte},
    RecordField{"*LINEAR_DRAG", FieldKind::Real},
    RecordField{"*ANGULAR_DRAG", FieldKind::Real},
    RecordField{"*INCLUDE_DEACTIVATOR", FieldKind::Byte},
    RecordField{"*SHORTFREQ", FieldKind::Real},
    RecordField{"*LONGFREQ", FieldKind::Real},
    RecordField{"*USE_FAST_SUBSPACE", FieldKind::Byte},
    RecordField{"*UPDATES_PER_TIMESTEP", FieldKind::Real},
    RecordField{"*NUM_COLLISION_PAIRS", FieldKind::Integer},
};

// The game stores this chunk's length four short of its payload.
constexpr int64_t kLengthShortfall = 4;

}  // namespace

Bytes compiler::read_ObjectGMIDHavokSimObject(Context& frF, std::string_view) {
  frF.doc.readField();  // "{"
  Payload p;
  const ValueLine nameLine(frF.doc, frF.doc.readField());
  const std::string_view name = nameLine.name(1);
  appendString(p.bytes, name);
  frF.log.add("Compiled GMID_simobject " + std::string(name));

  // The three gravity components share one value, separated by single spaces.
  const ValueLine gravity(frF.doc, frF.doc.readField());
  const auto xyz = physics::splitAt(gravity.at(1), ' ');
  if (xyz.size() < 3) gravity.fail("expected three numbers separated by spaces after " + std::string(gravity.tag()));
  for (size_t i = 0; i < 3; ++i) appendFloat(p.bytes, toReal(xyz[i]));

  physics::compileFields(frF, kSettings, p.bytes);
  frF.doc.readField();  // "}"
  return p.frame(header::HavokSimObject, kLengthShortfall);
}

void decompiler::read_ObjectHavokSimObject(Context& frF, int preTabNum) {
  frF.in.getBytes(8);
  frF.in.getInteger();
  const std::string_view name = frF.in.getString();
  float gravity[3];
  for (float& g : gravity) g = frF.in.getFloat();
  frF.log.add("Decompiled GMID_simobject " + std::string(name.empty() ? "(null)" : name));

  DocumentWriter& out = frF.out;
  out.open(preTabNum, "*GMID_HAVOK_SIMOBJECT");
  out.name(preTabNum + 1, "*NODE_NAME", name);
  out.begin(preTabNum + 1).put("*GRAVITY").tab().putReal(gravity[0]).put(' ').putReal(gravity[1]).put(' ')
      .putReal(gravity[2]).end();
  physics::decompileFields(frF, preTabNum + 1, kSettings);
  out.close(preTabNum);
}

}  // namespace gmf
