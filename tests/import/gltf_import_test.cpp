// glTF into the game's document: small glTFs made here, each showing one fact, checked against the
// document the import writes (and that document compiled).
#include "import/gltf_import.hpp"

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <cstring>
#include <fstream>
#include <random>

#include "convert/compiler.hpp"
#include "format/progress_log.hpp"
#include "kinds.hpp"
#include "model/model.hpp"

namespace gmf::gltfimport {
namespace {

namespace fs = std::filesystem;

struct Scratch {
  fs::path dir;
  Scratch() {
    std::random_device rd;
    dir = fs::temp_directory_path() / ("gmfkit-import-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// A glTF made by hand: accessors appended to its one buffer.
struct Gltf {
  tinygltf::Model g;
  Gltf() {
    g.asset.version = "2.0";
    g.buffers.emplace_back();
    g.scenes.emplace_back();
    g.defaultScene = 0;
  }
  int accessor(const void* data, size_t bytes, size_t count, int componentType, int type) {
    auto& buf = g.buffers[0].data;
    while (buf.size() % 4) buf.push_back(0);
    tinygltf::BufferView v;
    v.buffer = 0;
    v.byteOffset = buf.size();
    v.byteLength = bytes;
    const auto* b = static_cast<const unsigned char*>(data);
    buf.insert(buf.end(), b, b + bytes);
    g.bufferViews.push_back(v);
    tinygltf::Accessor a;
    a.bufferView = int(g.bufferViews.size() - 1);
    a.componentType = componentType;
    a.type = type;
    a.count = count;
    g.accessors.push_back(a);
    return int(g.accessors.size() - 1);
  }
  int vec3(const std::vector<float>& v) {
    int a = accessor(v.data(), v.size() * 4, v.size() / 3, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3);
    // glTF wants the bounds of positions; other readers are as content without.
    auto& acc = g.accessors[size_t(a)];
    acc.minValues = {1e30, 1e30, 1e30};
    acc.maxValues = {-1e30, -1e30, -1e30};
    for (size_t i = 0; i < v.size(); ++i) {
      acc.minValues[i % 3] = std::min<double>(acc.minValues[i % 3], v[i]);
      acc.maxValues[i % 3] = std::max<double>(acc.maxValues[i % 3], v[i]);
    }
    return a;
  }
  int vec2(const std::vector<float>& v) {
    return accessor(v.data(), v.size() * 4, v.size() / 2, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2);
  }
  int indices(const std::vector<uint16_t>& v) {
    return accessor(v.data(), v.size() * 2, v.size(), TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR);
  }
  int node(tinygltf::Node n, int parent = -1) {
    g.nodes.push_back(std::move(n));
    const int i = int(g.nodes.size() - 1);
    if (parent < 0) g.scenes[0].nodes.push_back(i);
    else g.nodes[size_t(parent)].children.push_back(i);
    return i;
  }
  fs::path write(const fs::path& dir, const std::string& name) {
    tinygltf::TinyGLTF w;
    const fs::path p = dir / name;
    const bool binary = p.extension() == ".glb";
    EXPECT_TRUE(w.WriteGltfSceneToFile(&g, p.string(), true, true, false, binary));
    return p;
  }
};

// A quad of two triangles in the glTF's x-y plane at z = zAt, facing +z, with normals and uv.
int quadMesh(Gltf& t, int material, float zAt = 0) {
  tinygltf::Primitive p;
  p.attributes["POSITION"] = t.vec3({0, 0, zAt, 1, 0, zAt, 1, 1, zAt, 0, 1, zAt});
  p.attributes["NORMAL"] = t.vec3({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1});
  p.attributes["TEXCOORD_0"] = t.vec2({0, 1, 1, 1, 1, 0, 0, 0});
  p.indices = t.indices({0, 1, 2, 0, 2, 3});
  p.material = material;
  p.mode = TINYGLTF_MODE_TRIANGLES;
  tinygltf::Mesh m;
  m.name = "quad";
  m.primitives.push_back(p);
  t.g.meshes.push_back(m);
  return int(t.g.meshes.size() - 1);
}

int material(Gltf& t, std::string name, std::vector<double> colour, bool doubleSided = false) {
  tinygltf::Material m;
  m.name = std::move(name);
  m.pbrMetallicRoughness.baseColorFactor = std::move(colour);
  m.pbrMetallicRoughness.roughnessFactor = 0.75;
  m.doubleSided = doubleSided;
  t.g.materials.push_back(m);
  return int(t.g.materials.size() - 1);
}

// The lines of a document without their indentation and CR.
std::vector<std::string> lines(const std::string& doc) {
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

bool has(const std::string& doc, const std::string& line) {
  const auto l = lines(doc);
  return std::find(l.begin(), l.end(), line) != l.end();
}

ImportResult importAndCompile(const fs::path& p) {
  ImportResult r = importFile(p, {});
  EXPECT_TRUE(r.ok) << r.error;
  if (r.ok) {
    NullLog log;
    const CompileResult c = compileDocument(r.document, log, standardKinds());
    EXPECT_TRUE(c.ok) << c.errorLine << ": " << c.error << "\n" << r.document;
  }
  return r;
}

TEST(GltfImport, ANewMeshBecomesAnObjectWithItsMaterial) {
  Scratch s;
  for (const char* name : {"new.gltf", "new.glb"}) {
    Gltf t;
    tinygltf::Node n;
    n.name = "Plate";
    n.mesh = quadMesh(t, material(t, "Red paint", {1, 0, 0, 1}, true));
    n.translation = {1, 2, 3};
    t.node(n);
    const ImportResult r = importAndCompile(t.write(s.dir, name));
    const std::string& d = r.document;
    for (const char* line : {"*NODE_NAME\tPlate", "*TM_ROW3 1\t2\t-3", "*MESH_NUMVERTEX\t4", "*MESH_NUMFACES\t2",
                             "*MATERIAL_DIFFUSE\t0x0000FF", "*MATERIAL_CLASS\tStandard", "*MATERIAL_SHINE\t0.25",
                             "*BACKFACE_CULL\t0", "*MATERIAL_REF\t0",
                             // z negated: the quad faces the game's -z; corners keep their order
                             "*MESH_VERTEXNORMAL\t0\t0\t0\t-1", "*MESH_FACENORMAL\t0\t0\t0\t-1",
                             "*MESH_FACE\t   0\tA:   0\tB:   1\tC:   2\t*MESH_MTLID 0",
                             // (u, 1 - v)
                             "*MESH_TVERT\t0\t0\t0\t0", "*MESH_TVERT\t2\t1\t1\t0"})
      EXPECT_TRUE(has(d, line)) << name << ": " << line << "\n" << d;
    ASSERT_FALSE(r.warnings.empty());
    EXPECT_NE(r.warnings.back().find("no simulation object"), std::string::npos);
  }
}

}  // namespace
}  // namespace gmf::gltfimport
