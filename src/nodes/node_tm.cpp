#include "nodes/node_tm.hpp"

namespace gmf::compiler {

Bytes read_ObjectTM(Context& frF, std::string_view) {
  DocumentReader& doc = frF.doc;
  auto scope = doc.enter("*NODE_TM");
  doc.readField();
  doc.readField();
  Payload p;
  appendString(p.bytes, ValueLine(doc, doc.readField()).name());
  for (int row = 0; row < 4; ++row) {
    // The row keyword ends in a blank of its own: the values start at the 10th character.
    const ValueLine values(doc, doc.readField(), 9);
    for (size_t i = 0; i < 3; ++i) appendFloat(p.bytes, values.real(i));
  }
  doc.readField();
  return p.frame(header::NodeTM);
}

}  // namespace gmf::compiler

namespace gmf::decompiler {

void read_ObjectNodeTM(Context& frF, int preTabNum) {
  BinaryReader& in = frF.in;
  in.getBytes(8);
  in.getInteger();
  const std::string_view name = in.getString();
  float rows[12];
  for (float& v : rows) v = in.getFloat();
  DocumentWriter& out = frF.out;
  out.open(preTabNum, "*NODE_TM");
  out.name(preTabNum + 1, "*NODE_NAME", name);
  static constexpr std::string_view kRows[] = {"*TM_ROW0 ", "*TM_ROW1 ", "*TM_ROW2 ", "*TM_ROW3 "};
  for (int r = 0; r < 4; ++r) {
    out.begin(preTabNum + 1).put(kRows[r]).putReal(rows[3 * r]).tab().putReal(rows[3 * r + 1]).tab().putReal(rows[3 * r + 2]).end();
  }
  out.close(preTabNum);
}

}  // namespace gmf::decompiler
