#include "nodes/mesh_channels.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "format/real_text.hpp"

#include "nodes/mesh.hpp"
#include "nodes/mesh_fixtures.hpp"

namespace gmf::test {
namespace {

Bytes compileTriangleMesh(compiler::Context& ctx, std::string_view parent) {
  return compiler::compileMesh(ctx, parent, "Tri");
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
  const Bytes bytes = compileWith(compileTriangleMesh, kChannelMesh);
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
  EXPECT_EQ(decompileWith(decompiler::decompileMesh, compileWith(compileTriangleMesh, kChannelMesh)), kChannelMesh);
}

// A channel's fields the game writes as 0, 0, 0 and the two counts again are kept whatever they hold.
TEST(MeshChannels, UnusualChannelFieldsSurviveAsAReservedLine) {
  Bytes bytes = compileWith(compileTriangleMesh, kChannelMesh);
  const size_t channel2 = kTextureAt + 24 + 8;  // its number, counts and the fields in between
  bytes.replace(channel2 + 8, 4, hex("07 00 00 00"));
  bytes.replace(channel2 + 16, 16, hex("00 00 00 00 09 00 00 00 05 00 00 00 01 00 00 00"));
  const std::string text = decompileWith(decompiler::decompileMesh, bytes);
  EXPECT_NE(text.find("\t*MESH_MAPPINGCHANNEL\t2\r\n\t{\r\n\t\t*RESERVED\t7 0 0 0 0 0 0 0 9 0 0 0 5 0 0 0 1 0 0 0\r\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("*RESERVED", text.find("*MESH_MAPPINGCHANNEL\t3")), std::string::npos) << "usual fields: no line";
  EXPECT_EQ(toHex(compileWith(compileTriangleMesh, text)), toHex(bytes));
}

TEST(MeshChannels, GameColourItemKeywordsReadByPosition) {
  // The game's own documents name colour items *MESH_VERTCOL and *MESH_CFACE, and the face counts
  // *MESH_NUMTVFACES / *MESH_NUMCVFACES; only the list keywords choose the section.
  std::string game = edited(kChannelMesh, "\t\t*MESH_TVERT\t0\t1\t0.5\t0", "\t\t*MESH_VERTCOL\t0\t1\t0.5\t0");
  game = edited(game, "\t*MESH_NUMCFACES\t1\r\n\t*MESH_CFACELIST\r\n\t{\r\n\t\t*MESH_TFACE",
                "\t*MESH_NUMCVFACES\t1\r\n\t*MESH_CFACELIST\r\n\t{\r\n\t\t*MESH_CFACE");
  game = edited(game, "\t*MESH_NUMTFACES\t1\r\n\t*MESH_TFACELIST", "\t*MESH_NUMTVFACES\t1\r\n\t*MESH_TFACELIST");
  EXPECT_EQ(toHex(compileWith(compileTriangleMesh, game)), toHex(compileWith(compileTriangleMesh, kChannelMesh)));
}

TEST(MeshChannels, ItemLinesInEveryWrittenFormReadAlike) {
  // List items are mostly read in place; every other way of writing the same values must give the
  // same bytes, whether the line is read in place or the general way.
  const std::pair<const char*, const char*> cases[] = {
      {"\t\t*MESH_VERTEX\t1\t1\t0\t0\r\n", "\t\t*MESH_VERTEX\t1\t1.0\t0.000\t0.\r\n"},
      {"\t\t*MESH_VERTEX\t1\t1\t0\t0\r\n", "\t\t*MESH_VERTEX\t1\t+1\t0 \t 0E5\r\n"},
      {"\t\t*MESH_VERTEX\t1\t1\t0\t0\r\n", "  *MESH_VERTEX\t1\t1\t0\t0\n"},
      {"\t\t*MESH_VERTEX\t1\t1\t0\t0\r\n", "\t\t*MESH_VERTEX\t1\t1\t0\t0\r"},
      {"\t\t*MESH_VERTEX\t1\t1\t0\t0\r\n", "\t\t*MESH_VERTEX\t1\t00000000000000000001\t0\t0\r\r\n"},
      {"\t\t*MESH_VERTEX\t1\t1\t0\t0\r\n", "\"*MESH_VERTEX\t1\t1\t0\t0\"\r\n"},
      {"\t\t*MESH_VERTEX\t1\t1\t0\t0\r\n", "\t\t*MESH_VERTEX\t001\t1\t0\t0\r\n"},
      {"\t\t*MESH_VERTEX\t1\t1\t0\t0\r\n", "\t\t*MESH_VERTEX\t 1 \t1\t0\t0\r\n"},
      {"\t\t*MESH_VERTEX\t1\t1\t0\t0\r\n", "\t\t*MESH_VERTEX\t+1\t1\t0\t0\r\n"},
      {"\t\t*MESH_TVERT\t0\t0.5\t0.25\t0\r\n", "\t\t*MESH_TVERT\t0\t.5\t2.5e-1\t000\r\n"},
      {"\tA:   0\tB:   1\tC:   2\t*MESH_MTLID 0\r\n", "\tA:0\tB: 1\tC:   2 \t*MESH_MTLID 0\r\n"},
      {"\tA:   0\tB:   1\tC:   2\t*MESH_MTLID 0\r\n", "\tA:   -0\tB:   +1\tC:   2\t*MESH_MTLID -0\n"},
      {"\t\t*MESH_TFACE\t0\t0\t0\t0\r\n", "\t\t*MESH_TFACE\t0\t-0\t+0\t 0\r\n"},
  };
  const std::string plain = toHex(compileWith(compileTriangleMesh, kChannelMesh));
  for (const auto& [from, to] : cases) {
    EXPECT_EQ(toHex(compileWith(compileTriangleMesh, edited(kChannelMesh, from, to))), plain) << to;
  }
  // Large values: the in-place reading stops where a 32-bit integer does, and the errors stay.
  constexpr size_t kCornerMtl = 3 * (12 + 24 + 36 + 12);  // in toHex's "XX " text
  const std::string big = edited(kChannelMesh, "*MESH_MTLID 0", "*MESH_MTLID 2147483647");
  EXPECT_EQ(toHex(compileWith(compileTriangleMesh, big)).substr(kCornerMtl, 11), "FF FF FF 7F");
  const std::string negative = edited(kChannelMesh, "*MESH_MTLID 0", "*MESH_MTLID -2147483648");
  EXPECT_EQ(toHex(compileWith(compileTriangleMesh, negative)).substr(kCornerMtl, 11), "00 00 00 80");
}

// Item lines that used to give a value they do not hold: each is refused at its line.
TEST(MeshChannels, ItemValuesAreTakenWhole) {
  const struct {
    const char* from;
    const char* to;
    size_t line;
    const char* message;
  } cases[] = {
      {"*MESH_VERTEX\t1\t1\t", "*MESH_VERTEX\t1\t0.1D1\t", 9, "*MESH_VERTEX takes a real number, not 0.1D1"},
      {"*MESH_VERTEX\t1\t1\t", "*MESH_VERTEX\t1\t1e40\t", 9, "*MESH_VERTEX 1e40 is beyond the range of a 32-bit real"},
      {"*MESH_VERTEX\t1\t1\t0\t0", "*MESH_VERTEX\t1\t1\t0\t0\t7", 9, "*MESH_VERTEX 1 has more than its three values"},
      {"B:   1", "B:   1.0", 14, "*MESH_FACE B: takes an integer, not 1.0"},
      {"B:   1", "B:   1.", 14, "*MESH_FACE B: takes an integer, not 1."},
      {"*MESH_TFACE\t0\t0\t0\t0\r\n\t}\r\n\t*MESH_MAPPINGCHANNEL", "*MESH_TFACE\t0\t0.\t0\t0\r\n\t}\r\n\t*MESH_MAPPINGCHANNEL",
       24, "*MESH_TFACE takes an integer, not 0."},
      {"A:   0", "A:   abc", 14, "*MESH_FACE A: takes an integer, not abc"},
      {"A:   0\tB:   1", "B:   1\tA:   0", 14, "*MESH_FACE 0: expected A: and its value, not B:   1"},
      {"*MESH_MTLID 0", "*MESH_MTLID 0\tx", 14, "*MESH_FACE 0 has more than its four values"},
      {"A:   0", "A:   3", 14, "*MESH_FACE 0: corner A is 3, but there are 3 vertices (0 to 2)"},
      {"C:   2", "C:   -1", 14, "*MESH_FACE 0: corner C is -1, but there are 3 vertices (0 to 2)"},
      {"*MESH_TFACE\t0\t0\t0\t0\r\n\t}\r\n\t*MESH_MAPPINGCHANNEL", "*MESH_TFACE\t0\t0\t1\t0\r\n\t}\r\n\t*MESH_MAPPINGCHANNEL",
       24, "*MESH_TFACE 0: corner B is 1, but there are 1 texture vertices (0 to 0)"},
      {"\t\t\t*MESH_TFACE\t0\t1\t0\t1", "\t\t\t*MESH_TFACE\t0\t2\t0\t1", 50,
       "*MESH_TFACE 0: corner A is 2, but there are 2 texture vertices in the channel (0 to 1)"},
      {"\t\t*MESH_TFACE\t0\t0\t0\t0\r\n\t}\r\n\t*MESH_NORMALS", "\t\t*MESH_CFACE\t0\t0\t0\t0.5\r\n\t}\r\n\t*MESH_NORMALS",
       61, "*MESH_CFACE takes an integer, not 0.5"},
      {"*MESH_VERTEXNORMAL\t1", "*MESH_VERTEXNORMAL\t2", 67, "*MESH_VERTEXNORMAL 2 where 1 was expected (corner B of face 0)"},
      {"*MESH_FACENORMAL\t0", "*MESH_VERTEXNORMAL\t0", 65, "*MESH_VERTEXNORMAL where *MESH_FACENORMAL was expected in *MESH_NORMALS"},
  };
  for (const auto& c : cases) {
    const auto failure = compileFailure(compileTriangleMesh, edited(kChannelMesh, c.from, c.to));
    ASSERT_TRUE(failure) << c.to;
    EXPECT_EQ(failure->line, c.line) << c.to;
    EXPECT_EQ(failure->message.substr(0, failure->message.find(" (in ")), c.message) << c.to;
  }
}

// The reals of a vertex line, as the list reader takes them in place, against the document's own
// reading of each value alone. Which texts are read in place (18 digits or fewer, below 2^53) is the
// reader's business: the values must come out the same on both sides of every such limit.
TEST(MeshChannels, ItemRealsAreReadAsAValueAlone) {
  std::vector<std::string> texts = {"0", "-0", "-0.0", "-.0", ".5", "5.", "-1", "0.30000001", "0.1",
                                    "9007199254740992", "9007199254740993", "-9007199254740993", "900719925474099.3",
                                    "0.9007199254740993", "9.007199254740993", "0.000000000000000001",
                                    "16777217", "0.000000059604645", "3.4028235", "340282350000000000"};
  // Every count of digits before and after the point up to 19 in all, their last digits such that
  // rounding matters.
  const std::string digits = "3402823466385288598";
  for (size_t whole = 0; whole <= 19; ++whole) {
    for (size_t fraction = 0; whole + fraction <= 19; ++fraction) {
      if (whole + fraction == 0) continue;
      std::string t = digits.substr(0, whole);
      if (fraction > 0) t.append(".").append(digits, whole, fraction);
      texts.push_back(t);
      texts.push_back(std::string("-").append(t));
    }
  }
  for (const std::string& t : texts) {
    const Bytes expected = integerToBytes(static_cast<int32_t>(std::bit_cast<uint32_t>(parseReal(t))), 4);
    // The value first, in the middle and last, the line ending in CR LF or in LF.
    for (const char* ending : {"\r\n", "\n"}) {
      const std::string line = "\t\t*MESH_VERTEX\t1\t" + t + "\t" + t + "\t" + t + ending;
      const Bytes bytes = compileWith(compileTriangleMesh, edited(kChannelMesh, "\t\t*MESH_VERTEX\t1\t1\t0\t0\r\n", line));
      EXPECT_EQ(toHex(bytes.substr(12 + 24 + 12, 12)), toHex(expected + expected + expected)) << t;
    }
  }
}

// A document that ends in the middle of a list, right after a value, ends inside its blocks.
TEST(MeshChannels, DocumentEndingAfterAnItemValueIsMalformed) {
  const std::pair<const char*, const char*> cases[] = {
      {"\t\t*MESH_VERTEX\t2\t0\t1\t0", "\t\t*MESH_VERTEX\t2\t0\t1\t0"},
      {"\t\t*MESH_VERTEX\t2\t0\t1\t0", "\t\t*MESH_VERTEX\t2\t0\t1\t0.5"},
      {"*MESH_MTLID 0", "*MESH_MTLID 0"},
      {"\t\t*MESH_TFACE\t0\t0\t0\t0", "\t\t*MESH_TFACE\t0\t0\t0\t0"},
  };
  for (const auto& [from, to] : cases) {
    const std::string text = edited(kChannelMesh, from, to);
    const auto failure = compileFailure(compileTriangleMesh, text.substr(0, text.find(to) + std::string_view(to).size()));
    ASSERT_TRUE(failure) << to;
    EXPECT_NE(failure->message.find("document ends inside"), std::string::npos) << failure->message;
  }
}

TEST(MeshChannels, ListLinesTooShortAreMalformed) {
  const std::pair<const char*, const char*> cases[] = {
      {"\t\t*MESH_TVERT\t0\t0.5\t0.25\t0", "\t\t*MESH_TVERT\t0\t0.5\t0.25"},
      {"\t\t\t*MESH_TFACE\t0\t1\t0\t1", "\t\t\t*MESH_TFACE\t0\t1 0 1"},
  };
  for (const auto& [from, to] : cases) {
    const auto failure = compileFailure(compileTriangleMesh, edited(kChannelMesh, from, to));
    ASSERT_TRUE(failure) << to;
    EXPECT_NE(failure->message.find("expected a TAB and a value after"), std::string::npos) << failure->message;
  }
}

}  // namespace
}  // namespace gmf::test
