// What the export carries comes back: the fixture model exported, edited as Blender would edit it
// (its JSON changed here), and imported; each edit lands and nothing else moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <random>

#include "convert/compiler.hpp"
#include "export/gltf.hpp"
#include "format/progress_log.hpp"
#include "import/gltf_import.hpp"
#include "kinds.hpp"
#include "support/test_support.hpp"

#include <stb_image_write.h>

namespace gmf::gltfimport {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Folder {
  fs::path dir;
  Folder() {
    std::random_device rd;
    dir = fs::temp_directory_path() / ("gmfkit-carried-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const fs::path kFixture = fs::path(GMFKIT_FIXTURES) / "export" / "scene_txt.gmf";

// The fixture's document with its lines as a list (indentation and CR cut off).
std::vector<std::string> linesOf(const std::string& doc) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < doc.size()) {
    size_t end = doc.find('\n', at);
    if (end == std::string::npos) end = doc.size();
    std::string l = doc.substr(at, end - at);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    l.erase(0, l.find_first_not_of('\t'));
    out.push_back(l);
    at = end + 1;
  }
  return out;
}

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
  json g = json::parse(readText(gltf));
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
  const CompileResult original = compileDocument(readText(kFixture), log, standardKinds());
  const CompileResult back = compileDocument(doc, log, standardKinds());
  ASSERT_TRUE(original.ok && back.ok);
  EXPECT_TRUE(original.output == back.output);
}

TEST(CarriedImport, EditsLandAndNothingElseMoves) {
  Folder f;
  ASSERT_TRUE(gltf::exportFile(kFixture, f.dir / "scene.gltf", {}).ok);
  const std::vector<std::string> untouched = linesOf(importEdited(f, {}, nullptr));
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
    const std::vector<std::string> lines = linesOf(importEdited(f, e.edit, nullptr));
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
  std::string doc = readText(kFixture);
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
  const std::vector<std::string> lines = linesOf(importEdited(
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

TEST(CarriedImport, ADeletedBodyKeepsItsRigidBodyAndSaysSo) {
  Folder f;
  ASSERT_TRUE(gltf::exportFile(kFixture, f.dir / "scene.gltf", {}).ok);
  std::vector<std::string> warnings;
  importEdited(
      f,
      [](json& g) {
        auto& roots = g["scenes"][0]["nodes"];
        roots.erase(std::find(roots.begin(), roots.end(), 3));  // "collision box"
      },
      &warnings);
  EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                      "rigid body collision box names no object of the model (deleted in the glTF?); its Havok "
                      "records are kept as they were"),
            warnings.end());
}

TEST(CarriedImport, ACopiedBodyHasARigidBodyOfItsOwn) {
  Folder f;
  ASSERT_TRUE(gltf::exportFile(kFixture, f.dir / "scene.gltf", {}).ok);
  const std::vector<std::string> lines = linesOf(importEdited(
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

TEST(CarriedImport, AMeshWithAFaceLessIsBuiltAnewFromTheGltf) {
  Folder f;
  ASSERT_TRUE(gltf::exportFile(kFixture, f.dir / "scene.gltf", {}).ok);
  std::vector<std::string> warnings;
  const std::vector<std::string> lines = linesOf(importEdited(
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
  json g = json::parse(readText(f.dir / "scene.gltf"));
  // The quad's glTF vertices are (vertex, normal, texture vertex) combinations: file vertex 0 is
  // two of them (its corners have two normals). Move only the first, as Blender moves one copy.
  const json& position = g["accessors"][int(g["meshes"][0]["primitives"][0]["attributes"]["POSITION"])];
  const json& view = g["bufferViews"][int(position["bufferView"])];
  const size_t at = size_t(view.value("byteOffset", 0)) + size_t(position.value("byteOffset", 0));
  std::string bin = readText(f.dir / "scene.bin");
  const float moved = 0.25f;
  std::memcpy(bin.data() + at, &moved, 4);
  std::ofstream(f.dir / "scene.bin", std::ios::binary) << bin;
  const std::vector<std::string> before = linesOf(importEdited(f, {}, nullptr));
  ASSERT_TRUE(gltf::exportFile(kFixture, f.dir / "scene.gltf", {}).ok);  // the untouched one again
  const std::vector<std::string> untouched = linesOf(importEdited(f, {}, nullptr));
  EXPECT_NE(std::find(before.begin(), before.end(), "*MESH_VERTEX\t0\t0.25\t0\t0"), before.end());
  EXPECT_NE(std::find(before.begin(), before.end(), "*MESH_VERTEX\t4\t0\t0\t0"), before.end());
  EXPECT_NE(std::find(before.begin(), before.end(), "*MESH_NUMVERTEX\t5"), before.end());
  // The material ids and every other object as they were.
  EXPECT_EQ(std::count(before.begin(), before.end(), "*MESH_FACE\t   1\tA:   3\tB:   1\tC:   4\t*MESH_MTLID 1"), 1);
  EXPECT_EQ(before.size(), untouched.size() + 1);
}

}  // namespace
}  // namespace gmf::gltfimport
