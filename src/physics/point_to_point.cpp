#include "physics/point_to_point.hpp"

#include <string>

#include "physics/constraint_head.hpp"
#include "physics/fields.hpp"
#include "physics/paren_values.hpp"

namespace gmf {
namespace {

constexpr size_t kPointValues = 3;
constexpr std::string_view kPointLine = "*POINT 1";

}  // namespace

Bytes compiler::read_ObjectGMIDHavokPointToPoint(Context& frF, std::string_view solverName) {
  DocumentReader& doc = frF.doc;
  Payload p = physics::compileConstraintHead(frF, solverName);
  physics::readTrimmedField(doc);  // "*POINT 1"
  physics::compileParenValues(frF, kPointValues, p.bytes);
  physics::compileParenValues(frF, kPointValues, p.bytes);
  physics::readTrimmedField(doc);  // "}"
  return p.frameWithLength(kPointToPointHeader, 0);
}

void decompiler::read_ObjectHavokPointToPoint(Context& frF, int preTabNum, std::string_view solverName) {
  DocumentWriter& out = frF.out;
  const int level = preTabNum + 1;
  physics::decompileConstraintHead(frF, preTabNum, solverName, kPointToPointKeyword);
  out.line(level, kPointLine);
  physics::decompileParenValues(frF, level, kPointValues);
  physics::decompileParenValues(frF, level, kPointValues);
  out.close(preTabNum);
}

}  // namespace gmf
