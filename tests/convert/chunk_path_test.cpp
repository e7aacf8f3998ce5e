// Chunk paths of bytes in a binary file, and the outline and summary of documents.
#include "convert/chunk_path.hpp"

#include <gtest/gtest.h>

#include "convert/summary.hpp"
#include "kinds.hpp"
#include "robustness/robustness.hpp"
#include "support/test_support.hpp"

namespace gmf {
namespace {

namespace fs = std::filesystem;

// crate.gmf: a scene, the material Wood with one texture map (Grain, wood.bmp) and the sub-material
// Knot, and the light Lamp with its transform. Compiled from crate_txt.gmf beside it.
Bytes crate() { return readWholeFile(fs::path(GMFKIT_FIXTURES) / "cli" / "crate.gmf"); }

size_t nth(std::string_view data, std::string_view needle, int n) {
  size_t at = data.find(needle);
  while (--n > 0 && at != std::string_view::npos) at = data.find(needle, at + 1);
  return at;
}

TEST(ChunkPath, NamesTheBlocksAroundEachByte) {
  const Bytes data = crate();
  ASSERT_FALSE(data.empty());
  const ChunkMap where = chunkMapOf(data, standardKinds());
  struct Case {
    std::string_view needle;  // the byte located is the first of the n-th occurrence
    int n;
    std::string_view path;
  } cases[] = {
      {"crate.max", 1, "*SCENE"},
      // The material reads all its fields before it writes its keyword line: still its own block.
      {"Wood", 1, "*MATERIAL_LIST > *MATERIAL \"Wood\""},
      {"wood.bmp", 1, "*MATERIAL_LIST > *MATERIAL \"Wood\" > *TEXTURE_LIST > *TEXTURE \"Grain\""},
      {"Knot", 1, "*MATERIAL_LIST > *MATERIAL \"Wood\" > *MATERIAL_LIST > *MATERIAL \"Knot\""},
      {"Lamp", 1, "*OBJECT_LIST > *LIGHT \"Lamp\""},
      {"Lamp", 2, "*OBJECT_LIST > *LIGHT \"Lamp\" > *NODE_TM \"Lamp\""},
  };
  for (const Case& c : cases) {
    const size_t at = nth(data, c.needle, c.n);
    ASSERT_NE(at, std::string::npos) << c.needle;
    EXPECT_EQ(where.pathAt(at), c.path) << c.needle << " #" << c.n;
  }
  EXPECT_EQ(where.pathAt(0), "file header");
  EXPECT_EQ(where.pathAt(6), "file header");
  EXPECT_EQ(where.pathAt(7), "*MODEL_TYPE") << "a top-level line without a block";
  EXPECT_EQ(where.pathAt(data.size() - 1), "*OBJECT_LIST > *LIGHT \"Lamp\"");
  EXPECT_EQ(where.pathAt(data.size()), "end of file");
}

TEST(ChunkPath, HeadersAndLengthsBelongToTheirChunk) {
  const Bytes data = crate();
  const ChunkMap where = chunkMapOf(data, standardKinds());
  const size_t texture = nth(data, header::Texture.bytes(), 1);
  ASSERT_NE(texture, std::string::npos);
  for (size_t at : {texture, texture + 7, texture + 8, texture + 11}) {
    EXPECT_EQ(where.pathAt(at), "*MATERIAL_LIST > *MATERIAL \"Wood\" > *TEXTURE_LIST > *TEXTURE \"Grain\"") << at;
  }
}

TEST(ChunkPath, StoppedDecompilesStillPlaceTheBytesTheyRead) {
  // The light's header made unknown: the object list stops there, and what came before keeps its path.
  Bytes data = crate();
  const size_t light = nth(data, header::Light.bytes(), 1);
  ASSERT_NE(light, std::string::npos);
  data[light] = 99;
  const ChunkMap where = chunkMapOf(data, standardKinds());
  EXPECT_EQ(where.pathAt(nth(data, "Knot", 1)), "*MATERIAL_LIST > *MATERIAL \"Wood\" > *MATERIAL_LIST > *MATERIAL \"Knot\"");
  EXPECT_EQ(where.pathAt(light), "*OBJECT_LIST");
}

TEST(ChunkPath, SpansNestInTheOrderOfTheirBytes) {
  for (const test::Seed& seed : test::seeds("binary")) {
    SCOPED_TRACE(seed.name);
    const ChunkMap map = chunkMapOf(seed.bytes, standardKinds());
    for (size_t i = 0; i < map.spans.size(); ++i) {
      const ChunkSpan& s = map.spans[i];
      EXPECT_LE(s.end, seed.bytes.size());
      if (i > 0) {
        EXPECT_LE(map.spans[i - 1].begin, s.begin);
      }
      if (s.parent >= 0) {
        const ChunkSpan& p = map.spans[static_cast<size_t>(s.parent)];
        EXPECT_TRUE(p.begin <= s.begin && s.end <= p.end) << s.label() << " in " << p.label();
      }
    }
  }
  // A camera writes its transform aside before its own keyword line: the transform is still its own.
  for (const test::Seed& seed : test::seeds("binary")) {
    if (seed.name != "camera_dashpot.gmf") continue;
    const ChunkMap map = chunkMapOf(seed.bytes, standardKinds());
    const size_t transform = seed.bytes.find(header::NodeTM.bytes());
    EXPECT_EQ(map.pathAt(transform), "*OBJECT_LIST > *CAMERA \"Cam\" > *NODE_TM \"Cam\"");
  }
}

TEST(Outline, ReadsLooselyWrittenDocuments) {
  // LF and CR LF mixed, a blank line, a blank after a tag, a stray "}" and a block left open.
  const std::string doc =
      "GMA\n*GABRIEL_ASCIIEXPORT\t3\r\n*OBJECT_LIST\n{\n\n\t*GEOMOBJECT\r\n\t{\n\t\t*NODE_NAME\tBox 01\n"
      "\t\t*NODE_TM\n\t\t{\n\t\t\t*NODE_NAME\tinner\n\t\t\t*TM_ROW0 1\t0\t0\n\t\t}\n\t\t*OTHER_NAME\tnot this\n\t}\n}\n}\n"
      "*SCENE\n{\n\t*SCENE_FILENAME\tx.max\n";
  const Outline o = outlineOf(doc);
  ASSERT_EQ(o.blocks.size(), 4u);
  EXPECT_EQ(o.pathOf(2), "*OBJECT_LIST > *GEOMOBJECT \"Box 01\" > *NODE_TM \"inner\"");
  EXPECT_EQ(o.blocks[3].keyword, "*SCENE");
  EXPECT_EQ(o.blocks[3].parent, -1);
  EXPECT_EQ(o.blocks[3].close, doc.size());
  EXPECT_EQ(doc.substr(o.blocks[1].begin, 12), "\t*GEOMOBJECT");
  EXPECT_EQ(o.lines[4].tag, "*TM_ROW0");
  EXPECT_EQ(o.lines[4].value, "1");
}

TEST(Outline, LeavesOutItemLinesWhenAskedAndNothingElse) {
  // Item lines go; blocks inside a list (their keyword line first read as a value line, even across
  // a blank line) and every line after the list stay as they would.
  const std::string doc =
      "GMA\n*MESH\n{\n\t*MESH_NUMVERTEX\t2\n\t*MESH_VERTEX_LIST\n\t{\n\t\t*MESH_VERTEX\t0\t1\t2\t3\n"
      "\t\t*ODD\n\n\t\t{\n\t\t\t*INSIDE\t1\n\t\t}\n\t\t*MESH_VERTEX\t1\t1\t2\t3\n\t}\n\t*MESH_NORMALS\n\t{\n"
      "\t\t*MESH_FACENORMAL\t0\t0\t0\t1\n\t}\n\t*MESH_NUMFACES\t0\n}\n";
  const Outline all = outlineOf(doc);
  const Outline some = outlineOf(doc, false);
  ASSERT_EQ(some.blocks.size(), all.blocks.size());
  for (size_t b = 0; b < all.blocks.size(); ++b) {
    EXPECT_EQ(some.blocks[b].keyword, all.blocks[b].keyword);
    EXPECT_EQ(some.blocks[b].begin, all.blocks[b].begin);
    EXPECT_EQ(some.blocks[b].parent, all.blocks[b].parent);
  }
  std::vector<std::string_view> kept;
  for (const OutlineLine& l : some.lines) kept.push_back(l.tag);
  EXPECT_EQ(kept, (std::vector<std::string_view>{"GMA", "*MESH_NUMVERTEX", "*INSIDE", "*MESH_NUMFACES"}));
  EXPECT_EQ(all.lines.size(), 7u);
}

TEST(Summary, CountsWhatTheModelHolds) {
  const ModelSummary s = summarize(readWholeFile(fs::path(GMFKIT_FIXTURES) / "cli" / "crate_txt.gmf"));
  EXPECT_EQ(s.version, 3);
  EXPECT_EQ(s.modelType, "Basic Model");
  EXPECT_EQ(s.sceneName, "crate.max");
  EXPECT_EQ(s.firstFrame, 0);
  EXPECT_EQ(s.lastFrame, 100);
  ASSERT_EQ(s.materials.size(), 1u);
  EXPECT_EQ(s.materials[0].name, "Wood");
  EXPECT_EQ(s.materials[0].bitmaps, std::vector<std::string>{"wood.bmp"});
  ASSERT_EQ(s.materials[0].subMaterials.size(), 1u);
  EXPECT_EQ(s.materials[0].subMaterials[0].name, "Knot");
  EXPECT_TRUE(s.materials[0].subMaterials[0].bitmaps.empty()) << "the parent's maps are not the sub-material's";
  ASSERT_EQ(s.objects.size(), 1u);
  EXPECT_EQ(s.objects[0].kind, "*LIGHT");
  EXPECT_EQ(s.objects[0].name, "Lamp");
}

TEST(Summary, AddsUpEveryMesh) {
  // The game's own layout: LF line ends; meshes nested in objects at any depth count.
  const std::string doc =
      "GMA\n*OBJECT_LIST\n{\n\t*OBJECT_COUNT\t2\n"
      "\t*GEOMOBJECT\n\t{\n\t\t*NODE_NAME\ta\n\t\t*MESH\n\t\t{\n\t\t\t*MESH_NUMVERTEX\t14\n\t\t\t*MESH_NUMFACES\t24\n\t\t}\n\t}\n"
      "\t*GEOMOBJECT\n\t{\n\t\t*NODE_NAME\tb\n\t\t*MESH\n\t\t{\n\t\t\t*MESH_NUMVERTEX\t3\n\t\t\t*MESH_NUMFACES\t1\n\t\t}\n\t}\n}\n";
  const ModelSummary s = summarize(doc);
  EXPECT_EQ(s.vertices, 17);
  EXPECT_EQ(s.faces, 25);
  EXPECT_EQ(s.objects.size(), 2u);
  EXPECT_FALSE(s.version);
  EXPECT_FALSE(s.sceneName);
}

}  // namespace
}  // namespace gmf
