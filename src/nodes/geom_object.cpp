#include "nodes/geom_object.hpp"

#include <utility>

#include "nodes/mesh.hpp"
#include "nodes/node_tm.hpp"

namespace gmf::compiler {

Bytes read_ObjectGEO(Context& frF, std::string_view parent) {
  DocumentReader& doc = frF.doc;
  doc.readField();  // "{"
  const ValueLine nameLine(doc, doc.readField());
  // The log names the object as written, so that a later failure points at the right block.
  const std::string_view written = nameLine.at(1);
  frF.log.add("Compiled GEO " + std::string(written));

  Payload p;
  appendString(p.bytes, nameLine.name());
  Field next = doc.readField();
  if (const ValueLine line(doc, next); line.tag() == "*NODE_PARENT") {
    appendString(p.bytes, line.name());
    next = doc.readField();
  } else {
    appendString(p.bytes, {});
  }
  p.bytes.push_back(static_cast<char>(ValueLine(doc, next).byte()));
  p.embed(read_ObjectTM(frF, parent));
  p.embed(read_ObjectGEOMesh(frF, parent, written));
  doc.readField();  // "}"
  return std::move(p).frame(header::GeomObject);
}

}  // namespace gmf::compiler

namespace gmf::decompiler {

void read_ObjectGEO(Context& frF, int preTabNum) {
  BinaryReader& in = frF.in;
  in.getBytes(8);
  in.getInteger();
  const std::string_view name = in.getString();
  const std::string_view parentName = in.getString();
  const auto shading = static_cast<uint8_t>(in.getBytes(1)[0]);
  frF.log.add("Decompiled GEO " + std::string(name.empty() ? std::string_view("(null)") : name));

  DocumentWriter& out = frF.out;
  out.open(preTabNum, "*GEOMOBJECT");
  out.name(preTabNum + 1, "*NODE_NAME", name);
  if (!parentName.empty()) out.text(preTabNum + 1, "*NODE_PARENT", parentName);
  out.integer(preTabNum + 1, "*NODE_SHADEVERTS", shading);
  read_ObjectNodeTM(frF, preTabNum + 1);
  read_ObjectGEOMesh(frF, preTabNum + 1);
  out.close(preTabNum);
}

}  // namespace gmf::decompiler
