#include "nodes/mesh_channels.hpp"

#include <gtest/gtest.h>

#include "nodes/mesh.hpp"
#include "nodes/mesh_fixtures.hpp"

namespace gmf::test {
namespace {

Bytes compileMesh(compiler::Context& frF, std::string_view parent) {
  return compiler::read_ObjectGEOMesh(frF, parent, "Tri");
}

// The triangle with every optional section: texture lists, two mapping channels, colour lists.
const std::string kChannelMesh = crlf(
    "*MESH\n"
    "{\n"
    "\t*TIMEVALUE\t0\n"
    "\t*MESH_NUMVERTEX\t3\n"
    "\t*MESH_NUMFACES\t1\n"
    "\t*MESH_VERTEX_LIST\n"
    "\t{\n"
    "\t\t*MESH_VERTEX\t0\t0\t0\t0\n"
    "\t\t*MESH_VERTEX\t1\t1\t0\t0\n"
    "\t\t*MESH_VERTEX\t2\t0\t1\t0\n"
    "\t}\n"
    "\t*MESH_FACE_LIST\n"
    "\t{\n"
    "\t\t*MESH_FACE\t   0\tA:   0\tB:   1\tC:   2\t*MESH_MTLID 0\n"
    "\t}\n"
    "\t*MESH_NUMTVERTEX\t1\n"
    "\t*MESH_TVERTLIST\n"
    "\t{\n"
    "\t\t*MESH_TVERT\t0\t0.5\t0.25\t0\n"
    "\t}\n"
    "\t*MESH_NUMTFACES\t1\n"
    "\t*MESH_TFACELIST\n"
    "\t{\n"
    "\t\t*MESH_TFACE\t0\t0\t0\t0\n"
    "\t}\n"
    "\t*MESH_MAPPINGCHANNEL\t2\n"
    "\t{\n"
    "\t\t*MESH_NUMTVERTEX\t1\n"
    "\t\t*MESH_TVERTLIST\n"
    "\t\t{\n"
    "\t\t\t*MESH_TVERT\t0\t0.75\t1\t0\n"
    "\t\t}\n"
    "\t\t*MESH_NUMTFACES\t1\n"
    "\t\t*MESH_TFACELIST\n"
    "\t\t{\n"
    "\t\t\t*MESH_TFACE\t0\t0\t0\t0\n"
    "\t\t}\n"
    "\t}\n"
    "\t*MESH_MAPPINGCHANNEL\t3\n"
    "\t{\n"
    "\t\t*MESH_NUMTVERTEX\t2\n"
    "\t\t*MESH_TVERTLIST\n"
    "\t\t{\n"
    "\t\t\t*MESH_TVERT\t0\t1\t1\t1\n"
    "\t\t\t*MESH_TVERT\t1\t-1\t-1\t-1\n"
    "\t\t}\n"
    "\t\t*MESH_NUMTFACES\t1\n"
    "\t\t*MESH_TFACELIST\n"
    "\t\t{\n"
    "\t\t\t*MESH_TFACE\t0\t1\t0\t1\n"
    "\t\t}\n"
    "\t}\n"
    "\t*MESH_NUMCVERTEX\t1\n"
    "\t*MESH_CVERTLIST\n"
    "\t{\n"
    "\t\t*MESH_TVERT\t0\t1\t0.5\t0\n"
    "\t}\n"
    "\t*MESH_NUMCFACES\t1\n"
    "\t*MESH_CFACELIST\n"
    "\t{\n"
    "\t\t*MESH_TFACE\t0\t0\t0\t0\n"
    "\t}\n"
    "\t*MESH_NORMALS\n"
    "\t{\n"
    "\t\t*MESH_FACENORMAL\t0\t0\t0\t1\n"
    "\t\t\t*MESH_VERTEXNORMAL\t0\t0\t0\t1\n"
    "\t\t\t*MESH_VERTEXNORMAL\t1\t0\t0\t1\n"
    "\t\t\t*MESH_VERTEXNORMAL\t2\t0\t0\t1\n"
    "\t}\n"
    "\t*BACKFACE_CULL\t0\n"
    "\t*MATERIAL_REF\t0\n"
    "}\n");

// Payload offsets: 24 bytes of counts, 36 of vertices, 16 of the face, then the optional sections.
constexpr size_t kTextureAt = 12 + 24 + 36 + 16;

TEST(MeshChannels, EverySectionInItsPlace) {
  const Bytes bytes = compileWith(compileMesh, kChannelMesh);
  EXPECT_EQ(toHex(bytes.substr(12, 24)),
            "00 00 00 00 03 00 00 00 01 00 00 00 01 00 00 00 01 00 00 00 00 00 00 00");  // ntv 1, ncv 1
  const Bytes sections = hex(
      "00 00 00 3F 00 00 80 3E 00 00 00 00  00 00 00 00 00 00 00 00 00 00 00 00"  // texture vertex and face
      "01 00 00 00 02 00 00 00"                                                    // channels follow: two
      "02 00 00 00 01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 01 00 00 00"
      "00 00 40 3F 00 00 80 3F 00 00 00 00  00 00 00 00 00 00 00 00 00 00 00 00"  // channel 2
      "03 00 00 00 02 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 02 00 00 00 01 00 00 00"
      "00 00 80 3F 00 00 80 3F 00 00 80 3F  00 00 80 BF 00 00 80 BF 00 00 80 BF"
      "01 00 00 00 00 00 00 00 01 00 00 00"                                        // channel 3
      "00 00 80 3F 00 00 00 3F 00 00 00 00  00 00 00 00 00 00 00 00 00 00 00 00");  // colour vertex and face
  EXPECT_EQ(toHex(bytes.substr(kTextureAt, sections.size())), toHex(sections));
  EXPECT_EQ(bytes.size(), kTextureAt + sections.size() + 48 + 4);
  // With mapping channels the game stores the length 3 short of the payload.
  EXPECT_EQ(shortfall(bytes), 3);
}

TEST(MeshChannels, EveryChannelComesBackInItsOwnBlock) {
  EXPECT_EQ(decompileWith(decompiler::read_ObjectGEOMesh, compileWith(compileMesh, kChannelMesh)), kChannelMesh);
}

// A channel's fields the game writes as 0, 0, 0 and the two counts again are kept whatever they hold.
TEST(MeshChannels, UnusualChannelFieldsSurviveAsAReservedLine) {
  Bytes bytes = compileWith(compileMesh, kChannelMesh);
  const size_t channel2 = kTextureAt + 24 + 8;  // its number, counts and the fields in between
  bytes.replace(channel2 + 8, 4, hex("07 00 00 00"));
  bytes.replace(channel2 + 16, 16, hex("00 00 00 00 09 00 00 00 05 00 00 00 01 00 00 00"));
  const std::string text = decompileWith(decompiler::read_ObjectGEOMesh, bytes);
  EXPECT_NE(text.find("\t*MESH_MAPPINGCHANNEL\t2\r\n\t{\r\n\t\t*RESERVED\t7 0 0 0 0 0 0 0 9 0 0 0 5 0 0 0 1 0 0 0\r\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("*RESERVED", text.find("*MESH_MAPPINGCHANNEL\t3")), std::string::npos) << "usual fields: no line";
  EXPECT_EQ(toHex(compileWith(compileMesh, text)), toHex(bytes));
}

TEST(MeshChannels, GameColourItemKeywordsReadByPosition) {
  // The game's own documents name colour items *MESH_VERTCOL and *MESH_CFACE, and the face counts
  // *MESH_NUMTVFACES / *MESH_NUMCVFACES; only the list keywords choose the section.
  std::string game = edited(kChannelMesh, "\t\t*MESH_TVERT\t0\t1\t0.5\t0", "\t\t*MESH_VERTCOL\t0\t1\t0.5\t0");
  game = edited(game, "\t*MESH_NUMCFACES\t1\r\n\t*MESH_CFACELIST\r\n\t{\r\n\t\t*MESH_TFACE",
                "\t*MESH_NUMCVFACES\t1\r\n\t*MESH_CFACELIST\r\n\t{\r\n\t\t*MESH_CFACE");
  game = edited(game, "\t*MESH_NUMTFACES\t1\r\n\t*MESH_TFACELIST", "\t*MESH_NUMTVFACES\t1\r\n\t*MESH_TFACELIST");
  EXPECT_EQ(toHex(compileWith(compileMesh, game)), toHex(compileWith(compileMesh, kChannelMesh)));
}

TEST(MeshChannels, ItemLinesInEveryWrittenFormReadAlike) {
  // List items are mostly read in place; every other way of writing the same values must give the
  // same bytes, whether the line is read in place or the general way.
  const std::pair<const char*, const char*> cases[] = {
      {"\t\t*MESH_VERTEX\t1\t1\t0\t0\r\n", "\t\t*MESH_VERTEX\t1\t1.0\t0.000\t0.\r\n"},
      {"\t\t*MESH_VERTEX\t1\t1\t0\t0\r\n", "\t\t*MESH_VERTEX\t1\t+1\t0 \t 0E5\r\n"},
      {"\t\t*MESH_VERTEX\t1\t1\t0\t0\r\n", "  *MESH_VERTEX\t1\t0.1D1\t0\t0\n"},
      {"\t\t*MESH_VERTEX\t1\t1\t0\t0\r\n", "\t\t*MESH_VERTEX\t1\t1\t0\t0\t7\r"},
      {"\t\t*MESH_VERTEX\t1\t1\t0\t0\r\n", "\t\t*MESH_VERTEX\t1\t00000000000000000001\t0\t0\r\r\n"},
      {"\t\t*MESH_VERTEX\t1\t1\t0\t0\r\n", "\"*MESH_VERTEX\t1\t1\t0\t0\"\r\n"},
      {"\t\t*MESH_TVERT\t0\t0.5\t0.25\t0\r\n", "\t\t*MESH_TVERT\t0\t.5\t2.5e-1\t000\r\n"},
      {"\tA:   0\tB:   1\tC:   2\t*MESH_MTLID 0\r\n", "\tA:0\tB: 1.0\tC:   2 \t*MESH_MTLID 0\tx\r\n"},
      {"\tA:   0\tB:   1\tC:   2\t*MESH_MTLID 0\r\n", "\tA:   -0\tB:   0.1e1\tC:   2.5\t*MESH_MTLID -0.4\n"},
      {"\t\t*MESH_TFACE\t0\t0\t0\t0\r\n", "\t\t*MESH_TFACE\t0\t0.4\t-0.5\t 0\r\n"},
  };
  const std::string plain = toHex(compileWith(compileMesh, kChannelMesh));
  for (const auto& [from, to] : cases) {
    EXPECT_EQ(toHex(compileWith(compileMesh, edited(kChannelMesh, from, to))), plain) << to;
  }
  // Large values: the in-place reading stops where a 32-bit integer does, and the errors stay.
  constexpr size_t kCornerB = 3 * (12 + 24 + 36 + 4);  // in toHex's "XX " text
  const std::string big = edited(kChannelMesh, "B:   1\t", "B:   2147483647\t");
  EXPECT_EQ(toHex(compileWith(compileMesh, big)).substr(kCornerB, 11), "FF FF FF 7F");
  const std::string negative = edited(kChannelMesh, "B:   1\t", "B:   -2147483648\t");
  EXPECT_EQ(toHex(compileWith(compileMesh, negative)).substr(kCornerB, 11), "00 00 00 80");
  const auto failure = compileFailure(compileMesh, edited(kChannelMesh, "B:   1\t", "B:   2147483648\t"));
  ASSERT_TRUE(failure);
  EXPECT_NE(failure->message.find("integer 2147483648 out of range"), std::string::npos) << failure->message;
}

TEST(MeshChannels, ListLinesTooShortAreMalformed) {
  const std::pair<const char*, const char*> cases[] = {
      {"\t\t*MESH_TVERT\t0\t0.5\t0.25\t0", "\t\t*MESH_TVERT\t0\t0.5\t0.25"},
      {"\t\t\t*MESH_TFACE\t0\t1\t0\t1", "\t\t\t*MESH_TFACE\t0\t1 0 1"},
  };
  for (const auto& [from, to] : cases) {
    const auto failure = compileFailure(compileMesh, edited(kChannelMesh, from, to));
    ASSERT_TRUE(failure) << to;
    EXPECT_NE(failure->message.find("expected a TAB and a value after"), std::string::npos) << failure->message;
  }
}

}  // namespace
}  // namespace gmf::test
