#include "physics/angular_dashpot.hpp"

#include <string>

#include "nodes/node_tm.hpp"
#include "physics/paren_values.hpp"

namespace gmf {
namespace {

constexpr size_t kQuaternionValues = 4;

}  // namespace

Bytes compiler::read_ObjectGMIDHavokAngularDashpot(Context& frF, std::string_view parent) {
  DocumentReader& doc = frF.doc;
  doc.readField();  // "{"

  const ValueLine nameLine(doc, doc.readField());
  const std::string_view name = nameLine.name();
  frF.log.add("Compiled GMID_AngularDashpot " + std::string(name));

  Payload p;
  appendString(p.bytes, name);
  p.embed(read_ObjectTM(frF, parent));
  appendString(p.bytes, ValueLine(doc, doc.readField()).name());  // "*BODY1"
  appendString(p.bytes, ValueLine(doc, doc.readField()).name());  // "*BODY2"
  appendFloat(p.bytes, ValueLine(doc, doc.readField()).real());   // "*STRENGTH"
  appendFloat(p.bytes, ValueLine(doc, doc.readField()).real());   // "*DAMPING"
  p.bytes.push_back(static_cast<char>(ValueLine(doc, doc.readField()).byte()));  // "*ALLOW_INTERPENETRATIONS"
  doc.readField();  // "*QUATERNION"
  physics::compileParenValues(frF, kQuaternionValues, p.bytes);
  doc.readField();  // "}"
  return p.frameWithLength(kAngularDashpotHeader, 0);
}

void decompiler::read_ObjectHavokAngularDashpot(Context& frF, int preTabNum) {
  BinaryReader& in = frF.in;
  DocumentWriter& out = frF.out;
  const int level = preTabNum + 1;
  in.getBytes(8);
  in.getInteger();
  const std::string_view name = in.getString();
  frF.log.add("Decompiled GMID_AngularDashpot " + std::string(name.empty() ? "(null)" : name));

  out.open(preTabNum, kAngularDashpotKeyword);
  out.name(level, "*NODE_NAME", name);
  read_ObjectNodeTM(frF, level);
  out.text(level, "*BODY1", in.getString());
  out.text(level, "*BODY2", in.getString());
  out.real(level, "*STRENGTH", in.getFloat());
  out.real(level, "*DAMPING", in.getFloat());
  out.integer(level, "*ALLOW_INTERPENETRATIONS", static_cast<uint8_t>(in.getBytes(1)[0]));
  out.line(level, "*QUATERNION");
  physics::decompileParenValues(frF, level, kQuaternionValues);
  out.close(preTabNum);
}

}  // namespace gmf
