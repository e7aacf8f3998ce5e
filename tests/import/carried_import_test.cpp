// What the export carries comes back: the fixture model exported, edited as Blender would edit it
// (its JSON changed here), and imported; each edit lands and nothing else moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "convert/compiler.hpp"
#include "export/gltf.hpp"
#include "format/progress_log.hpp"
#include "format/real_text.hpp"
#include "import/bitmaps.hpp"
#include "import/gltf_import.hpp"
#include "import/save_import.hpp"
#include "kinds.hpp"
#include "support/test_support.hpp"

#include <stb_image_write.h>

namespace gmf::gltfimport {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using nlohmann::json;

struct Folder : test::TempFolder {
  Folder() : TempFolder("carried") {}
};

const fs::path kFixture = fs::path(GMFKIT_FIXTURES) / "export" / "scene_txt.gmf";

json& nodeNamed(json& g, const std::string& name) {
  for (json& n : g["nodes"])
    if (n.value("name", "") == name) return n;
  throw std::runtime_error("no node " + name);
}

struct Edit {
  std::string what;
  std::function<void(json&)> edit;
  std::vector<std::string> present;  // lines the document must hold
  std::vector<std::string> absent;   // lines it must not
  int changedLines;                  // lines that differ from the untouched import's document
};

std::string importEdited(const Folder& f, const std::function<void(json&)>& edit, std::vector<std::string>* warnings) {
  const fs::path gltf = f.dir / "scene.gltf";
  json g = json::parse(readFile(gltf));
  if (edit) edit(g);
  const fs::path edited = f.dir / "edited.gltf";
  std::ofstream(edited, std::ios::binary) << g.dump();
  const ImportResult r = importFile(edited, {});
  EXPECT_TRUE(r.ok) << r.error;
  if (warnings) *warnings = r.warnings;
  NullLog log;
  const CompileResult c = compileDocument(r.document, log, standardKinds());
  EXPECT_TRUE(c.ok) << c.errorLine << ": " << c.error;
  return r.document;
}

TEST(CarriedImport, TheUntouchedExportComesBackByteForByte) {
  Folder f;
  ASSERT_TRUE(gltf::exportFile(kFixture, f.dir / "scene.gltf", {}).ok);
  const std::string doc = importEdited(f, {}, nullptr);
  NullLog log;
  const CompileResult original = compileDocument(readFile(kFixture), log, standardKinds());
  const CompileResult back = compileDocument(doc, log, standardKinds());
  ASSERT_TRUE(original.ok && back.ok);
  EXPECT_TRUE(original.output == back.output);
}

TEST(CarriedImport, EditsLandAndNothingElseMoves) {
  Folder f;
  ASSERT_TRUE(gltf::exportFile(kFixture, f.dir / "scene.gltf", {}).ok);
  const std::vector<std::string> untouched = test::documentLines(importEdited(f, {}, nullptr));
  const std::vector<Edit> edits = {
      {"a moved object, and its rigid body's copy of its transform",
       [](json& g) { nodeNamed(g, "collision box")["translation"] = {4.0, 5.0, 6.0}; },
       {"*TM_ROW3 4\t5\t-6"},
       {},
       2},
      {"a renamed object: its transform's name and its child's parent follow",
       [](json& g) { nodeNamed(g, "parent")["name"] = "frame"; },
       {"*NODE_NAME\tframe", "*NODE_PARENT\tframe"},
       {"*NODE_NAME\tparent", "*NODE_PARENT\tparent"},
       3},
      {"a name Blender spelled its own way (\".001\" after a name used twice) is no rename",
       [](json& g) { nodeNamed(g, "child")["name"] = "child.001"; },
       {"*NODE_NAME\tchild"},
       {"*NODE_NAME\tchild.001"},
       0},
      {"a material's colour",
       [](json& g) { g["materials"][2]["pbrMetallicRoughness"]["baseColorFactor"] = {1.0, 0.0, 0.0, 1.0}; },
       {"*MATERIAL_DIFFUSE\t0x0000FF"},
       {},
       1},
      {"a light's colour, intensity and range",
       [](json& g) {
         auto& light = g["extensions"]["KHR_lights_punctual"]["lights"][0];
         light["color"] = {0.0, 0.0, 1.0};
         light["intensity"] = 2.5;
         light["range"] = 20.0;
       },
       {"*LIGHT_COLOR\t0xFF0000", "*LIGHT_INTENS\t2.5", "*LIGHT_ATTNEND\t787.4", "*USE FAR ATTENUATION =\t257"},
       {},
       -1},
      {"a light whose range Blender dropped: its far attenuation stays",
       [](json& g) { g["extensions"]["KHR_lights_punctual"]["lights"][0].erase("range"); },
       {"*USE FAR ATTENUATION =\t257"},
       {},
       0},
      {"a deleted object",
       [](json& g) {
         auto& roots = g["scenes"][0]["nodes"];
         roots.erase(roots.begin());  // "quad"
       },
       {},
       {"*NODE_NAME\tquad"},
       -1},
      {"a copied object: the copy's records take its name, and it has a rigid body of its own",
       [](json& g) {
         json copy = nodeNamed(g, "collision box");
         copy["name"] = "collision box.001";
         g["nodes"].push_back(copy);
         g["scenes"][0]["nodes"].push_back(g["nodes"].size() - 1);
       },
       {"*NODE_NAME\tcollision box.001"},
       {},
       -1},
      {"a mesh made in Blender, with a new material and one of the file's",
       [](json& g) {
         json mesh = g["meshes"][0];
         mesh.erase("extras");
         mesh["name"] = "Cube";
         mesh["primitives"][1]["material"] = g["materials"].size();
         g["materials"].push_back({{"name", "New paint"}, {"pbrMetallicRoughness", {{"baseColorFactor", {0, 0, 1, 1}}}}});
         g["meshes"].push_back(mesh);
         g["nodes"].push_back({{"name", "Cube"}, {"mesh", g["meshes"].size() - 1}});
         g["scenes"][0]["nodes"].push_back(g["nodes"].size() - 1);
       },
       {"*NODE_NAME\tCube", "*MATERIAL_NAME\tNew paint", "*MATERIAL_REF_NO\t2", "*MATERIAL_DIFFUSE\t0xFF0000",
        "*MATERIAL_NAME\tMulti 2"},
       {},
       -1},
  };
  for (const Edit& e : edits) {
    const std::vector<std::string> lines = test::documentLines(importEdited(f, e.edit, nullptr));
    for (const std::string& l : e.present)
      EXPECT_NE(std::find(lines.begin(), lines.end(), l), lines.end()) << e.what << ": no line " << l;
    for (const std::string& l : e.absent)
      EXPECT_EQ(std::find(lines.begin(), lines.end(), l), lines.end()) << e.what << ": still " << l;
    if (e.changedLines >= 0) {
      ASSERT_EQ(lines.size(), untouched.size()) << e.what;
      int changed = 0;
      for (size_t i = 0; i < lines.size(); ++i) changed += lines[i] != untouched[i];
      EXPECT_EQ(changed, e.changedLines) << e.what;
    }
  }
}

// A rigid body's copy of its object's transform ends where the moved object stands, from wherever
// both stood (at the origin, the fixture's place, the copy and the change are the same).
TEST(CarriedImport, ARigidBodysCopyFollowsItsObjectFromWhereItStood) {
  Folder f;
  std::string doc = readFile(kFixture);
  const std::string origin = "*TM_ROW3 0\t0\t0";
  int placed = 0;
  for (size_t at = doc.find("*NODE_NAME\tcollision box"); at != std::string::npos;
       at = doc.find("*NODE_NAME\tcollision box", at + 1)) {
    const size_t row = doc.find("*TM_ROW3 ", at);
    if (doc.compare(row, origin.size(), origin) == 0) doc.replace(row, origin.size(), "*TM_ROW3 1\t2\t3"), ++placed;
    // Turned about y by the tiny angle a modelling package leaves, which rounding easily turns.
    const size_t first = doc.find("*TM_ROW0 ", at), third = doc.find("*TM_ROW2 ", at);
    doc.replace(third, doc.find('\r', third) - third, "*TM_ROW2 -4.371139E-08\t0\t1");
    doc.replace(first, doc.find('\r', first) - first, "*TM_ROW0 1\t0\t4.371139E-08");
  }
  ASSERT_EQ(placed, 2);  // the object's transform and its rigid body's copy
  const fs::path placedDoc = f.dir / "placed_txt.gmf";
  std::ofstream(placedDoc, std::ios::binary) << doc;
  ASSERT_TRUE(gltf::exportFile(placedDoc, f.dir / "scene.gltf", {}).ok);
  const std::vector<std::string> lines = test::documentLines(importEdited(
      f,
      [](json& g) {
        json& n = nodeNamed(g, "collision box");
        n.erase("matrix");
        n["translation"] = {4.0, 5.0, 6.0};
      },
      nullptr));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "*TM_ROW3 4\t5\t-6"), 2);
  // The copy is the object's transform to the last digit, not the old one moved by the change.
  std::vector<std::vector<std::string>> moved;
  for (size_t k = 3; k < lines.size(); ++k)
    if (lines[k] == "*TM_ROW3 4\t5\t-6") moved.emplace_back(lines.begin() + long(k) - 3, lines.begin() + long(k) + 1);
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[0], moved[1]);
  // Moved, not turned: the glTF's rotation (none) is the carried one within a matrix's precision,
  // so the rows of the axes stay to the digit and only the position is the edit.
  EXPECT_EQ(moved[0][0], "*TM_ROW0 1\t0\t4.371139E-08");
  EXPECT_EQ(moved[0][2], "*TM_ROW2 -4.371139E-08\t0\t1");
}

TEST(CarriedImport, AMaterialsBitmapComesBackUnderItsOwnName) {
  Folder f;
  fs::create_directories(f.dir / "maps");
  fs::copy_file(kFixture, f.dir / "scene_txt.gmf");
  const unsigned char pixels[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  ASSERT_TRUE(stbi_write_bmp((f.dir / "maps" / "checker tile.bmp").string().c_str(), 2, 2, 3, pixels));
  ASSERT_TRUE(gltf::exportFile(f.dir / "scene_txt.gmf", f.dir / "scene.glb", {}).ok);
  const ImportResult r = importFile(f.dir / "scene.glb", {});
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.bitmaps.size(), 1u);
  EXPECT_EQ(r.bitmaps[0].name, "checker tile.bmp");
  EXPECT_FALSE(r.bitmaps[0].alpha);
  ASSERT_EQ(r.bitmaps[0].rgba.size(), 16u);
  // Top row first: red, green; then blue, white.
  const std::vector<uint8_t> expected = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  EXPECT_EQ(r.bitmaps[0].rgba, expected);
}

// A carried TGA comes back in the depth its pixels need: an opaque one as 24-bit, whatever its name.
TEST(CarriedImport, AnOpaqueTgaComesBackAs24Bit) {
  Folder f;
  fs::create_directories(f.dir / "maps");
  std::string doc = readFile(kFixture);
  doc.replace(doc.find("checker tile.bmp"), 16, "checker tile.tga");
  std::ofstream(f.dir / "scene_txt.gmf", std::ios::binary) << doc;
  const unsigned char pixels[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  ASSERT_TRUE(stbi_write_tga((f.dir / "maps" / "checker tile.tga").string().c_str(), 2, 2, 3, pixels));
  ASSERT_TRUE(gltf::exportFile(f.dir / "scene_txt.gmf", f.dir / "scene.glb", {}).ok);
  const ImportResult r = importFile(f.dir / "scene.glb", {});
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.bitmaps.size(), 1u);
  EXPECT_EQ(r.bitmaps[0].name, "checker tile.tga");
  EXPECT_FALSE(r.bitmaps[0].alpha);
  std::string why;
  const std::string tga = encodeBitmap(r.bitmaps[0], why);
  ASSERT_GT(tga.size(), 17u) << why;
  EXPECT_EQ(int(tga[2]), 2) << "an uncompressed true-colour TGA";
  EXPECT_EQ(int(tga[16]), 24);
}

// Two materials given one picture in Blender: each keeps the bitmap name its record carries, and
// each name is a file of maps/.
TEST(CarriedImport, TwoMaterialsOfOnePictureEachKeepTheirBitmap) {
  Folder f;
  fs::create_directories(f.dir / "maps");
  fs::copy_file(kFixture, f.dir / "scene_txt.gmf");
  const unsigned char pixels[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  ASSERT_TRUE(stbi_write_bmp((f.dir / "maps" / "checker tile.bmp").string().c_str(), 2, 2, 3, pixels));
  ASSERT_TRUE(gltf::exportFile(f.dir / "scene_txt.gmf", f.dir / "scene.gltf", {}).ok);
  std::vector<std::string> warnings;
  const std::string doc = importEdited(
      f,
      [](json& g) {
        json& subs = g["scenes"][0]["extras"]["gmf"]["*MATERIAL_LIST"][0]["*MATERIAL"][0]["*MATERIAL_LIST"][0]["*MATERIAL"];
        json maps = subs[0]["*TEXTURE_LIST"];  // painted's
        maps[0]["*TEXTURE"][0]["*BITMAP"] = "glass tile.bmp";
        subs[1]["*TEXTURE_LIST"] = maps;
        for (json& m : g["materials"])
          if (m["name"] == "glass") m["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", 0}};
      },
      &warnings);
  const std::vector<std::string> lines = test::documentLines(doc);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "*BITMAP\tchecker tile.bmp"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "*BITMAP\tglass tile.bmp"), 1);
  const fs::path out = f.dir / "out" / "scene.gmf";
  fs::create_directories(out.parent_path());
  const SaveOutcome saved = saveImport(f.dir / "edited.gltf", out, {});
  ASSERT_EQ(saved.status, SaveStatus::Imported) << saved.message;
  for (const char* name : {"checker tile.bmp", "glass tile.bmp"}) {
    const std::string bytes = readFile(out.parent_path() / "maps" / name);
    Bitmap b{name, 2, 2, false, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}};
    EXPECT_TRUE(samePixels(bytes, b)) << name;
  }
}

// With the glTF's physics (KHR_physics_rigid_bodies) a deleted object's body goes; a glTF without it
// (an older export, a tool that drops it) keeps the carried records.
TEST(CarriedImport, ADeletedBodyGoesWithTheGltfsPhysicsAndStaysWithout) {
  Folder f;
  ASSERT_TRUE(gltf::exportFile(kFixture, f.dir / "scene.gltf", {}).ok);
  for (const bool physics : {true, false}) {
    std::vector<std::string> warnings;
    const std::string doc = importEdited(
        f,
        [&](json& g) {
          auto& roots = g["scenes"][0]["nodes"];
          roots.erase(std::find(roots.begin(), roots.end(), 3));  // "collision box"
          if (physics) return;
          g.erase("extensions");
          g.erase("extensionsUsed");
          for (json& n : g["nodes"]) n.erase("extensions");
        },
        &warnings);
    const std::string said =
        physics ? "rigid body collision box is not in the glTF's physics (its object deleted?): removed, with its pairs"
                : "rigid body collision box names no object of the model (deleted in the glTF?); its Havok records "
                  "are kept as they were";
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), said), warnings.end()) << physics;
    const std::vector<std::string> lines = test::documentLines(doc);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "*NODE_NAME\tcollision box"), physics ? 0 : 2) << physics;
  }
}

TEST(CarriedImport, ACopiedBodyHasARigidBodyOfItsOwn) {
  Folder f;
  ASSERT_TRUE(gltf::exportFile(kFixture, f.dir / "scene.gltf", {}).ok);
  const std::vector<std::string> lines = test::documentLines(importEdited(
      f,
      [](json& g) {
        json copy = nodeNamed(g, "collision box");
        copy["name"] = "collision box.001";
        copy["translation"] = {2.0, 0.0, 0.0};
        g["nodes"].push_back(copy);
        g["scenes"][0]["nodes"].push_back(g["nodes"].size() - 1);
      },
      nullptr));
  // The object, its transform, and the rigid body with its transform, which stands where the copy does.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "*NODE_NAME\tcollision box.001"), 4);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "*NODE_NAME\tcollision box"), 4);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "*TM_ROW3 2\t0\t0"), 2);
}

// A collection's disabled pairs follow what happens to the bodies they name, and the pairs no edit
// touched keep their lines and order: a renamed body's pairs take its new name; a copy collides with
// nothing its original does not (each pair that names the original gets a twin naming the copy, after
// the others), except where the collection's count of pairs is not the list's: the list stays as it
// was, and the import says so.
TEST(CarriedImport, DisabledPairsFollowARenameAndACopy) {
  const std::vector<std::string> pairs = {"{ collision box\tquad  }", "{ parent\tchild  }",
                                          "{ child\tcollision box  }"};
  const auto copy = [](json& g) {
    json c = nodeNamed(g, "collision box");
    c["name"] = "collision box.001";
    g["nodes"].push_back(c);
    g["scenes"][0]["nodes"].push_back(g["nodes"].size() - 1);
  };
  struct Case {
    std::string what;
    std::string numDisabled;  // the collection's count of its pairs
    std::function<void(json&)> edit;
    std::vector<std::string> expected;
    std::string total;  // the collection's count after the import
    bool warned;
  };
  std::vector<std::string> copied = pairs;
  copied.insert(copied.end(), {"{ collision box.001\tquad  }", "{ child\tcollision box.001  }"});
  const std::vector<Case> cases = {
      {"a copy", "3", copy, copied, "5", false},
      {"a copy, the collection's count not the list's", "16777215", copy, pairs, "16777215", true},
      {"a rename", "3", [](json& g) { nodeNamed(g, "collision box")["name"] = "crate"; },
       {"{ crate\tquad  }", "{ parent\tchild  }", "{ child\tcrate  }"}, "3", false},
  };
  for (const Case& c : cases) {
    std::string doc = test::replaced(readFile(kFixture), "*NUM_DISABLED_PAIRS\t0", "*NUM_DISABLED_PAIRS\t" + c.numDisabled);
    std::string block = "\t\t*GMID_HAVOK_DIS_COLLISION_PAIRS\r\n\t\t{\r\n\t\t\t*COUNT\t3\r\n";
    for (const std::string& l : pairs) block += "\t\t\t" + l + "\r\n";
    block += "\t\t}\r\n";
    doc.insert(doc.rfind("\t}\r\n}"), block);
    Folder f;
    std::ofstream(f.dir / "pairs_txt.gmf", std::ios::binary) << doc;
    ASSERT_TRUE(gltf::exportFile(f.dir / "pairs_txt.gmf", f.dir / "scene.gltf", {}).ok);
    std::vector<std::string> warnings;
    const std::vector<std::string> lines = test::documentLines(importEdited(f, c.edit, &warnings));
    const auto list = std::find(lines.begin(), lines.end(), "*GMID_HAVOK_DIS_COLLISION_PAIRS");
    const ptrdiff_t n = ptrdiff_t(c.expected.size());
    ASSERT_GT(std::distance(list, lines.end()), n + 3) << c.what;
    EXPECT_EQ(list[2], "*COUNT\t" + std::to_string(n)) << c.what;
    EXPECT_EQ(std::vector<std::string>(list + 3, list + 3 + n), c.expected) << c.what;
    EXPECT_EQ(list[3 + n], "}") << c.what;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "*NUM_DISABLED_PAIRS\t" + c.total), lines.end()) << c.what;
    const bool warned = std::any_of(warnings.begin(), warnings.end(), [](const std::string& w) {
      return w.find("disabled collision pairs") != std::string::npos;
    });
    EXPECT_EQ(warned, c.warned) << c.what;
  }
}

TEST(CarriedImport, AMeshWithAFaceLessIsBuiltAnewFromTheGltf) {
  Folder f;
  ASSERT_TRUE(gltf::exportFile(kFixture, f.dir / "scene.gltf", {}).ok);
  std::vector<std::string> warnings;
  const std::vector<std::string> lines = test::documentLines(importEdited(
      f,
      [](json& g) {
        // The quad's second primitive loses its only triangle: Blender's deleted face.
        const int indices = g["meshes"][0]["primitives"][1]["indices"];
        g["accessors"][indices]["count"] = 0;
      },
      &warnings));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "*MESH_NUMFACES\t1"), lines.end());
  ASSERT_FALSE(warnings.empty());
  EXPECT_NE(std::find_if(warnings.begin(), warnings.end(),
                         [](const std::string& w) { return w.find("built anew") != std::string::npos; }),
            warnings.end());
}

TEST(CarriedImport, AMovedVertexLandsAndACopyMovedApartBecomesAVertexOfItsOwn) {
  Folder f;
  ASSERT_TRUE(gltf::exportFile(kFixture, f.dir / "scene.gltf", {}).ok);
  json g = json::parse(readFile(f.dir / "scene.gltf"));
  // The quad's glTF vertices are (vertex, normal, texture vertex) combinations: file vertex 0 is
  // two of them (its corners have two normals). Move only the first, as Blender moves one copy.
  const json& position = g["accessors"][int(g["meshes"][0]["primitives"][0]["attributes"]["POSITION"])];
  const json& view = g["bufferViews"][int(position["bufferView"])];
  const size_t at = size_t(view.value("byteOffset", 0)) + size_t(position.value("byteOffset", 0));
  std::string bin = readFile(f.dir / "scene.bin");
  const float moved = 0.25f;
  std::memcpy(bin.data() + at, &moved, 4);
  std::ofstream(f.dir / "scene.bin", std::ios::binary) << bin;
  const std::vector<std::string> before = test::documentLines(importEdited(f, {}, nullptr));
  ASSERT_TRUE(gltf::exportFile(kFixture, f.dir / "scene.gltf", {}).ok);  // the untouched one again
  const std::vector<std::string> untouched = test::documentLines(importEdited(f, {}, nullptr));
  EXPECT_NE(std::find(before.begin(), before.end(), "*MESH_VERTEX\t0\t0.25\t0\t0"), before.end());
  EXPECT_NE(std::find(before.begin(), before.end(), "*MESH_VERTEX\t4\t0\t0\t0"), before.end());
  EXPECT_NE(std::find(before.begin(), before.end(), "*MESH_NUMVERTEX\t5"), before.end());
  // The material ids and every other object as they were.
  EXPECT_EQ(std::count(before.begin(), before.end(), "*MESH_FACE\t   1\tA:   3\tB:   1\tC:   4\t*MESH_MTLID 1"), 1);
  EXPECT_EQ(before.size(), untouched.size() + 1);
}

// One TGA used with its alpha by one material (its own opacity map) and without by another: the
// export gives them two pictures, and the import one file that keeps the alpha.
TEST(CarriedImport, ATgaUsedWithAndWithoutItsAlphaIsOneFileWithIt) {
  Folder f;
  fs::create_directories(f.dir / "maps");
  std::string doc = readFile(kFixture);
  doc.replace(doc.find("checker tile.bmp"), 16, "clear.tga");
  const std::string map = "*TEXTURE\r\n{\r\n*MAP_NAME\tMap #2\r\n*MAP_CLASS\tBitmap\r\n*BITMAP\tclear.tga\r\n"
                          "*MAP_AMOUNT\t1\r\n*MAP_SLOT\r\n*MAP_TYPE\tScreen\r\n*UVW_U_OFFSET\t0\r\n*UVW_V_OFFSET\t0\r\n"
                          "*UVW_U_TILING\t1\r\n*UVW_V_TILING\t1\r\n*UVW_ANGLE\t0\r\n*UVW_BLUR\t1\r\n"
                          "*UVW_BLUR_OFFSET\t0\r\n*UVW_NOISE_AMT\t1\r\n*UVW_NOISE_SIZE\t1\r\n*UVW_NOISE_LEVEL\t1\r\n"
                          "*UVW_NOISE_PHASE\t0\r\n*BITMAP_FILTER\tPyramidal\r\n*BITMAP_MAP_CHANNEL\t1\r\n}\r\n";
  auto slot = [&](const char* name) {
    std::string m = map;
    m.replace(m.find("*MAP_SLOT"), 9, name);
    return m;
  };
  const std::string glass = "*MATERIAL_NAME\tglass";
  const size_t end = doc.find("*MATERIAL_XP_TYPE", doc.find(glass));
  const size_t at = doc.find('\n', end) + 1;
  doc.insert(at, "*TEXTURE_LIST\r\n{\r\n*TEXTURE_COUNT\t2\r\n" + slot("*MAP_DIFFUSE") + slot("*MAP_OPACITY") + "}\r\n");
  std::ofstream(f.dir / "scene_txt.gmf", std::ios::binary) << doc;
  const unsigned char pixels[16] = {255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 128, 255, 255, 255, 255};
  ASSERT_TRUE(stbi_write_tga((f.dir / "maps" / "clear.tga").string().c_str(), 2, 2, 4, pixels));
  const gltf::ExportResult exported = gltf::exportFile(f.dir / "scene_txt.gmf", f.dir / "scene.glb", {});
  ASSERT_TRUE(exported.ok);
  const ImportResult r = importFile(f.dir / "scene.glb", {});
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.bitmaps.size(), 1u);
  EXPECT_EQ(r.bitmaps[0].name, "clear.tga");
  EXPECT_TRUE(r.bitmaps[0].alpha);
  EXPECT_TRUE(samePixels(readFile(f.dir / "maps" / "clear.tga"), r.bitmaps[0]));
}

// A face normal the file stores apart from what its corners give comes back as stored while its
// corners stay where they were, and is their normal once one of them moved.
TEST(CarriedImport, AStoredFaceNormalStaysUntilItsFaceMoves) {
  struct Case {
    const char* what;
    int vertex;  // the file vertex moved up by 0.5, or -1
    model::Vec3 a, b, c;  // face 0's corners after the move
  };
  const Case cases[] = {
      {"nothing moved", -1, {}, {}, {}},
      {"a vertex of another face moved", 1, {}, {}, {}},
      {"a corner of the face moved", 2, {0, 0, 0}, {0, 0.5f, 1}, {1, 0, 1}},
  };
  std::string doc = readFile(kFixture);
  const std::string stored = "*MESH_FACENORMAL\t0\t0\t-1\t0";
  doc.replace(doc.find(stored), stored.size(), "*MESH_FACENORMAL\t0\t0\t-0.99999994\t0");
  for (const Case& c : cases) {
    Folder f;
    std::ofstream(f.dir / "scene_txt.gmf", std::ios::binary) << doc;
    ASSERT_TRUE(gltf::exportFile(f.dir / "scene_txt.gmf", f.dir / "scene.gltf", {}).ok);
    const json g = json::parse(readFile(f.dir / "scene.gltf"));
    std::string bin = readFile(f.dir / "scene.bin");
    // Every glTF vertex of the file vertex (by the identity set), moved as Blender moves a vertex.
    const int ids = std::stoi(g["meshes"][0]["extras"]["gmf"]["ids"].get<std::string>());
    std::set<size_t> done;  // primitives may share their accessors
    for (const json& prim : g["meshes"][0]["primitives"]) {
      const auto place = [&](const char* attribute, size_t element, size_t component) {
        const json& a = g["accessors"][int(prim["attributes"][attribute])];
        const json& v = g["bufferViews"][int(a["bufferView"])];
        const size_t width = a["type"] == "VEC3" ? 12 : 8;
        return size_t(v.value("byteOffset", 0)) + size_t(a.value("byteOffset", 0)) +
               element * size_t(v.value("byteStride", int(width))) + 4 * component;
      };
      const std::string idSet = "TEXCOORD_" + std::to_string(ids);
      const size_t count = g["accessors"][int(prim["attributes"][idSet])]["count"];
      for (size_t e = 0; e < count; ++e) {
        float id = 0, y = 0;
        std::memcpy(&id, bin.data() + place(idSet.c_str(), e, 0), 4);
        if (int(id) != c.vertex || !done.insert(place("POSITION", e, 1)).second) continue;
        std::memcpy(&y, bin.data() + place("POSITION", e, 1), 4);
        y += 0.5f;
        std::memcpy(bin.data() + place("POSITION", e, 1), &y, 4);
      }
    }
    std::ofstream(f.dir / "scene.bin", std::ios::binary) << bin;
    const std::vector<std::string> lines = test::documentLines(importEdited(f, {}, nullptr));
    std::string expected = "*MESH_FACENORMAL\t0\t0\t-0.99999994\t0";
    if (c.vertex == 2) {
      const model::Vec3 n = model::cornerFaceNormal(c.a, c.b, c.c);
      expected = "*MESH_FACENORMAL\t0\t" + realToText(n[0]) + "\t" + realToText(n[1]) + "\t" + realToText(n[2]);
    }
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << c.what << ": " << expected;
  }
}

// A face that stores no normal (0 0 0) is exported with one its corners can show; where the glTF
// brings back for its corners what is no direction (not of unit length, as Blender's custom normals
// on a face of no area), or the face has no area to point from, the file's normal stays. On a face
// with area, a unit normal in another direction is an edit.
TEST(CarriedImport, ACornerNormalComesBackAsStoredWhereTheGltfsIsNoDirection) {
  struct Case {
    const char* what;
    bool noArea;
    std::array<float, 3> given;  // glTF's normal for the face's corners
    const char* expected;        // each corner's normal in the document
  };
  const Case cases[] = {
      {"a face of no area, Blender's short normal", true, {0.2f, -0.2f, 0}, "0\t0\t0"},
      {"a face of no area, a unit normal", true, {0, 0, -1}, "0\t0\t0"},
      {"a face with area, a short normal", false, {0, -0.28f, 0}, "0\t0\t0"},
      {"a face with area, a unit normal", false, {0, 0, -1}, "0\t0\t1"},
  };
  std::string doc = readFile(kFixture);
  // The quad's face 0 (corners 0, 2, 3) stores no normal.
  const std::string stored =
      "*MESH_FACENORMAL\t0\t0\t-1\t0\r\n\t\t\t\t\t*MESH_VERTEXNORMAL\t0\t0\t-1\t0\r\n"
      "\t\t\t\t\t*MESH_VERTEXNORMAL\t2\t0\t-1\t0\r\n\t\t\t\t\t*MESH_VERTEXNORMAL\t3\t0\t-1\t0\r\n";
  ASSERT_NE(doc.find(stored), std::string::npos);
  doc.replace(doc.find(stored), stored.size(),
              "*MESH_FACENORMAL\t0\t0\t0\t0\r\n\t\t\t\t\t*MESH_VERTEXNORMAL\t0\t0\t0\t0\r\n"
              "\t\t\t\t\t*MESH_VERTEXNORMAL\t2\t0\t0\t0\r\n\t\t\t\t\t*MESH_VERTEXNORMAL\t3\t0\t0\t0\r\n");
  for (const Case& c : cases) {
    Folder f;
    std::string text = doc;
    // Vertex 2 on the line from vertex 0 to vertex 3: face 0 has no area.
    if (c.noArea) text.replace(text.find("*MESH_VERTEX\t2\t0\t0\t1"), 20, "*MESH_VERTEX\t2\t0.5\t0\t0.5");
    std::ofstream(f.dir / "scene_txt.gmf", std::ios::binary) << text;
    ASSERT_TRUE(gltf::exportFile(f.dir / "scene_txt.gmf", f.dir / "scene.gltf", {}).ok);
    const json g = json::parse(readFile(f.dir / "scene.gltf"));
    std::string bin = readFile(f.dir / "scene.bin");
    // Face 0 is the first triangle of the quad's first primitive.
    const json& prim = g["meshes"][0]["primitives"][0];
    const auto start = [&](int accessor) {
      const json& a = g["accessors"][accessor];
      const json& v = g["bufferViews"][int(a["bufferView"])];
      return size_t(v.value("byteOffset", 0)) + size_t(a.value("byteOffset", 0));
    };
    const int indices = prim["indices"];
    const bool small = g["accessors"][indices]["componentType"] == 5123;
    for (size_t k = 0; k < 3; ++k) {
      uint32_t corner = 0;
      std::memcpy(&corner, bin.data() + start(indices) + k * (small ? 2 : 4), small ? 2 : 4);
      std::memcpy(bin.data() + start(prim["attributes"]["NORMAL"]) + 12 * corner, c.given.data(), 12);
    }
    std::ofstream(f.dir / "scene.bin", std::ios::binary) << bin;
    const std::vector<std::string> lines = test::documentLines(importEdited(f, {}, nullptr));
    // (Its corner at vertex 3 may share its glTF vertex with face 1's, which holds the same normal.)
    for (const char* vertex : {"0", "2"}) {
      const std::string expected = std::string("*MESH_VERTEXNORMAL\t") + vertex + "\t" + c.expected;
      EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << c.what << ": " << expected;
    }
  }
}

}  // namespace
}  // namespace gmf::gltfimport
