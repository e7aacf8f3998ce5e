#include "physics/point_to_point.hpp"

#include <string>

#include "nodes/node_tm.hpp"
#include "physics/fields.hpp"
#include "physics/paren_values.hpp"

namespace gmf {
namespace {

constexpr size_t kPointValues = 3;
constexpr std::string_view kPointLine = "*POINT 1";

}  // namespace

Bytes compiler::read_ObjectGMIDHavokPointToPoint(Context& frF, std::string_view solverName) {
  DocumentReader& doc = frF.doc;
  physics::readTrimmedField(doc);  // "{"

  const std::string_view name = ValueLine(doc, physics::readTrimmedField(doc)).name();
  frF.log.add("Compiled ConstraintSolver " + std::string(solverName) + "." + std::string(name));

  Payload p;
  appendString(p.bytes, name);
  p.embed(read_ObjectTM(frF, solverName));
  appendString(p.bytes, ValueLine(doc, physics::readTrimmedField(doc)).name());  // "*BODY1"
  appendString(p.bytes, ValueLine(doc, physics::readTrimmedField(doc)).name());  // "*BODY2"
  physics::readTrimmedField(doc);  // "*POINT 1"
  physics::compileParenValues(frF, kPointValues, p.bytes);
  physics::compileParenValues(frF, kPointValues, p.bytes);
  physics::readTrimmedField(doc);  // "}"
  return p.frameWithLength(kPointToPointHeader, 0);
}

void decompiler::read_ObjectHavokPointToPoint(Context& frF, int preTabNum, std::string_view solverName) {
  BinaryReader& in = frF.in;
  DocumentWriter& out = frF.out;
  const int level = preTabNum + 1;
  in.getBytes(8);
  in.getInteger();
  const std::string_view name = in.getString();
  frF.log.add("Decompiled GMID_ConstraintSolver " + std::string(solverName) + "." +
              std::string(name.empty() ? "(null)" : name));

  out.open(preTabNum, kPointToPointKeyword);
  out.checkTrimmed("*NODE_NAME", name);  // the constraint's lines are read back trimmed
  out.name(level, "*NODE_NAME", name);
  read_ObjectNodeTM(frF, level);
  for (const char* tag : {"*BODY1", "*BODY2"}) {
    const std::string_view body = in.getString();
    out.checkTrimmed(tag, body);
    out.text(level, tag, body);
  }
  out.line(level, kPointLine);
  physics::decompileParenValues(frF, level, kPointValues);
  physics::decompileParenValues(frF, level, kPointValues);
  out.close(preTabNum);
}

}  // namespace gmf
