// The stored length of every chunk kind by the two length rules, on a small document that holds one
// of each (fixtures/lengths_txt.gmf): compiled by either rule, it decompiles cleanly naming that rule,
// and compiles back to the same bytes.
#include "format/chunk.hpp"

#include <gtest/gtest.h>

#include "convert/compiler.hpp"
#include "convert/decompiler.hpp"
#include "kinds.hpp"
#include "support/test_support.hpp"

namespace gmf {
namespace {

std::string everyKind() { return readWholeFile(GMFKIT_FIXTURES "/lengths_txt.gmf"); }

struct Stored {
  const char* path;  // the chunk's block path in the document
  ChunkHeader header;
  int32_t payload;    // bytes after the length field
  int32_t game;       // the length the game's rule stores
  int32_t byPayload;  // and the payload rule's
};

// Where a kind counts its length short, the payload rule does not always do as the game does: a
// mesh 5 short (the game 7, or 3 with mapping channels), a simulation object 4 short as the game, a
// light and a camera their whole payload (the game 4 short), every Havok chunk that the game stores
// as 0 the same 0. A chunk that holds others counts them whole by the payload rule.
const Stored kStored[] = {
    {"*SCENE", header::Scene, 40, 40, 40},
    {"*MATERIAL_LIST", header::MaterialList, 248, 248, 248},
    {"*MATERIAL_LIST > *MATERIAL \"painted\"", header::Material, 232, 232, 232},
    {"*MATERIAL_LIST > *MATERIAL \"painted\" > *TEXTURE_LIST", header::TextureList, 135, 135, 135},
    {"*MATERIAL_LIST > *MATERIAL \"painted\" > *TEXTURE_LIST > *TEXTURE \"Map #1\"", header::Texture, 119, 119, 119},
    {"*OBJECT_LIST", header::ObjectList, 2029, 1161, 2029},
    {"*OBJECT_LIST > *GEOMOBJECT \"Tri\"", header::GeomObject, 225, 218, 225},
    {"*OBJECT_LIST > *GEOMOBJECT \"Tri\" > *NODE_TM \"Tri\"", header::NodeTM, 56, 56, 56},
    {"*OBJECT_LIST > *GEOMOBJECT \"Tri\" > *MESH", header::Mesh, 132, 125, 127},
    {"*OBJECT_LIST > *GEOMOBJECT \"Chan\"", header::GeomObject, 403, 400, 403},
    {"*OBJECT_LIST > *GEOMOBJECT \"Chan\" > *MESH", header::Mesh, 308, 305, 303},  // with mapping channels
    {"*OBJECT_LIST > *LIGHT \"L1\"", header::Light, 126, 122, 126},
    {"*OBJECT_LIST > *CAMERA \"Cam\"", ChunkHeader{4, 2}, 174, 170, 174},
    {"*OBJECT_LIST > *GMID_ATTACHMENTPT \"P1\"", header::Attachment, 82, 82, 82},
    {"*OBJECT_LIST > *GMID_HAVOK_SIMOBJECT \"Havok\"", header::HavokSimObject, 61, 57, 57},
    {"*OBJECT_LIST > *GMID_HAVOK_RBCOLLECTION \"RBCollection01\"", header::HavokRBCollection, 256, 0, 0},
    {"*OBJECT_LIST > *GMID_HAVOK_RBCOLLECTION \"RBCollection01\" > *GMID_HAVOK_RIGIDBODY_LIST", header::HavokRigidBodyList,
     140, 0, 0},
    {"*OBJECT_LIST > *GMID_HAVOK_RBCOLLECTION \"RBCollection01\" > *GMID_HAVOK_RIGIDBODY_LIST > *GMID_HAVOK_RIGIDBODY \"body\"",
     header::HavokRigidBody, 124, 0, 0},
    {"*OBJECT_LIST > *GMID_HAVOK_RBCOLLECTION \"RBCollection01\" > *GMID_HAVOK_DIS_COLLISION_PAIRS", header::HavokDisabledPairs,
     65, 0, 0},
    {"*OBJECT_LIST > *GMID_HAVOK_CONSTRAINTSOLVER \"CSolver01\"", header::HavokConstraintSolver, 477, 0, 0},
    {"*OBJECT_LIST > *GMID_HAVOK_CONSTRAINTSOLVER \"CSolver01\" > *GMID_HAVOK_CONSTRAINT_LIST", header::HavokConstraintList,
     424, 0, 0},
    {"*OBJECT_LIST > *GMID_HAVOK_CONSTRAINTSOLVER \"CSolver01\" > *GMID_HAVOK_CONSTRAINT_LIST > "
     "*GMID_HAVOK_HINGE_CONSTRAINT \"hinge\"",
     header::HavokHinge, 130, 0, 0},
    {"*OBJECT_LIST > *GMID_HAVOK_CONSTRAINTSOLVER \"CSolver01\" > *GMID_HAVOK_CONSTRAINT_LIST > "
     "*GMID_HAVOK_WHEEL_CONSTRAINT \"W\"",
     ChunkHeader{46, 2}, 144, 0, 0},
    {"*OBJECT_LIST > *GMID_HAVOK_CONSTRAINTSOLVER \"CSolver01\" > *GMID_HAVOK_CONSTRAINT_LIST > "
     "*GMID_HAVOK_POINTTOPOINT \"PP\"",
     ChunkHeader{53, 2}, 110, 0, 0},
    {"*OBJECT_LIST > *GMID_HAVOK_ANGULAR_DASHPOT \"Dash\"", ChunkHeader{49, 2}, 113, 0, 0},
};

TEST(LengthRules, EveryKindStoresItsLengthByEachRule) {
  LineLog log;
  for (const LengthRule rule : {LengthRule::Game, LengthRule::Payload}) {
    SCOPED_TRACE(std::string(lengthRuleWord(rule)));
    const CompileResult c = compileDocument(everyKind(), log, standardKinds(), rule);
    ASSERT_TRUE(c.ok) << c.errorLine << ": " << c.error;
    const DecompileResult d = decompileBinary(c.output, log, standardKinds());
    ASSERT_TRUE(d.clean()) << d.warnings.front().message;
    EXPECT_EQ(d.lengths, rule);
    EXPECT_EQ(d.document.find("*LENGTHS\tpayload\r\n") != std::string::npos, rule == LengthRule::Payload);
    EXPECT_EQ(compileDocument(d.document, log, standardKinds()).output, c.output);

    size_t found = 0;
    for (size_t s = 0; s < d.chunks.spans.size(); ++s) {
      const std::string path = d.chunks.pathOf(static_cast<int>(s));
      const ChunkSpan& span = d.chunks.spans[s];
      for (const Stored& k : kStored) {
        if (path != k.path) continue;
        ++found;
        SCOPED_TRACE(path);
        // A reader may read a count before its block's keyword line: the header stands a little
        // before the span then.
        const size_t at = c.output.find(k.header.bytes(), span.begin >= 16 ? span.begin - 16 : 0);
        ASSERT_LE(at, span.begin + 16);
        const std::string_view chunk = std::string_view(c.output).substr(at, span.end - at);
        EXPECT_EQ(chunk.size() - 12, static_cast<size_t>(k.payload));
        EXPECT_EQ(storedLength(chunk), rule == LengthRule::Game ? k.game : k.byPayload);
      }
    }
    EXPECT_EQ(found, std::size(kStored));
  }
}

// A light stored 4 short in a file of the payload rule follows neither rule: the file says so.
TEST(LengthRules, OneLengthOfTheOtherRuleIsWarned) {
  LineLog log;
  Bytes file = compileDocument(everyKind(), log, standardKinds(), LengthRule::Payload).output;
  const size_t light = file.find(header::Light.bytes());
  ASSERT_EQ(storedLength(std::string_view(file).substr(light)), 126);
  file.replace(light + 8, 4, integerToBytes(122, 4));
  const DecompileResult d = decompileBinary(file, log, standardKinds());
  EXPECT_FALSE(d.lengthsFollowRule);
  ASSERT_EQ(d.warnings.size(), 1u);
  EXPECT_NE(d.warnings[0].message.find("follow neither the game's rule nor the payload rule"), std::string::npos);
}

}  // namespace
}  // namespace gmf
