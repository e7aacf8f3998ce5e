#include "core/scene.hpp"

namespace gmf::compiler {

// Fields are taken by position, with no tag compared here: two are read and dropped before the
// name, and one more after the second colour.
Bytes read_Scene(Context& frF, std::string_view) {
  DocumentReader& doc = frF.doc;
  frF.log.add("");
  frF.log.add("Compiling Scene:");
  frF.log.add("--------------------");
  auto scope = doc.enter("*SCENE");
  doc.readField();
  doc.readField();
  Payload p;
  const ValueLine name(doc, doc.readField());
  appendString(p.bytes, name.name());
  frF.log.add("Name: " + std::string(name.at(1)));
  for (int i = 0; i < 4; ++i) appendInteger(p.bytes, ValueLine(doc, doc.readField()).integer());
  for (int i = 0; i < 2; ++i) p.bytes += ValueLine(doc, doc.readField()).colour();
  frF.log.add("");
  doc.readField();
  return p.frame(header::Scene);
}

}  // namespace gmf::compiler

namespace gmf::decompiler {

// The 8 bytes and the integer ahead of the name are read only to move past them; ints[0] to
// ints[3] then keep the record's order.
void read_Scene(Context& frF, int) {
  BinaryReader& in = frF.in;
  in.getBytes(8);
  in.getInteger();
  const std::string_view name = in.getString();
  int32_t ints[4];
  for (int32_t& v : ints) v = in.getInteger();
  const std::string background = in.getRGB();
  const std::string ambient = in.getRGB();
  frF.log.add("Name: " + std::string(name));
  DocumentWriter& out = frF.out;
  out.open(0, "*SCENE");
  out.text(1, "*SCENE_FILENAME", name);
  out.integer(1, "*SCENE_FIRSTFRAME", ints[0]);
  out.integer(1, "*SCENE_LASTFRAME", ints[1]);
  out.integer(1, "*SCENE_FRAMESPEED", ints[2]);
  out.integer(1, "*SCENE_TICKSPERFRAME", ints[3]);
  out.text(1, "*SCENE_BACKGROUND_STATIC", background);
  out.text(1, "*SCENE_AMBIENT_STATIC", ambient);
  out.close(0);
}

}  // namespace gmf::decompiler
