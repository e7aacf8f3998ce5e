/*
 * Exports models to .glb and .gltf, loads the results back, and checks them against values known
 * from a small fixture model. The fixture tests lay out the model and its bitmap in a scratch
 * folder, export, then look up nodes, materials and raw accessor values through the helpers at the
 * top. The later part goes the other way: rebuild makes a mesh again from the glTF primitives, the
 * identity texture sets and the text in the extras, and the last test compares it bit for bit with
 * the mesh read straight from the binary. The two corpus tests skip themselves when no corpus
 * folder is set.
 */
#include "export/gltf.hpp"

#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "convert/compiler.hpp"
#include "format/progress_log.hpp"
#include "format/real_text.hpp"
#include "kinds.hpp"
#include "support/test_support.hpp"

namespace gmf::gltf {
namespace {

namespace fs = std::filesystem;
using test::readFile;

// A folder of its own per test, removed afterwards.
struct Scratch : test::TempFolder {
  Scratch() : TempFolder("export") {}
};

// The fixture model beside a 2 x 2 bitmap in its maps/ folder, as the game keeps them.
fs::path placeFixture(const fs::path& dir, bool withBitmap = true) {
  fs::copy_file(fs::path(GMFKIT_FIXTURES) / "export" / "scene_txt.gmf", dir / "scene_txt.gmf");
  if (withBitmap) {
    fs::create_directories(dir / "maps");
    // Three bytes a pixel, 2 x 2 x 3 = 12. The width of 2 is what the tests look for in the
    // exported image.
    const unsigned char pixels[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    // The space in the name matters: a .gltf export writes this image as scene_checker_tile.png.
    stbi_write_bmp((dir / "maps" / "checker tile.bmp").string().c_str(), 2, 2, 3, pixels);
  }
  return dir / "scene_txt.gmf";
}

// Chooses the loader by extension. A failed load is recorded with EXPECT and the model returned as
// it is, since gtest's ASSERT macros cannot be used in a function that returns a value.
tinygltf::Model load(const fs::path& p) {
  tinygltf::TinyGLTF loader;
  tinygltf::Model m;
  std::string err, warn;
  const bool ok = p.extension() == ".glb" ? loader.LoadBinaryFromFile(&m, &err, &warn, p.string())
                                          : loader.LoadASCIIFromFile(&m, &err, &warn, p.string());
  EXPECT_TRUE(ok) << err;
  return m;
}

// Returns the first node of that name, as a reference into m, which must outlive it. Without a
// match the test is marked failed and the first node stands in, so the model must have at least
// one node.
const tinygltf::Node& node(const tinygltf::Model& m, std::string_view name) {
  for (const auto& n : m.nodes)
    if (n.name == name) return n;
  ADD_FAILURE() << "no node " << name;
  return m.nodes.front();
}

// Copies an accessor's numbers into one flat vector, so five VEC3 positions give 15 floats. T must
// match the accessor's component type, which is not checked here, and the data is taken as tightly
// packed: the view's byteStride is not consulted.
template <class T>
std::vector<T> values(const tinygltf::Model& m, int accessor) {
  const tinygltf::Accessor& a = m.accessors.at(size_t(accessor));
  const tinygltf::BufferView& v = m.bufferViews.at(size_t(a.bufferView));
  // An accessor's data starts at its view's offset in the buffer plus its own offset in the view.
  const unsigned char* p = m.buffers.at(size_t(v.buffer)).data.data() + v.byteOffset + a.byteOffset;
  size_t n = a.count * size_t(tinygltf::GetNumComponentsInType(uint32_t(a.type)));
  std::vector<T> out(n);
  // Copying the bytes avoids reading them through a T pointer that may not be aligned.
  std::memcpy(out.data(), p, n * sizeof(T));
  return out;
}

// Widens 16-bit indices so that callers handle one type; any other component type is read as
// 32-bit.
std::vector<uint32_t> indices(const tinygltf::Model& m, int accessor) {
  if (m.accessors.at(size_t(accessor)).componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
    std::vector<uint16_t> small = values<uint16_t>(m, accessor);
    return {small.begin(), small.end()};
  }
  return values<uint32_t>(m, accessor);
}

// A primitive without a material has index -1, which becomes a huge size_t, so at() throws instead
// of reading outside the list.
const tinygltf::Material& material(const tinygltf::Model& m, const tinygltf::Primitive& p) {
  return m.materials.at(size_t(p.material));
}

TEST(GltfExport, TheFixtureModel) {
  Scratch s;
  const fs::path src = placeFixture(s.dir);
  const ExportResult r = exportFile(src, s.dir / "scene.glb", {});
  ASSERT_TRUE(r.ok) << r.error;
  // gtest evaluates the streamed message only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
  const tinygltf::Model g = load(s.dir / "scene.glb");

  // Node matrices: the game's rows as columns, conjugated by the z flip.
  EXPECT_EQ(node(g, "quad").matrix, (std::vector<double>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, -3, 1}));
  // glTF stores a matrix column by column, so the last four numbers hold the translation. The z
  // flip negates the entries that mix z with x or y: the parent's first column 0 0 2 stands for
  // the game's row 0 0 -2, while the y scale of 2 keeps its sign.
  const tinygltf::Node& parent = node(g, "parent");
  EXPECT_EQ(parent.matrix, (std::vector<double>{0, 0, 2, 0, 0, 2, 0, 0, -2, 0, 0, 0, 10, 0, 0, 1}));
  ASSERT_EQ(parent.children.size(), 1u);
  EXPECT_EQ(g.nodes[size_t(parent.children[0])].name, "child");
  // A glTF matrix is relative to the parent node: taken through the parent's matrix, the child's
  // offset 1 0 0 lands at 10 0 2.
  EXPECT_EQ(node(g, "child").matrix, (std::vector<double>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1}));

  // The quad: one corner of its second face has a normal of its own, so 4 vertices become 5.
  const tinygltf::Mesh& quad = g.meshes.at(size_t(node(g, "quad").mesh));
  ASSERT_EQ(quad.primitives.size(), 2u);  // one per sub-material used
  const tinygltf::Primitive& first = quad.primitives[0];
  // Each glTF vertex names its file vertex, colour vertex (none), and texture vertices.
  const tinygltf::Value& quadGmf = quad.extras.Get("gmf");
  // The identity sets begin at TEXCOORD_1 here, because TEXCOORD_0 holds the real texture
  // coordinates.
  ASSERT_EQ(quadGmf.Get("ids").Get<std::string>(), "1");
  // Read in pairs: file vertices 0 2 3 1 0, each with -1 for no colour vertex. The fifth glTF
  // vertex is file vertex 0 again, split off for its other normal.
  EXPECT_EQ(values<float>(g, first.attributes.at("TEXCOORD_1")), (std::vector<float>{0, -1, 2, -1, 3, -1, 1, -1, 0, -1}));
  // The second set pairs the texture vertex with the vertex of the further mapping channel, -1 as
  // there is none.
  EXPECT_EQ(values<float>(g, first.attributes.at("TEXCOORD_2")), (std::vector<float>{0, -1, 2, -1, 3, -1, 1, -1, 0, -1}));
  // The faces in file order, by primitive, and their stored material ids.
  EXPECT_EQ(quadGmf.Get("faces").Get<std::string>(), "0 1");
  // The stored ids are kept apart from the glTF materials, so an import can give back the file's
  // own numbers.
  EXPECT_EQ(quadGmf.Get("*MESH_MTLID").Get<std::string>(), "0 1");
  // Third numbers are negated: -1 here is z = 1 in the file.
  EXPECT_EQ(values<float>(g, first.attributes.at("POSITION")),
            (std::vector<float>{0, 0, 0, 0, 0, -1, 1, 0, -1, 1, 0, 0, 0, 0, 0}));
  // glTF counts v from the top of the image, so a stored v of 0 goes out as 1.
  EXPECT_EQ(values<float>(g, first.attributes.at("TEXCOORD_0")), (std::vector<float>{0, 1, 0, 0, 1, 0, 1, 1, 0, 1}));
  const std::vector<float> normals = values<float>(g, first.attributes.at("NORMAL"));
  // Twelve floats are the first four normals, so this is the split fifth vertex. Negating a z of 0
  // gives -0, which compares equal to 0 in either form.
  EXPECT_EQ(std::vector<float>(normals.begin() + 12, normals.end()), (std::vector<float>{0.6f, -0.8f, -0.0f}));
  // Corner order A, B, C kept: the z flip turns the game's clockwise front faces counter-clockwise.
  EXPECT_EQ(indices(g, first.indices), (std::vector<uint32_t>{0, 1, 2}));
  // Both primitives index the same vertices: the second face reuses 2 and 3 and brings in 4.
  // rebuild relies on this when it reads the attributes of the first primitive alone.
  EXPECT_EQ(indices(g, quad.primitives[1].indices), (std::vector<uint32_t>{2, 3, 4}));

  const tinygltf::Material& painted = material(g, first);
  EXPECT_EQ(painted.name, "painted");
  EXPECT_TRUE(painted.doubleSided);  // *BACKFACE_CULL 0
  EXPECT_EQ(painted.pbrMetallicRoughness.baseColorTexture.texCoord, 0);
  // tinygltf gives -1 for an absent texture; stopping here keeps the lookups below from using it.
  // They go from texture to source to image.
  ASSERT_GE(painted.pbrMetallicRoughness.baseColorTexture.index, 0);
  const tinygltf::Image& image =
      g.images.at(size_t(g.textures.at(size_t(painted.pbrMetallicRoughness.baseColorTexture.index)).source));
  EXPECT_EQ(image.width, 2);
  // Core glTF takes PNG and JPEG images but not BMP, so the bitmap has to be converted.
  EXPECT_EQ(image.mimeType, "image/png");
  EXPECT_DOUBLE_EQ(painted.pbrMetallicRoughness.roughnessFactor, 0.75);
  const tinygltf::Material& glass = material(g, quad.primitives[1]);
  EXPECT_EQ(glass.name, "glass");
  // glTF ignores alpha in its default OPAQUE mode, so the 0.5 below would have no effect without
  // BLEND.
  EXPECT_EQ(glass.alphaMode, "BLEND");
  EXPECT_DOUBLE_EQ(glass.pbrMetallicRoughness.baseColorFactor[3], 0.5);
  const tinygltf::Material& plain = material(g, g.meshes.at(size_t(parent.mesh)).primitives[0]);
  EXPECT_FALSE(plain.doubleSided);
  EXPECT_NEAR(plain.pbrMetallicRoughness.baseColorFactor[0], 0.0331048, 1e-6);  // 0x33 in linear light
  ASSERT_EQ(plain.emissiveFactor.size(), 3u);                                   // *MATERIAL_SELFILLUM 1: full-bright
  EXPECT_DOUBLE_EQ(plain.emissiveFactor[2], plain.pbrMetallicRoughness.baseColorFactor[2]);

  // The light: attenuation in inches becomes a range in metres.
  ASSERT_EQ(g.lights.size(), 1u);
  EXPECT_EQ(g.lights[0].type, "point");
  // At 0.0254 m to the inch, 10 m is about 393.7 inches.
  EXPECT_NEAR(g.lights[0].range, 10.0, 1e-6);
  EXPECT_TRUE(node(g, "Omni01").extensions.count("KHR_lights_punctual"));

  // The camera looks along its node's -y: its lens turns glTF's -z onto it; near 0 is clamped.
  ASSERT_EQ(g.cameras.size(), 1u);
  EXPECT_GT(g.cameras[0].perspective.znear, 0);
  EXPECT_DOUBLE_EQ(g.cameras[0].perspective.zfar, 100);
  // The camera hangs on a child node, so the turn it needs stays out of the matrix of Camera01
  // itself.
  const tinygltf::Node& lens = g.nodes.at(size_t(node(g, "Camera01").children.at(0)));
  EXPECT_EQ(lens.camera, 0);
  // The x part of a turn by -90 degrees about x is -sin(45 degrees). That turn takes 0 0 -1 to 0
  // -1 0.
  EXPECT_NEAR(lens.rotation[0], -std::sqrt(0.5), 1e-12);

  // The attachment point: an empty node with its user data.
  const tinygltf::Node& point = node(g, "point");
  EXPECT_EQ(point.mesh, -1);
  EXPECT_EQ(point.extras.Get("type").Get<std::string>(), "startpoint");
  // Values in the extras are the file's text, so even a number is read as a string.
  EXPECT_EQ(point.extras.Get("id").Get<std::string>(), "2");

  // The collision mesh has its mesh, marked; its rigid body is among the scene's records.
  const tinygltf::Node& proxy = node(g, "collision box");
  EXPECT_GE(proxy.mesh, 0);
  EXPECT_EQ(proxy.extras.Get("gmf").Get("proxy").Get<std::string>(), "1");
  // A block in the extras is an array under its tag, since a tag can occur more than once; Get(0)
  // takes the first.
  const tinygltf::Value& objects = g.scenes.at(0).extras.Get("gmf").Get("*OBJECT_LIST").Get(0);
  ASSERT_TRUE(objects.Has("*GMID_HAVOK_RBCOLLECTION"));
  // Every transform row, the rigid body's copy too, is keyed by its tag alone ("*TM_ROW3"), its
  // first value beside the others in its text, as the scheme says.
  std::vector<std::string> rows;
  // A std::function, so that the lambda can call itself by name while it goes down through arrays
  // and objects.
  std::function<void(const tinygltf::Value&)> walk = [&](const tinygltf::Value& v) {
    if (v.IsArray())
      for (size_t i = 0; i < v.ArrayLen(); ++i) walk(v.Get(int(i)));
    if (!v.IsObject()) return;
    for (const std::string& key : v.Keys()) {
      if (key.starts_with("*TM_ROW")) rows.push_back(key + "=" + (v.Get(key).IsString() ? v.Get(key).Get<std::string>() : ""));
      walk(v.Get(key));
    }
  };
  walk(g.scenes.at(0).extras);
  // Without this, the loop below would pass with nothing checked.
  ASSERT_FALSE(rows.empty());
  // A space would mean that a value had slipped into the key, as in "*TM_ROW3 10"; the values
  // themselves are parted by tabs.
  for (const std::string& row : rows) EXPECT_EQ(row.find(' '), std::string::npos) << row;
  EXPECT_NE(std::find(rows.begin(), rows.end(), "*TM_ROW0=1\t0\t0"), rows.end());
}

TEST(GltfExport, ProxiesLeftOutAndNoTexturesOnRequest) {
  Scratch s;
  const fs::path src = placeFixture(s.dir);
  ExportOptions options;
  options.proxies = false;
  options.textures = false;
  ASSERT_TRUE(exportFile(src, s.dir / "scene.glb", options).ok);
  const tinygltf::Model g = load(s.dir / "scene.glb");
  // Without its glTF mesh, the node carries the whole mesh as text.
  const tinygltf::Node& proxy = node(g, "collision box");
  EXPECT_EQ(proxy.mesh, -1);
  const tinygltf::Value& mesh = proxy.extras.Get("gmf").Get("*MESH").Get(0);
  EXPECT_TRUE(mesh.Get("*MESH_VERTEX_LIST").Get(0).Has("*MESH_VERTEX"));
  // -1 in place of a primitive's number says that a face is in no primitive; rebuild skips such
  // faces.
  EXPECT_EQ(mesh.Get("faces").Get<std::string>().substr(0, 2), "-1");
  EXPECT_TRUE(g.images.empty());
}

TEST(GltfExport, AMissingBitmapIsAWarningAndTheMaterialKeepsItsColour) {
  Scratch s;
  const fs::path src = placeFixture(s.dir, false);
  const ExportResult r = exportFile(src, s.dir / "scene.glb", {});
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0], "bitmap checker tile.bmp not found");
  const tinygltf::Model g = load(s.dir / "scene.glb");
  const tinygltf::Material& painted = material(g, g.meshes.at(size_t(node(g, "quad").mesh)).primitives[0]);
  // With the bitmap missing, the material has no texture at all rather than one that points
  // nowhere.
  EXPECT_EQ(painted.pbrMetallicRoughness.baseColorTexture.index, -1);
  EXPECT_DOUBLE_EQ(painted.pbrMetallicRoughness.baseColorFactor[0], 1.0);
  // A colour value of 128 out of 255, turned from sRGB to linear light, is about 0.21586.
  EXPECT_NEAR(painted.pbrMetallicRoughness.baseColorFactor[1], 0.2158605, 1e-6);

  // The same bitmap in a folder named with --textures.
  fs::create_directories(s.dir / "elsewhere");
  const unsigned char pixel[3] = {1, 2, 3};
  stbi_write_bmp((s.dir / "elsewhere" / "checker tile.bmp").string().c_str(), 1, 1, 3, pixel);
  ExportOptions options;
  options.textureDirs = {s.dir / "elsewhere"};
  // The second export goes over the first scene.glb, so an existing destination is no error here.
  const ExportResult found = exportFile(src, s.dir / "scene.glb", options);
  EXPECT_TRUE(found.ok && found.warnings.empty());
}

TEST(GltfExport, AStoredFolderOfABitmapIsNotFollowed) {
  Scratch s;
  fs::create_directories(s.dir / "model");
  const fs::path src = placeFixture(s.dir / "model");
  // The bitmap named with a folder that leads out of the model's folders: only its bare name counts.
  std::string doc = readFile(src);
  const std::string bare = "*BITMAP\tchecker tile.bmp";
  // replace throws if the tag is not found, so a changed fixture cannot turn this into a test of
  // the bare name.
  doc.replace(doc.find(bare), bare.size(), "*BITMAP\t..\\..\\outside\\checker tile.bmp");
  // The unnamed stream closes at the end of the statement, so the text is on disk before the
  // export reads it.
  std::ofstream(src, std::ios::binary) << doc;
  fs::create_directories(s.dir / "outside");
  // Seen from model/maps, ..\..\outside is this very folder. An export that followed the stored
  // path would find the bitmap and give no warning.
  fs::rename(s.dir / "model" / "maps" / "checker tile.bmp", s.dir / "outside" / "checker tile.bmp");
  const ExportResult r = exportFile(src, s.dir / "model" / "scene.glb", {});
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0], "bitmap ..\\..\\outside\\checker tile.bmp not found");
  fs::rename(s.dir / "outside" / "checker tile.bmp", s.dir / "model" / "maps" / "checker tile.bmp");
  // Back in maps/, the bitmap is found by its bare name although the document still names the
  // other folder.
  EXPECT_TRUE(exportFile(src, s.dir / "model" / "scene.glb", {}).warnings.empty());
}

TEST(GltfExport, GltfWithItsFilesBesideItAndTheBinaryAlike) {
  Scratch s;
  const fs::path src = placeFixture(s.dir);
  NullLog log;
  const CompileResult bin = compileDocument(readFile(src), log, standardKinds());
  ASSERT_TRUE(bin.ok);
  fs::create_directories(s.dir / "b");
  // The binary needs the same bitmap beside it, or its glTF would differ by the missing texture.
  fs::copy(s.dir / "maps", s.dir / "b" / "maps");
  std::ofstream(s.dir / "b" / "scene.gmf", std::ios::binary) << bin.output;

  ASSERT_TRUE(exportFile(src, s.dir / "out" / "scene.gltf", {}).ok == false);  // no such folder
  fs::create_directories(s.dir / "out");
  fs::create_directories(s.dir / "b" / "out");
  ASSERT_TRUE(exportFile(src, s.dir / "out" / "scene.gltf", {}).ok);
  // Both outputs are named scene.gltf because the buffer and image files take their names from it
  // and are named in the JSON; other names would make the texts differ.
  ASSERT_TRUE(exportFile(s.dir / "b" / "scene.gmf", s.dir / "b" / "out" / "scene.gltf", {}).ok);
  EXPECT_TRUE(fs::is_regular_file(s.dir / "out" / "scene.bin"));
  EXPECT_TRUE(fs::is_regular_file(s.dir / "out" / "scene_checker_tile.png"));
  // The document and the binary it compiles to export to the same glTF.
  EXPECT_EQ(readFile(s.dir / "out" / "scene.gltf"), readFile(s.dir / "b" / "out" / "scene.gltf"));
  EXPECT_EQ(readFile(s.dir / "out" / "scene.bin"), readFile(s.dir / "b" / "out" / "scene.bin"));
  const tinygltf::Model g = load(s.dir / "out" / "scene.gltf");
  EXPECT_EQ(g.images.at(0).width, 2);

  // The extension alone decides the format, and an unknown one is refused with an error rather
  // than given a default.
  const ExportResult wrong = exportFile(src, s.dir / "scene.obj", {});
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.error, "the destination must end in .glb or .gltf");
}

// Reads a little-endian 32-bit number, the byte order of .glb headers. The cast to unsigned char
// keeps bytes above 0x7F from being sign-extended, and at() throws past the end.
uint32_t word(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= uint32_t(static_cast<unsigned char>(bytes.at(at + i))) << (8 * i);
  return v;
}

// The JSON goes out as it is made, the buffer's length and the extras written apart put in as it
// passes: what arrives is what the JSON library writes of it (a .glb's compact, a .gltf's with an
// indent of one), and a .glb's chunks add up. A name full of JSON's own characters passes unharmed.
TEST(GltfExport, TheJsonIsWhatTheJsonLibraryWritesOfItAndTheChunksAddUp) {
  Scratch s;
  const fs::path src = placeFixture(s.dir);
  std::string doc = readFile(src);
  const std::string odd = "q\"u\\a{d},:[]\t\x01 \xC3\xA9";
  // Renames the quad wherever its name ends a line: at + 1 steps over the tab and 4 is the length
  // of quad. The new name does not contain the text searched for, so the loop ends.
  for (size_t at; (at = doc.find("\tquad\r\n")) != std::string::npos;) doc.replace(at + 1, 4, odd);
  std::ofstream(src, std::ios::binary) << doc;
  const fs::path empty = s.dir / "empty.gmf";
  fs::copy_file(fs::path(GMFKIT_FIXTURES) / "minimal.gmf", empty);
  // The second model has nothing to put in a buffer, which covers the output without one.
  for (const fs::path& model : {src, empty}) {
    ASSERT_TRUE(exportFile(model, s.dir / "out.gltf", {}).ok) << model;
    const std::string text = readFile(s.dir / "out.gltf");
    const nlohmann::json g = nlohmann::json::parse(text);
    // The library keeps an object's keys sorted, so this equality also requires the export to
    // write its keys in sorted order.
    EXPECT_EQ(text, g.dump(1)) << model;
    EXPECT_EQ(g.contains("buffers"), model == src);

    ASSERT_TRUE(exportFile(model, s.dir / "out.glb", {}).ok) << model;
    const std::string glb = readFile(s.dir / "out.glb");
    // A .glb starts with 12 bytes (magic, version, total length), then the first chunk's length at
    // 12, its type at 16 and its data from 20.
    ASSERT_GE(glb.size(), 20u);
    EXPECT_EQ(glb.substr(0, 4), "glTF");
    EXPECT_EQ(word(glb, 4), 2u);
    EXPECT_EQ(word(glb, 8), glb.size());
    const uint32_t json = word(glb, 12);
    // The chunk type is the ASCII text JSON read as a little-endian number; the later one is BIN
    // with a zero byte.
    EXPECT_EQ(word(glb, 16), 0x4E4F534Au);
    ASSERT_EQ(json % 4, 0u);
    std::string chunk = glb.substr(20, json);
    // Parsed with its padding still on, as the parser accepts trailing blanks; they are stripped
    // below because dump writes none.
    const nlohmann::json b = nlohmann::json::parse(chunk);
    while (!chunk.empty() && chunk.back() == ' ') chunk.pop_back();
    EXPECT_EQ(chunk, b.dump()) << model;
    if (model == src) {
      // A .gltf has to name its buffer file, while a .glb carries the bytes in its own second
      // chunk.
      EXPECT_EQ(g.at("buffers").at(0).at("uri"), "out.bin");
      EXPECT_EQ(g.at("buffers").at(0).at("byteLength"), fs::file_size(s.dir / "out.bin"));
      EXPECT_EQ(g.at("nodes").at(0).at("name"), odd);
      EXPECT_EQ(b.at("nodes").at(0).at("name"), odd);
      EXPECT_EQ(b.at("meshes"), g.at("meshes"));  // their extras written apart, in their places
      const size_t bytes = b.at("buffers").at(0).at("byteLength");
      // After the JSON come 8 bytes of chunk header and the buffer rounded up to a multiple of 4:
      // 70 bytes would take (70 + 3) / 4 * 4 = 72. byteLength keeps the unrounded size, the
      // chunk's length counts the padding.
      ASSERT_EQ(glb.size(), 20 + json + 8 + (bytes + 3) / 4 * 4);
      EXPECT_EQ(word(glb, 20 + json), (bytes + 3) / 4 * 4);
      EXPECT_EQ(word(glb, 24 + json), 0x004E4942u);
    } else {
      EXPECT_EQ(glb.size(), 20 + json);  // no buffer, no binary chunk
      EXPECT_FALSE(b.contains("buffers"));
    }
    fs::remove(s.dir / "out.bin");
  }
}

// Every binary and document of the game's files exports and reads back.
TEST(GltfExportCorpus, EveryFileExportsAndParsesBack) {
  const fs::path corpus = test::corpusDir();
  if (corpus.empty()) GTEST_SKIP() << "GMFKIT_CORPUS is not set";
  Scratch s;
  size_t files = 0;
  for (const fs::path& file : test::corpusPaths()) {
    if (file.extension() != ".gmf") continue;
    const std::string magic = readFile(file).substr(0, 3);
    // The extension is not enough: the first three bytes must mark a binary or a document.
    if (magic != "GMI" && magic != "GMA") continue;
    const fs::path out = s.dir / (std::to_string(files++) + ".glb");
    const ExportResult r = exportFile(file, out, {});
    ASSERT_TRUE(r.ok) << file << ": " << r.error;
    const tinygltf::Model g = load(out);
    EXPECT_FALSE(g.nodes.empty()) << file;
    // An index at or past the vertex count would make a reader fetch data outside the accessor.
    for (const auto& mesh : g.meshes)
      for (const auto& p : mesh.primitives)
        for (uint32_t i : indices(g, p.indices))
          ASSERT_LT(i, g.accessors.at(size_t(p.attributes.at("POSITION"))).count) << file;
  }
  // A folder without a single usable file must not count as a pass.
  EXPECT_GT(files, 0u);
}


// ---- reading the export back through its extras (docs/gltf-extras.md), as an import does ----

const tinygltf::Value& gmfOf(const tinygltf::Value& extras) { return extras.Get("gmf"); }

// A missing key reads as empty text. Counts fed to std::stoi must therefore be present, since it
// throws on an empty string.
std::string textOf(const tinygltf::Value& block, const std::string& key) {
  return block.Has(key) ? block.Get(key).Get<std::string>() : std::string();
}

// The items "NUMBER\tX\tY\tZ" of a list block held under list/item, by number.
std::map<int64_t, std::vector<std::string>> items(const tinygltf::Value& block, const std::string& list,
                                                   const std::string& item) {
  std::map<int64_t, std::vector<std::string>> out;
  // No list means no items, so callers can loop over the result without asking first.
  if (!block.Has(list)) return out;
  std::istringstream lines(block.Get(list).Get(0).Get(item).Get<std::string>());
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> parts;
    std::istringstream fields(line);
    for (std::string p; std::getline(fields, p, '\t');) parts.push_back(p);
    // The first field becomes the key and the rest the values: "3\t1\t0\t2" gives 3 with 1, 0 and
    // 2. The map hands the items out in number order, and a number given twice keeps its last
    // line.
    out[std::stoll(parts.at(0))] = std::vector<std::string>(parts.begin() + 1, parts.end());
  }
  return out;
}

// Takes three fields beginning at from, so a line can carry further numbers ahead of its
// coordinates; at() throws on a short line.
model::Vec3 reals(const std::vector<std::string>& parts, size_t from) {
  return {parseReal(parts.at(from)), parseReal(parts.at(from + 1)), parseReal(parts.at(from + 2))};
}

// The mesh's lists from the glTF mesh and its extras alone.
model::Mesh rebuild(const tinygltf::Model& g, const tinygltf::Mesh& out) {
  // The order of the steps matters. Values are first taken from the glTF arrays, then the items
  // given as text overwrite them, so text wins wherever both exist. Normals follow the same
  // pattern: computed or read from glTF first, then replaced by stored ones.
  const tinygltf::Value& b = gmfOf(out.extras);
  model::Mesh mesh;
  // The sizes come from the extras, because glTF may split a file vertex into several.
  const int nv = std::stoi(textOf(b, "*MESH_NUMVERTEX")), nf = std::stoi(textOf(b, "*MESH_NUMFACES"));
  mesh.vertices.resize(size_t(nv));
  mesh.faces.resize(size_t(nf));
  // The number of the first identity set, which is also how many sets of real coordinates come
  // before it. For the fixture's quad it is 1: set 0 is real, sets 1 and 2 are identities.
  const int ids = std::stoi(textOf(b, "ids"));
  // A mesh can have texture faces while no coordinates went into glTF; ids is then 0 and
  // TEXCOORD_0 is an identity set, not to be read as coordinates.
  const bool hasUv1 = b.Has("*MESH_NUMTFACES") && ids > 0;
  const tinygltf::Primitive& first = out.primitives.at(0);
  // An absent attribute gives an empty vector, so the loops over it do nothing.
  auto attribute = [&](const std::string& name) {
    return first.attributes.count(name) ? values<float>(g, first.attributes.at(name)) : std::vector<float>{};
  };
  const std::vector<float> pos = attribute("POSITION"), nrm = attribute("NORMAL"),
                           idA = attribute("TEXCOORD_" + std::to_string(ids)),
                           idB = attribute("TEXCOORD_" + std::to_string(ids + 1));
  const std::vector<float> uv1 = hasUv1 ? attribute("TEXCOORD_0") : std::vector<float>{};
  // Through the identity sets: each glTF vertex names its file vertex and texture vertex.
  auto channelFromGltf = [&](model::Channel& c, const std::vector<float>& uv, size_t idAt, int count,
                             const std::string& w) {
    // Texture vertices that no glTF vertex names stay zero here until the text items fill them in.
    c.vertices.assign(size_t(count), {});
    // Undoes the flip of v and adds w, one value for the whole channel, as glTF has room for two
    // coordinates. In float, 1 - (1 - v) need not give back v exactly; the *MESH_TVERTLIST items
    // applied afterwards can correct it.
    for (size_t i = 0; i * 2 < uv.size(); ++i)
      c.vertices.at(size_t(idB[i * 2 + idAt])) = {uv[i * 2], 1.0f - uv[i * 2 + 1], w.empty() ? 0.0f : parseReal(w)};
  };
  for (size_t i = 0; i * 3 < pos.size(); ++i)
    mesh.vertices.at(size_t(idA[i * 2])) = {pos[i * 3], pos[i * 3 + 1], -pos[i * 3 + 2]};
  for (const auto& [i, p] : items(b, "*MESH_VERTEX_LIST", "*MESH_VERTEX")) mesh.vertices.at(size_t(i)) = reals(p, 0);
  if (b.Has("*MESH_NUMTVERTEX"))
    channelFromGltf(mesh.texture, uv1, 0, std::stoi(textOf(b, "*MESH_NUMTVERTEX")), textOf(b, "w"));
  for (const auto& [i, p] : items(b, "*MESH_TVERTLIST", "*MESH_TVERT")) mesh.texture.vertices.at(size_t(i)) = reals(p, 0);
  // Colour vertices come wholly from text. Appending works because items returns them in number
  // order, so their numbers must run from 0 without gaps.
  for (const auto& [i, p] : items(b, "*MESH_CVERTLIST", "*MESH_TVERT")) mesh.colours.vertices.push_back(reals(p, 0));
  if (b.Has("*MESH_MAPPINGCHANNEL")) {
    const tinygltf::Value& c = b.Get("*MESH_MAPPINGCHANNEL").Get(0);
    model::Channel& ch = mesh.mappingChannels.emplace_back();
    ch.number = std::stoi(textOf(c, "channel"));
    // This channel's coordinates follow those of the first channel if there are any, and its
    // vertex numbers are the second half of each idB pair, hence idAt 1.
    channelFromGltf(ch, attribute("TEXCOORD_" + std::to_string(hasUv1 ? 1 : 0)), 1,
                    std::stoi(textOf(c, "*MESH_NUMTVERTEX")), textOf(c, "w"));
    for (const auto& [i, p] : items(c, "*MESH_TVERTLIST", "*MESH_TVERT")) ch.vertices.at(size_t(i)) = reals(p, 0);
    ch.faces.resize(size_t(nf));
  }
  // One number per face in both lists: the primitive that holds it, and its stored material id.
  std::vector<int32_t> primitiveOf, mtlid;
  EXPECT_TRUE(model::readRunLength(textOf(b, "faces"), primitiveOf));
  EXPECT_TRUE(model::readRunLength(textOf(b, "*MESH_MTLID"), mtlid));
  mesh.faceNormals.resize(size_t(nf));
  mesh.cornerNormals.resize(size_t(nf));
  if (hasUv1) mesh.texture.faces.resize(size_t(nf));
  if (!mesh.colours.vertices.empty()) mesh.colours.faces.resize(size_t(nf));
  // How many triangles of each primitive have been used. Its triangles are in file order, so with
  // faces "0 1 0" the third face takes the second triangle of primitive 0, which is indices 3 to
  // 5.
  std::vector<size_t> next(out.primitives.size(), 0);
  for (size_t f = 0; f < size_t(nf); ++f) {
    // Set before the skip below, so a face that is in no primitive still gets its material id.
    mesh.faces[f].materialId = mtlid.at(f);
    if (primitiveOf.at(f) < 0) continue;
    const std::vector<uint32_t> corners = indices(g, out.primitives.at(size_t(primitiveOf[f])).indices);
    const size_t at = next[size_t(primitiveOf[f])]++ * 3;
    for (size_t k = 0; k < 3; ++k) {
      const uint32_t v = corners.at(at + k);
      // The numbers went through float attributes, which hold whole numbers exactly up to
      // 16,777,216.
      mesh.faces[f].corners[k] = int32_t(idA[v * 2]);
      if (hasUv1) mesh.texture.faces[f][k] = int32_t(idB[v * 2]);
      if (!mesh.mappingChannels.empty()) mesh.mappingChannels[0].faces[f][k] = int32_t(idB[v * 2 + 1]);
      if (!mesh.colours.faces.empty()) mesh.colours.faces[f][k] = int32_t(idA[v * 2 + 1]);
      // The z flip is undone for normals as it was for positions.
      if (!nrm.empty()) mesh.cornerNormals[f][k] = {nrm[v * 3], nrm[v * 3 + 1], -nrm[v * 3 + 2]};
    }
    const auto& c = mesh.faces[f].corners;
    // A normal that follows from the corners is computed again; a stored one that differs from it
    // arrives as text further down.
    mesh.faceNormals[f] = model::cornerFaceNormal(mesh.vertices.at(size_t(c[0])), mesh.vertices.at(size_t(c[1])),
                                                  mesh.vertices.at(size_t(c[2])));
  }
  // These fill in faces that were skipped above and replace corners taken from the identity sets.
  for (const auto& [i, p] : items(b, "*MESH_TFACELIST", "*MESH_TFACE"))
    for (size_t k = 0; k < 3; ++k) mesh.texture.faces.at(size_t(i))[k] = std::stoi(p.at(k));
  for (const auto& [i, p] : items(b, "*MESH_CFACELIST", "*MESH_TFACE"))
    for (size_t k = 0; k < 3; ++k) mesh.colours.faces.at(size_t(i))[k] = std::stoi(p.at(k));
  if (b.Has("*MESH_NORMALS")) {
    const tinygltf::Value& n = b.Get("*MESH_NORMALS").Get(0);
    for (const auto& [i, p] : items(b, "*MESH_NORMALS", "*MESH_FACENORMAL")) mesh.faceNormals.at(size_t(i)) = reals(p, 0);
    // These lines are keyed by face and corner together, so items, with its single key, would keep
    // just one corner of each face.
    std::istringstream lines(textOf(n, "*MESH_VERTEXNORMAL"));
    for (std::string line; std::getline(lines, line);) {
      size_t face = 0, corner = 0;
      std::istringstream head(line);
      head >> face >> corner;
      std::vector<std::string> parts;
      std::istringstream fields(line);
      for (std::string p; std::getline(fields, p, '\t');) parts.push_back(p);
      // Fields 0 and 1 are the face and the corner, so the normal starts at field 2.
      mesh.cornerNormals.at(face)[corner] = reals(parts, 2);
    }
  }
  return mesh;
}

// Compares the 12 bytes of three floats, which tells -0 from 0 and lets a NaN match itself; ==
// would do neither.
bool sameBits(const model::Vec3& a, const model::Vec3& b) { return std::memcmp(a.data(), b.data(), 12) == 0; }

// A failed ASSERT leaves this helper but not the test that called it, so the caller goes on to its
// next list.
void expectSameLists(const std::vector<model::Vec3>& want, const std::vector<model::Vec3>& got, const std::string& what) {
  ASSERT_EQ(want.size(), got.size()) << what;
  for (size_t i = 0; i < want.size(); ++i)
    ASSERT_TRUE(sameBits(want[i], got[i])) << what << " " << i << ": " << want[i][0] << " " << want[i][1] << " "
                                           << want[i][2] << " came back as " << got[i][0] << " " << got[i][1] << " "
                                           << got[i][2];
}

// A face that repeats an earlier one (some tools drop such a triangle) is named in the mesh's extras.
TEST(GltfExport, RepeatedFacesAreNamed) {
  // A repeat names the first face with the same corners: in the last case face 4 equals both 0 and
  // 2 and is given as 4=0.
  const struct {
    std::vector<std::string> faces;  // corners "A B C"
    std::string repeats;             // "" for none
  } cases[] = {
      {{"0 1 2", "0 1 2"}, "1=0"},
      {{"0 1 2", "1 2 0"}, ""},  // the same corners in another order is another triangle
      {{"0 1 2", "0 2 3", "0 1 2", "0 2 3", "0 1 2"}, "2=0 3=1 4=0"},
  };
  Scratch s;
  for (const auto& c : cases) {
    std::string faces, normals;
    for (size_t f = 0; f < c.faces.size(); ++f) {
      std::istringstream in(c.faces[f]);
      int a = 0, b = 0, cc = 0;
      in >> a >> b >> cc;
      faces += "\t\t\t\t*MESH_FACE\t" + std::to_string(f) + "\tA: " + std::to_string(a) + "\tB: " +
               std::to_string(b) + "\tC: " + std::to_string(cc) + "\t*MESH_MTLID 0\n";
      normals += "\t\t\t\t*MESH_FACENORMAL\t" + std::to_string(f) + "\t0\t1\t0\n";
      // One normal for all corners, so a repeated face maps to the same glTF vertices as the
      // first.
      for (int v : {a, b, cc}) normals += "\t\t\t\t\t*MESH_VERTEXNORMAL\t" + std::to_string(v) + "\t0\t1\t0\n";
    }
    // A bare document: no material list, and lines that end in \n alone.
    const std::string doc =
        "GMA\n*OBJECT_LIST\n{\n\t*GEOMOBJECT\n\t{\n\t\t*NODE_NAME\tquad\n\t\t*NODE_TM\n\t\t{\n"
        "\t\t\t*NODE_NAME\tquad\n\t\t}\n\t\t*MESH\n\t\t{\n\t\t\t*MESH_NUMVERTEX\t4\n\t\t\t*MESH_NUMFACES\t" +
        std::to_string(c.faces.size()) +
        "\n\t\t\t*MESH_VERTEX_LIST\n\t\t\t{\n\t\t\t\t*MESH_VERTEX\t0\t0\t0\t0\n\t\t\t\t*MESH_VERTEX\t1\t1\t0\t0\n"
        "\t\t\t\t*MESH_VERTEX\t2\t1\t0\t1\n\t\t\t\t*MESH_VERTEX\t3\t0\t0\t1\n\t\t\t}\n\t\t\t*MESH_FACE_LIST\n\t\t\t{\n" +
        faces + "\t\t\t}\n\t\t\t*MESH_NORMALS\n\t\t\t{\n" + normals + "\t\t\t}\n\t\t}\n\t}\n}\n";
    const fs::path src = s.dir / "faces_txt.gmf";
    std::ofstream(src, std::ios::binary) << doc;
    const ExportResult r = exportFile(src, s.dir / "faces.glb", {});
    ASSERT_TRUE(r.ok) << r.error;
    const tinygltf::Model g = load(s.dir / "faces.glb");
    const tinygltf::Value& mesh = g.meshes.at(0).extras.Get("gmf");
    // textOf gives "" for a missing key, so the case without repeats passes when the key is not
    // written.
    EXPECT_EQ(textOf(mesh, "repeats"), c.repeats) << c.faces.size();
  }
}

// Every mesh of every binary comes back bit for bit from its glTF mesh and the mesh's extras: what
// glTF holds, through the identity sets, and what it cannot hold, as text.
TEST(GltfExportCorpus, EveryMeshComesBackFromItsGltfAndExtras) {
  const fs::path corpus = test::corpusDir();
  if (corpus.empty()) GTEST_SKIP() << "GMFKIT_CORPUS is not set";
  Scratch s;
  size_t meshes = 0;
  for (const fs::path& file : test::corpusPaths()) {
    if (file.extension() != ".gmf" || readFile(file).substr(0, 3) != "GMI") continue;
    const fs::path out = s.dir / "out.glb";
    ASSERT_TRUE(exportFile(file, out, {}).ok) << file;
    // Read straight from the binary, with no glTF involved, as the measure for what rebuild
    // returns.
    const model::Model m = model::readModel(file);
    const tinygltf::Model g = load(out);
    for (const tinygltf::Node& n : g.nodes) {
      if (n.mesh < 0) continue;
      // The node's extras give the object's index in the model, so objects that share a name are
      // not mixed up.
      const model::Mesh& want = m.objects.at(std::stoul(textOf(gmfOf(n.extras), "object"))).mesh;
      model::Mesh got = rebuild(g, g.meshes.at(size_t(n.mesh)));
      // rebuild computes normals in any case, so they are dropped when the file has none. The
      // comma puts both calls under the if.
      if (want.faceNormals.empty()) got.faceNormals.clear(), got.cornerNormals.clear();
      const std::string where = file.string() + " " + n.name;
      expectSameLists(want.vertices, got.vertices, where + " vertex");
      expectSameLists(want.faceNormals, got.faceNormals, where + " face normal");
      ASSERT_EQ(want.faces.size(), got.faces.size()) << where;
      for (size_t f = 0; f < want.faces.size(); ++f) {
        ASSERT_EQ(want.faces[f].corners, got.faces[f].corners) << where << " face " << f;
        ASSERT_EQ(want.faces[f].materialId, got.faces[f].materialId) << where << " face " << f;
        // The bound on f skips the comparison for a mesh without corner normals.
        for (size_t k = 0; k < 3 && f < want.cornerNormals.size(); ++k)
          ASSERT_TRUE(sameBits(want.cornerNormals[f][k], got.cornerNormals[f][k])) << where << " normal " << f;
      }
      expectSameLists(want.texture.vertices, got.texture.vertices, where + " texture vertex");
      EXPECT_EQ(want.texture.faces, got.texture.faces) << where;
      expectSameLists(want.colours.vertices, got.colours.vertices, where + " colour vertex");
      EXPECT_EQ(want.colours.faces, got.colours.faces) << where;
      // Sizes first, as the loop indexes both lists by the same c.
      ASSERT_EQ(want.mappingChannels.size(), got.mappingChannels.size()) << where;
      for (size_t c = 0; c < want.mappingChannels.size(); ++c) {
        expectSameLists(want.mappingChannels[c].vertices, got.mappingChannels[c].vertices, where + " channel 2");
        EXPECT_EQ(want.mappingChannels[c].faces, got.mappingChannels[c].faces) << where;
      }
      ++meshes;
    }
  }
  // At least one mesh must have been compared, or the test has shown nothing.
  EXPECT_GT(meshes, 0u);
}

}  // namespace
}  // namespace gmf::gltf
