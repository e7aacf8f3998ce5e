#include "nodes/mesh.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "nodes/geom_object.hpp"
#include "nodes/mesh_fixtures.hpp"

namespace gmf::test {
namespace {

// Fixes the object name, which compileMesh takes as an extra argument, so that the function has
// the shape compileWith expects.
Bytes compileTriangleMesh(compiler::Context& ctx, std::string_view parent) {
  return compiler::compileMesh(ctx, parent, "Tri");
}

// Line numbers below count from the line after "*GEOMOBJECT": 1 "{", 12 "*MESH", 14 "*TIMEVALUE",
// 25 the face, 27 "*MESH_NORMALS", 33 its "}", 36 the mesh's "}".
const std::string kNormals = crlf(
    "\t\t*MESH_NORMALS\n"
    "\t\t{\n"
    "\t\t\t*MESH_FACENORMAL\t0\t0\t0\t1\n"
    "\t\t\t\t*MESH_VERTEXNORMAL\t0\t0\t0\t1\n"
    "\t\t\t\t*MESH_VERTEXNORMAL\t1\t0\t0\t1\n"
    "\t\t\t\t*MESH_VERTEXNORMAL\t2\t0\t0\t1\n"
    "\t\t}\n");

// Edits are applied in order, each to the first match in the text the one before it left. A line
// is moved by deleting it in one edit and inserting it elsewhere in the next.
struct Variant {
  const char* what;
  std::vector<std::pair<std::string, std::string>> edits;
};

TEST(Mesh, TextVariantsThatCompileToTheSameBytes) {
  const Variant variants[] = {
      {"the game's wider face columns", {{"A:   0\tB:   1", "A:    0\tB:    1"}}},
      {"value lines anywhere in the block",
       {{"\t\t*MATERIAL_REF\t-1\r\n", ""}, {"\t\t*MESH_VERTEX_LIST", "\t\t*MATERIAL_REF\t-1\r\n\t\t*MESH_VERTEX_LIST"}}},
      {"blank lines between the mesh's lines", {{"\t\t*BACKFACE_CULL", "\r\n\t\t*BACKFACE_CULL"}}},
      {"counts after the lists they do not count",
       {{"\t\t*TIMEVALUE\t0\r\n", ""}, {"\t\t*BACKFACE_CULL", "\t\t*TIMEVALUE\t0\r\n\t\t*BACKFACE_CULL"}}},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.what);
    std::string text = kTriangleObject;
    for (const auto& [from, to] : v.edits) text = edited(text, from, to);
    EXPECT_EQ(toHex(compileWith(compileGeomObject, afterKeyword(text))), toHex(kTriangleChunk));
  }
}

// With no faces the payload is 24 bytes of counts, 12 for the vertex, 4 for the absent mapping
// channels and 4 for backface culling: 44, stored as 37 or 25 hex. The face list stays in the text
// as an empty block, while the normals block is left out altogether.
TEST(Mesh, WithoutFacesThereIsNoNormalsBlock) {
  const std::string text = crlf(
      "*MESH\n"
      "{\n"
      "\t*TIMEVALUE\t0\n"
      "\t*MESH_NUMVERTEX\t1\n"
      "\t*MESH_NUMFACES\t0\n"
      "\t*MESH_VERTEX_LIST\n"
      "\t{\n"
      "\t\t*MESH_VERTEX\t0\t1\t2\t3\n"
      "\t}\n"
      "\t*MESH_FACE_LIST\n"
      "\t{\n"
      "\t}\n"
      "\t*BACKFACE_CULL\t0\n"
      "\t*MATERIAL_REF\t3\n"
      "}\n");
  // This text keeps its *MESH line because compileMesh reads it itself; compileGeomObject is given
  // its block from after the keyword.
  const Bytes bytes = compileWith(compileTriangleMesh, text);
  EXPECT_EQ(toHex(bytes), toHex(hex("10 00 00 00 04 00 00 00 25 00 00 00"  // 44 - 7
                                    "00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 03 00 00 00"
                                    "00 00 80 3F 00 00 00 40 00 00 40 40"
                                    "00 00 00 00"
                                    "00 00 00 00")));
  EXPECT_EQ(decompileWith(decompiler::decompileMesh, bytes), text);
}

// A mesh the decompile could not read back is refused, naming the object and the line.
struct Malformed {
  const char* what;
  std::string from;
  std::string to;
  // Counted in the edited text, so an inserted line above the error moves it down by one.
  size_t line;
  const char* message;
};

TEST(Mesh, MalformedMeshesAreNotWritten) {
  const std::string tfaces = crlf("\t\t*MESH_TFACELIST\n\t\t{\n\t\t\t*MESH_TFACE\t0\t0\t0\t0\n\t\t}\n");
  const std::string cfaces = crlf("\t\t*MESH_CFACELIST\n\t\t{\n\t\t\t*MESH_TFACE\t0\t0\t0\t0\n\t\t}\n");
  const std::string channel = crlf(
      "\t\t*MESH_MAPPINGCHANNEL\t1\n\t\t{\n\t\t\t*MESH_NUMTVERTEX\t0\n\t\t\t*MESH_TVERTLIST\n\t\t\t{\n\t\t\t}\n"
      "\t\t\t*MESH_NUMTFACES\t2\n\t\t\t*MESH_TFACELIST\n\t\t\t{\n\t\t\t\t*MESH_TFACE\t0\t0\t0\t0\n"
      "\t\t\t\t*MESH_TFACE\t1\t0\t0\t0\n\t\t\t}\n\t\t}\n");
  const Malformed cases[] = {
      {"faces without normals", kNormals, "", 29, "object Tri has faces but no *MESH_NORMALS list"},
      {"texture faces without texture vertices", kNormals, crlf("\t\t*MESH_NUMTVERTEX\t0\n") + tfaces + kNormals, 28,
       "object Tri has a *MESH_TFACELIST but no texture vertices"},
      {"texture faces without a texture vertex count", kNormals, tfaces + kNormals, 27,
       "*MESH_TFACELIST needs its *MESH_NUMTVERTEX line before it"},
      {"colour faces without colour vertices", kNormals, crlf("\t\t*MESH_NUMCVERTEX\t0\n") + cfaces + kNormals, 28,
       "object Tri has a *MESH_CFACELIST but no colour vertices"},
      {"a texture vertex count without its lists", kNormals, crlf("\t\t*MESH_NUMTVERTEX\t1\n") + kNormals, 37,
       "object Tri: *MESH_TVERTLIST is missing"},
      {"a second vertex list", "\t\t*MESH_FACE_LIST",
       "\t\t*MESH_VERTEX_LIST\r\n\t\t{\r\n\t\t\t*MESH_VERTEX\t0\t0\t0\t0\r\n\t\t\t*MESH_VERTEX\t1\t0\t0\t0\r\n"
       "\t\t\t*MESH_VERTEX\t2\t0\t0\t0\r\n\t\t}\r\n\t\t*MESH_FACE_LIST",
       23, "*MESH_VERTEX_LIST is given twice (first at line 17)"},
      {"a list after a later section", "\t\t*BACKFACE_CULL",
       "\t\t*MESH_NUMTVERTEX\t0\r\n\t\t*MESH_TVERTLIST\r\n\t\t{\r\n\t\t}\r\n\t\t*BACKFACE_CULL", 35,
       "*MESH_TVERTLIST stands after *MESH_NORMALS; the mesh's lists must keep their order"},
      {"a mapping channel with another face count", kNormals, channel + kNormals, 33,
       "object Tri: mapping channel 1 has 2 texture faces, the mesh 1"},
      {"a face line without its material id", "\tC:   2\t*MESH_MTLID 0", "\tC:   2", 25,
       "expected a TAB and a value after *MESH_FACE"},
      {"a time value beyond 16 bits", "*TIMEVALUE\t0", "*TIMEVALUE\t40000", 14, "count 40000 out of range"},
  };
  for (const Malformed& c : cases) {
    SCOPED_TRACE(c.what);
    const auto failure = compileFailure(compileGeomObject, afterKeyword(edited(kTriangleObject, c.from, c.to)));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->line, c.line);
    EXPECT_NE(failure->message.find(c.message), std::string::npos) << failure->message;
  }
}

TEST(Mesh, DocumentEndingInsideTheMeshIsMalformed) {
  const std::string text = afterKeyword(kTriangleObject);
  // The cut falls just inside the normals list, leaving the object, mesh and normals blocks all
  // open.
  const auto failure = compileFailure(compileGeomObject, text.substr(0, text.find("\t\t\t*MESH_FACENORMAL")));
  ASSERT_TRUE(failure);
  EXPECT_NE(failure->message.find("document ends inside *MESH"), std::string::npos) << failure->message;
}

// nf faces, each with corners (corner, 1, 2), zero normals, and as many zero vertices as they index.
Bytes facesOnlyMesh(int32_t nf, int32_t lastCorner) {
  Payload p;
  // Face i has i as its first corner and the last face has lastCorner, so the larger of the two
  // needs sets the count: 10001 faces with last corner 70000 need 70001 vertices. Corners 1 and 2
  // are used by every face, so the arguments must give at least three vertices.
  const int32_t nv = std::max(nf, lastCorner + 1);
  // In order: time, vertex count, face count, texture vertex count, colour vertex count, material
  // reference.
  for (int32_t v : {0, nv, nf, 0, 0, 0}) appendInteger(p.bytes, v);
  p.bytes.append(12 * static_cast<size_t>(nv), '\0');
  for (int32_t i = 0; i < nf; ++i) {
    // The fourth value is the material id, making each face 16 bytes.
    for (int32_t v : {i + 1 == nf ? lastCorner : i, 1, 2, 0}) appendInteger(p.bytes, v);
  }
  appendInteger(p.bytes, 0);
  // Each face has four normals of 12 bytes, its own and one for each corner. The integer before
  // them says there are no mapping channels, the one after them that backface culling is off.
  p.bytes.append(48 * static_cast<size_t>(nf), '\0');
  appendInteger(p.bytes, 0);
  return p.frame(header::Mesh, uncounted::Mesh);
}

// Face numbers are padded to four places, so 5 gets three spaces, 9999 none, and 10000 must widen
// the column instead of losing a digit. Corners follow three fixed spaces whatever their size.
// Corner 70000 does not fit in 16 bits; cut to them it would read 4464.
TEST(Mesh, IndicesAreWrittenWhole) {
  const Bytes bytes = facesOnlyMesh(10001, 70000);
  const std::string text = decompileWith(decompiler::decompileMesh, bytes);
  for (const char* line : {"\t\t*MESH_FACE\t   5\tA:   5\tB:   1\tC:   2\t*MESH_MTLID 0\r\n",
                           "\t\t*MESH_FACE\t9999\tA:   9999\t",
                           "\t\t*MESH_FACE\t10000\tA:   70000\tB:   1\tC:   2\t*MESH_MTLID 0\r\n",
                           "\t\t*MESH_FACENORMAL\t10000\t0\t0\t0\r\n\t\t\t*MESH_VERTEXNORMAL\t70000\t0\t0\t0\r\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(compileWith(compileTriangleMesh, text), bytes);
}

}  // namespace
}  // namespace gmf::test
