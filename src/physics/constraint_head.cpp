#include "physics/constraint_head.hpp"

#include <string>

#include "nodes/node_tm.hpp"
#include "physics/fields.hpp"

namespace gmf::physics {

Payload compileConstraintHead(compiler::Context& frF, std::string_view solverName) {
  DocumentReader& doc = frF.doc;
  readTrimmedField(doc);  // "{"
  const std::string_view name = ValueLine(doc, readTrimmedField(doc)).name();
  frF.log.add("Compiled ConstraintSolver " + std::string(solverName) + "." + std::string(name));
  Payload p;
  appendString(p.bytes, name);
  p.embed(compiler::read_ObjectTM(frF, solverName));
  for (int i = 0; i < 2; ++i) appendString(p.bytes, ValueLine(doc, readTrimmedField(doc)).name());  // "*BODY1", "*BODY2"
  return p;
}

void decompileConstraintHead(decompiler::Context& frF, int preTabNum, std::string_view solverName,
                             std::string_view keyword) {
  BinaryReader& in = frF.in;
  DocumentWriter& out = frF.out;
  const int level = preTabNum + 1;
  // Skips the chunk's type, version and length, 4 bytes each, to reach the name.
  in.getBytes(12);
  const std::string_view name = in.getString();
  // "(null)" stands in for an empty name in the log only; the text gets the name as read.
  frF.log.add("Decompiled GMID_ConstraintSolver " + std::string(solverName) + "." +
              std::string(name.empty() ? "(null)" : name));
  out.open(preTabNum, keyword);
  out.checkTrimmed("*NODE_NAME", name);  // the constraint's lines are read back trimmed
  out.name(level, "*NODE_NAME", name);
  decompiler::read_ObjectNodeTM(frF, level);
  for (const char* tag : {"*BODY1", "*BODY2"}) {
    const std::string_view body = in.getString();
    out.checkTrimmed(tag, body);
    out.text(level, tag, body);
  }
}

}  // namespace gmf::physics
