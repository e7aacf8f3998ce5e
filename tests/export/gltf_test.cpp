#include "export/gltf.hpp"

#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <tiny_gltf.h>

#include <cmath>
#include <fstream>
#include <random>

#include "convert/compiler.hpp"
#include "format/progress_log.hpp"
#include "kinds.hpp"
#include "support/test_support.hpp"

namespace gmf::gltf {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder of its own per test, removed afterwards.
struct Scratch {
  fs::path dir;
  Scratch() {
    std::random_device rd;
    dir = fs::temp_directory_path() / ("gmfkit-export-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// The fixture model beside a 2 x 2 bitmap in its maps/ folder, as the game keeps them.
fs::path placeFixture(const fs::path& dir, bool withBitmap = true) {
  fs::copy_file(fs::path(GMFKIT_FIXTURES) / "export" / "scene_txt.gmf", dir / "scene_txt.gmf");
  if (withBitmap) {
    fs::create_directories(dir / "maps");
    const unsigned char pixels[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    stbi_write_bmp((dir / "maps" / "checker tile.bmp").string().c_str(), 2, 2, 3, pixels);
  }
  return dir / "scene_txt.gmf";
}

tinygltf::Model load(const fs::path& p) {
  tinygltf::TinyGLTF loader;
  tinygltf::Model m;
  std::string err, warn;
  const bool ok = p.extension() == ".glb" ? loader.LoadBinaryFromFile(&m, &err, &warn, p.string())
                                          : loader.LoadASCIIFromFile(&m, &err, &warn, p.string());
  EXPECT_TRUE(ok) << err;
  return m;
}

const tinygltf::Node& node(const tinygltf::Model& m, std::string_view name) {
  for (const auto& n : m.nodes)
    if (n.name == name) return n;
  ADD_FAILURE() << "no node " << name;
  return m.nodes.front();
}

template <class T>
std::vector<T> values(const tinygltf::Model& m, int accessor) {
  const tinygltf::Accessor& a = m.accessors.at(size_t(accessor));
  const tinygltf::BufferView& v = m.bufferViews.at(size_t(a.bufferView));
  const unsigned char* p = m.buffers.at(size_t(v.buffer)).data.data() + v.byteOffset + a.byteOffset;
  size_t n = a.count * size_t(tinygltf::GetNumComponentsInType(uint32_t(a.type)));
  std::vector<T> out(n);
  std::memcpy(out.data(), p, n * sizeof(T));
  return out;
}

std::vector<uint32_t> indices(const tinygltf::Model& m, int accessor) {
  if (m.accessors.at(size_t(accessor)).componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
    std::vector<uint16_t> small = values<uint16_t>(m, accessor);
    return {small.begin(), small.end()};
  }
  return values<uint32_t>(m, accessor);
}

const tinygltf::Material& material(const tinygltf::Model& m, const tinygltf::Primitive& p) {
  return m.materials.at(size_t(p.material));
}

TEST(GltfExport, TheFixtureModel) {
  Scratch s;
  const fs::path src = placeFixture(s.dir);
  const ExportResult r = exportFile(src, s.dir / "scene.glb", {});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
  const tinygltf::Model g = load(s.dir / "scene.glb");

  // Node matrices: the game's rows as columns, conjugated by the z flip.
  EXPECT_EQ(node(g, "quad").matrix, (std::vector<double>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, -3, 1}));
  const tinygltf::Node& parent = node(g, "parent");
  EXPECT_EQ(parent.matrix, (std::vector<double>{0, 0, 2, 0, 0, 2, 0, 0, -2, 0, 0, 0, 10, 0, 0, 1}));
  ASSERT_EQ(parent.children.size(), 1u);
  EXPECT_EQ(g.nodes[size_t(parent.children[0])].name, "child");
  EXPECT_EQ(node(g, "child").matrix, (std::vector<double>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1}));

  // The quad: one corner of its second face has a normal of its own, so 4 vertices become 5.
  const tinygltf::Mesh& quad = g.meshes.at(size_t(node(g, "quad").mesh));
  ASSERT_EQ(quad.primitives.size(), 2u);  // one per sub-material used
  const tinygltf::Primitive& first = quad.primitives[0];
  EXPECT_EQ(values<float>(g, first.attributes.at("_GMF_VERTEX")), (std::vector<float>{0, 2, 3, 1, 0}));
  EXPECT_EQ(values<float>(g, first.attributes.at("POSITION")),
            (std::vector<float>{0, 0, 0, 0, 0, -1, 1, 0, -1, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(values<float>(g, first.attributes.at("TEXCOORD_0")), (std::vector<float>{0, 1, 0, 0, 1, 0, 1, 1, 0, 1}));
  const std::vector<float> normals = values<float>(g, first.attributes.at("NORMAL"));
  EXPECT_EQ(std::vector<float>(normals.begin() + 12, normals.end()), (std::vector<float>{0.6f, -0.8f, -0.0f}));
  // Corner order A, B, C kept: the z flip turns the game's clockwise front faces counter-clockwise.
  EXPECT_EQ(indices(g, first.indices), (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(indices(g, quad.primitives[1].indices), (std::vector<uint32_t>{2, 3, 4}));

  const tinygltf::Material& painted = material(g, first);
  EXPECT_EQ(painted.name, "painted");
  EXPECT_TRUE(painted.doubleSided);  // *BACKFACE_CULL 0
  EXPECT_EQ(painted.pbrMetallicRoughness.baseColorTexture.texCoord, 0);
  ASSERT_GE(painted.pbrMetallicRoughness.baseColorTexture.index, 0);
  const tinygltf::Image& image =
      g.images.at(size_t(g.textures.at(size_t(painted.pbrMetallicRoughness.baseColorTexture.index)).source));
  EXPECT_EQ(image.width, 2);
  EXPECT_EQ(image.mimeType, "image/png");
  EXPECT_DOUBLE_EQ(painted.pbrMetallicRoughness.roughnessFactor, 0.75);
  const tinygltf::Material& glass = material(g, quad.primitives[1]);
  EXPECT_EQ(glass.name, "glass");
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
  EXPECT_NEAR(g.lights[0].range, 10.0, 1e-6);
  EXPECT_TRUE(node(g, "Omni01").extensions.count("KHR_lights_punctual"));

  // The camera looks along its node's -y: its lens turns glTF's -z onto it; near 0 is clamped.
  ASSERT_EQ(g.cameras.size(), 1u);
  EXPECT_GT(g.cameras[0].perspective.znear, 0);
  EXPECT_DOUBLE_EQ(g.cameras[0].perspective.zfar, 100);
  const tinygltf::Node& lens = g.nodes.at(size_t(node(g, "Camera01").children.at(0)));
  EXPECT_EQ(lens.camera, 0);
  EXPECT_NEAR(lens.rotation[0], -std::sqrt(0.5), 1e-12);

  // The attachment point: an empty node with its user data.
  const tinygltf::Node& point = node(g, "point");
  EXPECT_EQ(point.mesh, -1);
  EXPECT_EQ(point.extras.Get("type").Get<std::string>(), "startpoint");
  EXPECT_EQ(point.extras.Get("id").Get<std::string>(), "2");

  // The collision mesh stays a node without a mesh, with its rigid body beside it.
  const tinygltf::Node& proxy = node(g, "collision box");
  EXPECT_EQ(proxy.mesh, -1);
  EXPECT_TRUE(proxy.extras.Get("*GMID_HAVOK_RIGIDBODY").IsObject());
}

TEST(GltfExport, ProxiesAndTexturesOnRequest) {
  Scratch s;
  const fs::path src = placeFixture(s.dir);
  ExportOptions options;
  options.proxies = true;
  options.textures = false;
  ASSERT_TRUE(exportFile(src, s.dir / "scene.glb", options).ok);
  const tinygltf::Model g = load(s.dir / "scene.glb");
  EXPECT_GE(node(g, "collision box").mesh, 0);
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
  EXPECT_EQ(painted.pbrMetallicRoughness.baseColorTexture.index, -1);
  EXPECT_DOUBLE_EQ(painted.pbrMetallicRoughness.baseColorFactor[0], 1.0);
  EXPECT_NEAR(painted.pbrMetallicRoughness.baseColorFactor[1], 0.2158605, 1e-6);

  // The same bitmap in a folder named with --textures.
  fs::create_directories(s.dir / "elsewhere");
  const unsigned char pixel[3] = {1, 2, 3};
  stbi_write_bmp((s.dir / "elsewhere" / "checker tile.bmp").string().c_str(), 1, 1, 3, pixel);
  ExportOptions options;
  options.textureDirs = {s.dir / "elsewhere"};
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
  doc.replace(doc.find(bare), bare.size(), "*BITMAP\t..\\..\\outside\\checker tile.bmp");
  std::ofstream(src, std::ios::binary) << doc;
  fs::create_directories(s.dir / "outside");
  fs::rename(s.dir / "model" / "maps" / "checker tile.bmp", s.dir / "outside" / "checker tile.bmp");
  const ExportResult r = exportFile(src, s.dir / "model" / "scene.glb", {});
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0], "bitmap ..\\..\\outside\\checker tile.bmp not found");
  fs::rename(s.dir / "outside" / "checker tile.bmp", s.dir / "model" / "maps" / "checker tile.bmp");
  EXPECT_TRUE(exportFile(src, s.dir / "model" / "scene.glb", {}).warnings.empty());
}

TEST(GltfExport, GltfWithItsFilesBesideItAndTheBinaryAlike) {
  Scratch s;
  const fs::path src = placeFixture(s.dir);
  NullLog log;
  const CompileResult bin = compileDocument(readFile(src), log, standardKinds());
  ASSERT_TRUE(bin.ok);
  fs::create_directories(s.dir / "b");
  fs::copy(s.dir / "maps", s.dir / "b" / "maps");
  std::ofstream(s.dir / "b" / "scene.gmf", std::ios::binary) << bin.output;

  ASSERT_TRUE(exportFile(src, s.dir / "out" / "scene.gltf", {}).ok == false);  // no such folder
  fs::create_directories(s.dir / "out");
  fs::create_directories(s.dir / "b" / "out");
  ASSERT_TRUE(exportFile(src, s.dir / "out" / "scene.gltf", {}).ok);
  ASSERT_TRUE(exportFile(s.dir / "b" / "scene.gmf", s.dir / "b" / "out" / "scene.gltf", {}).ok);
  EXPECT_TRUE(fs::is_regular_file(s.dir / "out" / "scene.bin"));
  EXPECT_TRUE(fs::is_regular_file(s.dir / "out" / "scene_checker_tile.png"));
  // The document and the binary it compiles to export to the same glTF.
  EXPECT_EQ(readFile(s.dir / "out" / "scene.gltf"), readFile(s.dir / "b" / "out" / "scene.gltf"));
  EXPECT_EQ(readFile(s.dir / "out" / "scene.bin"), readFile(s.dir / "b" / "out" / "scene.bin"));
  const tinygltf::Model g = load(s.dir / "out" / "scene.gltf");
  EXPECT_EQ(g.images.at(0).width, 2);

  const ExportResult wrong = exportFile(src, s.dir / "scene.obj", {});
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.error, "the destination must end in .glb or .gltf");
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
    if (magic != "GMI" && magic != "GMA") continue;
    const fs::path out = s.dir / (std::to_string(files++) + ".glb");
    const ExportResult r = exportFile(file, out, {});
    ASSERT_TRUE(r.ok) << file << ": " << r.error;
    const tinygltf::Model g = load(out);
    EXPECT_FALSE(g.nodes.empty()) << file;
    for (const auto& mesh : g.meshes)
      for (const auto& p : mesh.primitives)
        for (uint32_t i : indices(g, p.indices))
          ASSERT_LT(i, g.accessors.at(size_t(p.attributes.at("POSITION"))).count) << file;
  }
  EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace gmf::gltf
