#include "nodes/mesh_channels.hpp"

#include <algorithm>
#include <bit>
#include <string>

namespace gmf::compiler {

namespace {

// The value of a face part after its label ("A:   7" from the 3rd character on); a part shorter than
// its label has no value.
std::string_view after(std::string_view part, size_t label) { return part.substr(std::min(label, part.size())); }

}  // namespace

void read_ObjectGEOList(Context& frF, int64_t listAmount, ListKind dataType, Bytes& out) {
  DocumentReader& doc = frF.doc;
  doc.readField();  // "{"
  for (int64_t i = 0; i < listAmount; ++i) {
    const ValueLine item(doc, doc.readField());
    // An item's values are gathered and appended at once: lists run to millions of items.
    char values[16];
    auto put = [&values](size_t k, uint32_t v) {
      for (size_t b = 0; b < 4; ++b) values[4 * k + b] = static_cast<char>(v >> (8 * b));
    };
    switch (dataType) {
      case ListKind::Reals:
        for (size_t k = 0; k < 3; ++k) put(k, std::bit_cast<uint32_t>(item.real(2 + k)));
        out.append(values, 12);
        break;
      case ListKind::Face:
        item.at(5);  // the one check for all four parts, read below without one
        for (size_t k = 0; k < 3; ++k) {
          put(k, static_cast<uint32_t>(toInteger(doc, item.line(), after(item.part(2 + k), 2))));
        }
        put(3, static_cast<uint32_t>(toInteger(doc, item.line(), after(item.part(5), 11))));
        out.append(values, 16);
        break;
      case ListKind::Indices:
        for (size_t k = 0; k < 3; ++k) put(k, static_cast<uint32_t>(item.integer(2 + k)));
        out.append(values, 12);
        break;
    }
  }
  doc.readField();  // "}"
}

void read_MappingChannel(Context& frF, const ValueLine& keywordLine, int32_t faceCount,
                         std::string_view objectName, Bytes& out) {
  DocumentReader& doc = frF.doc;
  auto scope = doc.enter("*MESH_MAPPINGCHANNEL");
  const int32_t channel = keywordLine.integer();
  doc.readField();  // "{"
  const int32_t vertices = ValueLine(doc, doc.readField()).integer();
  doc.readField();  // "*MESH_TVERTLIST"
  // The face count follows the vertex list; its two places in the channel's fields are filled then.
  const size_t fields = out.size();
  out.resize(fields + 32);
  read_ObjectGEOList(frF, vertices, ListKind::Reals, out);
  const ValueLine facesLine(doc, doc.readField());
  const int32_t faces = facesLine.integer();
  if (std::max(faces, 0) != std::max(faceCount, 0)) {
    facesLine.fail("object " + std::string(objectName) + ": mapping channel " + std::to_string(channel) + " has " +
                   std::to_string(faces) + " texture faces, the mesh " + std::to_string(faceCount));
  }
  Bytes head;
  for (int32_t v : {channel, vertices, 0, faces, 0, 0, vertices, faces}) appendInteger(head, v);
  out.replace(fields, head.size(), head);
  doc.readField();  // "*MESH_TFACELIST"
  read_ObjectGEOList(frF, faces, ListKind::Indices, out);
  doc.readField();  // "}"
}

}  // namespace gmf::compiler

namespace gmf::decompiler {

namespace {

int32_t loadInteger(std::string_view data, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data() + at);
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
}

// A list block at level tabs: keyword, brace, items one level deeper, brace.
template <typename Items>
void writeList(DocumentWriter& out, int tabs, std::string_view keyword, Items items) {
  out.open(tabs, keyword);
  items();
  out.close(tabs);
}

// The texture and colour sections share a layout: vertex count, vertex list, face count, face list.
// The face list holds one item per face of the mesh; the count line shows the stored count.
void writeChannelLists(Context& frF, int tabs, int32_t vertices, int32_t storedFaces, int32_t meshFaces,
                       std::string_view vertexCountTag, std::string_view vertexListTag, std::string_view faceCountTag,
                       std::string_view faceListTag) {
  DocumentWriter& out = frF.out;
  out.integer(tabs, vertexCountTag, vertices);
  writeList(out, tabs, vertexListTag, [&] { writeRealItems(frF, tabs + 1, "*MESH_TVERT", vertices); });
  out.integer(tabs, faceCountTag, storedFaces);
  writeList(out, tabs, faceListTag, [&] { writeIndexItems(frF, tabs + 1, "*MESH_TFACE", meshFaces); });
}

void writeMappingChannels(Context& frF, int tabs, int32_t meshFaces) {
  BinaryReader& in = frF.in;
  DocumentWriter& out = frF.out;
  if (in.getInteger() != 1) return;
  const int32_t channels = in.getInteger();
  for (int32_t c = 0; c < channels; ++c) {
    const int32_t channel = in.getInteger();
    const int32_t vertices = in.getInteger();
    in.getBytes(4);
    const int32_t faces = in.getInteger();
    in.getBytes(16);  // zeros and the two counts again
    out.integer(tabs, "*MESH_MAPPINGCHANNEL", channel);
    out.line(tabs, "{");
    writeChannelLists(frF, tabs + 1, vertices, faces, meshFaces, "*MESH_NUMTVERTEX", "*MESH_TVERTLIST",
                      "*MESH_NUMTFACES", "*MESH_TFACELIST");
    out.close(tabs);
  }
}

}  // namespace

void writeRealItems(Context& frF, int tabs, std::string_view tag, int32_t count) {
  BinaryReader& in = frF.in;
  DocumentWriter& out = frF.out;
  for (int32_t i = 0; i < count; ++i) {
    const float x = in.getFloat();
    const float y = in.getFloat();
    const float z = in.getFloat();
    out.begin(tabs).put(tag).tab().putInt(i).tab().putReal(x).tab().putReal(y).tab().putReal(z).end();
  }
}

void writeIndexItems(Context& frF, int tabs, std::string_view tag, int32_t count) {
  BinaryReader& in = frF.in;
  DocumentWriter& out = frF.out;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t a = in.getInteger();
    const int32_t b = in.getInteger();
    const int32_t c = in.getInteger();
    out.begin(tabs).put(tag).tab().putInt(i).tab().putInt(a).tab().putInt(b).tab().putInt(c).end();
  }
}

void read_MeshChannels(Context& frF, int preTabNum, const MeshShape& shape) {
  const int tabs = preTabNum + 1;
  if (shape.textureVertices > 0) {
    writeChannelLists(frF, tabs, shape.textureVertices, shape.faces, shape.faces, "*MESH_NUMTVERTEX",
                      "*MESH_TVERTLIST", "*MESH_NUMTFACES", "*MESH_TFACELIST");
  }
  writeMappingChannels(frF, tabs, shape.faces);
  if (shape.colourVertices > 0) {
    writeChannelLists(frF, tabs, shape.colourVertices, shape.faces, shape.faces, "*MESH_NUMCVERTEX",
                      "*MESH_CVERTLIST", "*MESH_NUMCFACES", "*MESH_CFACELIST");
  }
  if (shape.faces <= 0) return;

  BinaryReader& in = frF.in;
  DocumentWriter& out = frF.out;
  const std::string_view data = in.data();
  out.open(tabs, "*MESH_NORMALS");
  for (int32_t i = 0; i < shape.faces; ++i) {
    const float fx = in.getFloat();
    const float fy = in.getFloat();
    const float fz = in.getFloat();
    out.begin(tabs + 1).put("*MESH_FACENORMAL").tab().putInt(i).tab().putReal(fx).tab().putReal(fy).tab().putReal(fz).end();
    for (size_t corner = 0; corner < 3; ++corner) {
      const float x = in.getFloat();
      const float y = in.getFloat();
      const float z = in.getFloat();
      // The corner's vertex index in full, from the face list already read.
      const int32_t vertex = loadInteger(data, shape.faceList + 16 * static_cast<size_t>(i) + 4 * corner);
      out.begin(tabs + 2).put("*MESH_VERTEXNORMAL").tab().putInt(vertex).tab().putReal(x).tab().putReal(y).tab().putReal(z).end();
    }
  }
  out.close(tabs);
}

}  // namespace gmf::decompiler
