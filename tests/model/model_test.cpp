/*
 * Checks that readModel builds the same kind of Model from a text document and from its compiled
 * binary, and that queries on it give the right answers. Several tests read one exported scene
 * through fixture(); others spell out a small document to isolate one rule, such as parent lookup
 * or colour order. Problems show in two ways: a doubtful reference leaves a warning in the model,
 * while input that cannot be read throws ReadError. One test runs over the real files of the
 * corpus and is skipped when there is none.
 */
#include "model/model.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <sstream>

#include "convert/compiler.hpp"
#include "format/progress_log.hpp"
#include "kinds.hpp"
#include "support/test_support.hpp"

namespace gmf::model {
namespace {

// Opened in binary mode so that the line ends reach the reader as they are stored. A file that
// does not open gives an empty string, which shows up later as a failed read.
std::string fixture() {
  std::ifstream in(std::string(GMFKIT_FIXTURES) + "/export/scene_txt.gmf", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives the first object of that name. A missing name records a failure without stopping the test,
// and the 0 returned then only lets the caller go on.
size_t indexOf(const Model& m, std::string_view name) {
  for (size_t i = 0; i < m.objects.size(); ++i)
    if (m.objects[i].name == name) return i;
  ADD_FAILURE() << "no object " << name;
  return 0;
}

TEST(Model, ReadsTheDocumentAndItsBinaryAlike) {
  const std::string doc = fixture();
  NullLog log;
  const CompileResult bin = compileDocument(doc, log, standardKinds());
  ASSERT_TRUE(bin.ok) << bin.error;
  // The casts choose the overload that reads content; a std::string would convert to a path just
  // as well. Both models go through the same expectations, so a difference between the two readers
  // fails here.
  for (const Model& m : {readModel(std::string_view(doc)), readModel(std::string_view(bin.output))}) {
    // The message is evaluated only when the check fails, and then there is a first warning to
    // show.
    EXPECT_TRUE(m.warnings.empty()) << m.warnings.front();
    ASSERT_EQ(m.materials.size(), 2u);
    const Material& multi = m.materials[0];
    ASSERT_EQ(multi.subMaterials.size(), 2u);
    EXPECT_EQ(multi.subMaterials[0].name, "painted");
    // The map is dereferenced on the next line, so a missing one must end the test here.
    ASSERT_NE(multi.subMaterials[0].map("MAP_DIFFUSE"), nullptr);
    EXPECT_EQ(multi.subMaterials[0].map("MAP_DIFFUSE")->bitmap, "checker tile.bmp");
    // Channels are the stored bytes divided by 255, so 128 becomes about 0.502.
    EXPECT_EQ(multi.subMaterials[0].diffuse, (Rgb{1.0f, 128 / 255.0f, 0.0f}));
    EXPECT_FLOAT_EQ(multi.subMaterials[1].transparency, 0.5f);

    ASSERT_EQ(m.objects.size(), 8u);
    const Object& quad = m.objects[indexOf(m, "quad")];
    EXPECT_EQ(quad.kind, Kind::Geometry);
    EXPECT_EQ(quad.mesh.vertices.size(), 4u);
    ASSERT_EQ(quad.mesh.faces.size(), 2u);
    EXPECT_EQ(quad.mesh.faces[1].corners, (std::array<int32_t, 3>{3, 1, 0}));
    EXPECT_EQ(quad.mesh.faces[1].materialId, 1);
    EXPECT_EQ(quad.mesh.texture.faces.size(), 2u);
    // Indexed by face first, then by corner of that face.
    EXPECT_EQ(quad.mesh.cornerNormals[1][2], (Vec3{0.6f, -0.8f, 0.0f}));
    EXPECT_FALSE(quad.mesh.backfaceCull);

    const Object& point = m.objects[indexOf(m, "point")];
    EXPECT_EQ(point.userData, "type = startpoint\r\nid = 2");
    EXPECT_EQ(m.objects[indexOf(m, "Camera01")].otherTransforms.size(), 1u);
    EXPECT_EQ(m.objects.back().kind, Kind::Physics);
    EXPECT_EQ(m.rigidBodies().size(), 1u);
  }
}

TEST(Model, AChildIsPlacedRelativeToItsParent) {
  // The document is a temporary that ends with this statement, so the model must not depend on its
  // text afterwards.
  const Model m = readModel(std::string_view(fixture()));
  const size_t child = indexOf(m, "child");
  EXPECT_EQ(m.objects[child].parent, static_cast<int>(indexOf(m, "parent")));
  // Parent: rotated about y, scaled by 2, at (10, 0, 0); the child 1 along the parent's x.
  EXPECT_EQ(m.worldPosition(child), (Vec3{10, 0, -2}));
  const Transform world = m.worldTransform(child);
  // One unit along the child's z moves the point from (10, 0, -2) to (12, 0, -2): two units along
  // the world's x. Both the rotation and the scale of the parent have to reach the child's
  // transform.
  EXPECT_EQ(world.apply({0, 0, 1}), (Vec3{12, 0, -2}));
}

TEST(Model, AParentIsTheNearestEarlierObjectOfItsName) {
  // The second "wheel" names its parent by its own name: the earlier "wheel" is meant.
  const std::string doc =
      "GMA\n*OBJECT_LIST\n{\n"
      "\t*GMID_ATTACHMENTPT\n\t{\n\t\t*NODE_NAME\twheel\n\t\t*NODE_TM\n\t\t{\n\t\t\t*TM_ROW3 1\t0\t0\n\t\t}\n"
      "\t\tUSER DATA\t\n\t}\n"
      "\t*GMID_ATTACHMENTPT\n\t{\n\t\t*NODE_NAME\twheel\n\t\t*NODE_PARENT\twheel\n\t\t*NODE_TM\n\t\t{\n"
      "\t\t\t*TM_ROW3 0\t2\t0\n\t\t}\n\t\tUSER DATA\tid = 1\n{ braces in the data\n\t}\n"
      "\t*GMID_ATTACHMENTPT\n\t{\n\t\t*NODE_NAME\tlost\n\t\t*NODE_PARENT\tnobody\n\t\t*NODE_TM\n\t\t{\n"
      "\t\t}\n\t\tUSER DATA\t\n\t}\n}\n";
  const Model m = readModel(std::string_view(doc));
  ASSERT_EQ(m.objects.size(), 3u);
  EXPECT_EQ(m.objects[1].parent, 0);
  // The earlier wheel stands at (1, 0, 0) and the second is 2 along y from it, giving (1, 2, 0).
  // Matching the object to itself would lose the 1.
  EXPECT_EQ(m.worldPosition(1), (Vec3{1, 2, 0}));
  // A brace inside the user data is text and opens no block, and the LF between its lines is read
  // as CRLF.
  EXPECT_EQ(m.objects[1].userData, "id = 1\r\n{ braces in the data");
  // An unknown parent does not drop the object: it becomes a root with parent -1, and the warning
  // names the parent that was not found.
  EXPECT_EQ(m.objects[2].parent, -1);
  ASSERT_EQ(m.warnings.size(), 1u);
  EXPECT_NE(m.warnings[0].find("parent nobody"), std::string::npos);
}

TEST(Model, ReadsTheGamesOwnExportForms) {
  // LF line ends, six decimals, colours without leading zeros, colour vertices as *MESH_VERTCOL.
  const std::string doc =
      "GMA\n*MATERIAL_LIST\n{\n\t*MATERIAL\n\t{\n\t\t*MATERIAL_DIFFUSE\t0x60ff\n\t}\n}\n"
      "*OBJECT_LIST\n{\n\t*GEOMOBJECT\n\t{\n\t\t*NODE_NAME\tbox\n\t\t*NODE_TM\n\t\t{\n"
      "\t\t\t*TM_ROW3 1.500000\t0.000000\t-2.250000\n\t\t}\n\t\t*MESH\n\t\t{\n"
      "\t\t\t*MESH_VERTEX_LIST\n\t\t\t{\n\t\t\t\t*MESH_VERTEX\t0\t0.100000\t0.000000\t0.000000\n\t\t\t}\n"
      "\t\t\t*MESH_CVERTLIST\n\t\t\t{\n\t\t\t\t*MESH_VERTCOL\t0\t1.000000\t0.500000\t0.250000\n\t\t\t}\n"
      "\t\t\t*MESH_CFACELIST\n\t\t\t{\n\t\t\t\t*MESH_CFACE\t0\t0\t0\t0\n\t\t\t}\n\t\t}\n\t}\n}\n";
  const Model m = readModel(std::string_view(doc));
  EXPECT_TRUE(m.warnings.empty());
  // In 0x60ff the low byte ff is red and 60 is green; the missing digits make blue 0. Here at()
  // turns an absent material into a failed test instead of a read past the end.
  EXPECT_EQ(m.materials.at(0).diffuse, (Rgb{1, 0x60 / 255.0f, 0}));
  ASSERT_EQ(m.objects.size(), 1u);
  EXPECT_EQ(m.worldPosition(0), (Vec3{1.5f, 0, -2.25f}));
  EXPECT_EQ(m.objects[0].mesh.vertices.at(0), (Vec3{0.1f, 0, 0}));
  EXPECT_EQ(m.objects[0].mesh.colours.vertices.at(0), (Vec3{1, 0.5f, 0.25f}));
  EXPECT_EQ(m.objects[0].mesh.colours.faces.size(), 1u);
}

TEST(Model, PhysicsOnlyMeshes) {
  const Model m = readModel(std::string_view(fixture()));
  // One flag per object, in the order of m.objects; in the fixture only the collision box may be
  // set.
  const std::vector<bool> hidden = m.physicsOnly();
  for (size_t i = 0; i < m.objects.size(); ++i)
    EXPECT_EQ(hidden[i], m.objects[i].name == "collision box") << m.objects[i].name;
}

// Pairs keep their order, and lines may end in CRLF or LF. Spaces around the equals sign are
// dropped, commas stay in the value, a blank line gives no pair, and a line without an equals sign
// becomes a key with an empty value.
TEST(Model, UserDataPairs) {
  EXPECT_EQ(userDataPairs("type = startpoint\r\nid = 2\r\n\r\nAttach = Generic_M, Axle_F\nloose"),
            (Fields{{"type", "startpoint"}, {"id", "2"}, {"Attach", "Generic_M, Axle_F"}, {"loose", ""}}));
  EXPECT_TRUE(userDataPairs("").empty());
}

// The document's colour is the stored bytes red, green, blue read as a little-endian number.
TEST(Model, ColoursAreTheStoredBytesRedGreenBlue) {
  // For 0x0C3DF3 the lowest byte F3 is red, 3D is green and 0C is blue.
  const struct {
    const char* text;
    Rgb rgb;
  } cases[] = {
      {"0x0000FF", {1, 0, 0}},                              // the game's "Red"
      {"0xF80000", {0, 0, 0xF8 / 255.0f}},                  // "Blue Metal"
      {"0x00B7EA", {0xEA / 255.0f, 0xB7 / 255.0f, 0}},      // "Gold Chrome"
      {"0x0C3DF3", {0xF3 / 255.0f, 0x3D / 255.0f, 0x0C / 255.0f}},  // "tank orange"
      {"0x60ff", {1, 0x60 / 255.0f, 0}},                    // the game's exports drop leading zeros
  };
  for (const auto& c : cases) EXPECT_EQ(documentColour(c.text), c.rgb) << c.text;
}

// Over real files: a material named for a plain colour, and for nothing else ("Red", "red_2"; not
// "Green Beans", which a texture may colour), has that colour as its strongest.
TEST(ModelCorpus, AMaterialNamedForAColourHasThatColour) {
  const std::filesystem::path corpus = test::corpusDir();
  if (corpus.empty()) GTEST_SKIP() << "GMFKIT_CORPUS is not set";
  // The number is the index of the colour's channel in Rgb.
  const std::pair<std::string, size_t> words[] = {{"red", 0}, {"green", 1}, {"blue", 2}};
  size_t named = 0;
  // A std::function because the check calls itself for sub-materials, which a plain lambda held in
  // auto could not do by its own name.
  std::function<void(const Material&, const std::string&)> check = [&](const Material& mat, const std::string& file) {
    for (const Material& sub : mat.subMaterials) check(sub, file);
    std::string name;
    // Everything but letters becomes a space, so "red_2" leaves the single word "red". The cast is
    // needed because isalpha is undefined for negative char values.
    for (char c : mat.name) name += std::isalpha(static_cast<unsigned char>(c)) ? char(std::tolower(c)) : ' ';
    std::istringstream in(name);
    std::string word, more;
    // Skips names without letters, names of two or more words, and materials with a diffuse map,
    // whose visible colour may come from the texture.
    if (!(in >> word) || in >> more || mat.map("MAP_DIFFUSE")) return;
    for (const auto& [colour, channel] : words) {
      if (word != colour) continue;
      ++named;
      for (size_t other = 0; other < 3; ++other) {
        if (other == channel) continue;
        // Strictly greater: a grey or black material named "red" fails too.
        EXPECT_GT(mat.diffuse[channel], mat.diffuse[other]) << file << ": " << mat.name;
      }
    }
  };
  for (const std::filesystem::path& file : test::corpusPaths()) {
    if (file.extension() != ".gmf") continue;
    Model m;
    try {
      m = readModel(file);
    } catch (const ReadError&) {
      continue;  // not a model: the corpus tests of the converter speak for those
    }
    for (const Material& mat : m.materials) check(mat, file.string());
  }
  // Without this a corpus that has no such name would pass although nothing was compared.
  if (named == 0) GTEST_SKIP() << "no material of " << corpus << " is named red, green or blue";
}

TEST(Model, RefusesWhatIsNoModel) {
  EXPECT_THROW(readModel(std::string_view("PNG....")), ReadError);
  NullLog log;
  const CompileResult bin = compileDocument(fixture(), log, standardKinds());
  ASSERT_TRUE(bin.ok);
  // A binary cut short stops its decompile: no model is made of half a file.
  EXPECT_THROW(readModel(std::string_view(bin.output).substr(0, bin.output.size() / 2)), ReadError);
  // The explicit path picks the overload that opens a file, and a missing file must be reported as
  // ReadError like bad content.
  EXPECT_THROW(readModel(std::filesystem::path("/nonexistent/model.gmf")), ReadError);
}

}  // namespace
}  // namespace gmf::model
