#include "physics/rigid_body.hpp"

#include <array>

#include "core/real_text.hpp"
#include "nodes/node_tm.hpp"
#include "physics/fields.hpp"

namespace gmf {

namespace {

using physics::FieldKind;
using physics::RecordField;

// From the mass to the display proxy name, in chunk order; the node transform follows.
constexpr std::array kBodyFields{
    RecordField{"*MASS", FieldKind::Real},
    RecordField{"*ELASTICITY", FieldKind::Real},
    RecordField{"*FRICTION", FieldKind::Real},
    RecordField{"*OPTIMIZATION_LEVEL", FieldKind::Real},
    RecordField{"*UNYIELDING", FieldKind::Integer},
    RecordField{"*SIMULATION_GEOMETRY", FieldKind::Integer},
    RecordField{"*GEOMETRY_PROXY_NAME", FieldKind::Name},
    RecordField{"*USE_DISPLAY_PROXY", FieldKind::Byte},
    RecordField{"*DISABLE_COLLISIONS", FieldKind::Byte},
    RecordField{"*INACTIVE", FieldKind::Byte},
    RecordField{"*DISPLAY_PROXY_NAME", FieldKind::Name},
};

constexpr std::string_view kStandard = "Standard";
constexpr std::string_view kPlane = "Plane";

}  // namespace

std::string havokGeoTypeName(int32_t code) {
  if (code == 0) return std::string(kStandard);
  if (code == 1) return std::string(kPlane);
  std::string s;
  appendInt(s, code);
  return s;
}

Bytes compiler::read_ObjectGMIDHavokRBItem(Context& frF, std::string_view parent) {
  auto scope = frF.doc.enter("*GMID_HAVOK_RIGIDBODY");
  frF.doc.readField();  // keyword
  frF.doc.readField();  // "{"
  Payload p;
  const ValueLine nameLine(frF.doc, frF.doc.readField());
  const std::string_view name = nameLine.name(1);
  appendString(p.bytes, name);
  frF.log.add("Compiled GMID_RB " + std::string(parent) + "." + std::string(name));

  physics::compileFields(frF, kBodyFields, p.bytes);
  p.embed(read_ObjectTM(frF, parent));

  // Every code has a text, so none is lost: the game's planes are type 1.
  const ValueLine geoType(frF.doc, frF.doc.readField());
  const std::string_view type = physics::trimBlanks(geoType.at(1));
  const int32_t code = type == kStandard ? 0
                       : type == kPlane  ? 1
                                         : physics::strictInteger(frF.doc, geoType.line(), type, geoType.tag());
  appendInteger(p.bytes, code);

  const ValueLine children(frF.doc, frF.doc.readField());
  appendInteger(p.bytes, children.integer(1));
  frF.doc.readField();  // "}"
  return p.frameWithLength(header::HavokRigidBody, 0);
}

void decompiler::read_ObjectHavokRBItem(Context& frF, int preTabNum) {
  frF.in.getBytes(8);
  frF.in.getInteger();
  const std::string_view name = frF.in.getString();
  frF.log.add("Decompiled GMID_RBCollection.RigidBody " + std::string(name.empty() ? "(null)" : name));

  DocumentWriter& out = frF.out;
  out.open(preTabNum, "*GMID_HAVOK_RIGIDBODY");
  out.name(preTabNum + 1, "*NODE_NAME", name);
  physics::decompileFields(frF, preTabNum + 1, kBodyFields);
  read_ObjectNodeTM(frF, preTabNum + 1);
  out.text(preTabNum + 1, "*HAVOK_GEO_TYPE", havokGeoTypeName(frF.in.getInteger()));
  out.integer(preTabNum + 1, "*NUMBER_OF_CHILDREN", frF.in.getInteger());
  out.close(preTabNum);
}

}  // namespace gmf
