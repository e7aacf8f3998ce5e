// glTF into the game's document: small glTFs made here, each showing one fact, checked against the
// document the import writes (and that document compiled).
#include "import/gltf_import.hpp"
#include "import/save_import.hpp"

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <fstream>
#include <random>

#include "convert/compiler.hpp"
#include "format/progress_log.hpp"
#include "kinds.hpp"
#include "model/model.hpp"
#include "support/test_support.hpp"

namespace gmf::gltfimport {
namespace {

namespace fs = std::filesystem;

// Checks the glTF import by example: a model is built in memory with Gltf and its helpers, written
// to a scratch folder, imported from there, and the resulting text document is searched for exact
// lines. Most tests of models that import go through importAndCompile, which also shows that the
// compiler takes the document; the tests of refusals and of left-out features call importFile
// directly. Parts refer to each other by index, so a mesh is added before the node that names it,
// and write comes last. The expected numbers show the change of axes: z is negated on the way.
struct Scratch : test::TempFolder {
  Scratch() : TempFolder("import") {}
};

// A glTF made by hand: accessors appended to its one buffer.
struct Gltf {
  // The tests edit this directly. The helpers return indexes into its vectors rather than
  // references, because a later push_back may move the elements.
  tinygltf::Model g;
  // Buffer 0 and scene 0 have to exist before any helper runs: accessor() appends to the one,
  // node() adds its roots to the other.
  Gltf() {
    g.asset.version = "2.0";
    g.buffers.emplace_back();
    g.scenes.emplace_back();
    g.defaultScene = 0;
  }
  // Copies the bytes into buffer 0 under a buffer view of their own and returns the new accessor's
  // index. The caller's data need only live for the call. Nothing here checks that bytes equals
  // count times the element size.
  int accessor(const void* data, size_t bytes, size_t count, int componentType, int type) {
    // The padding below starts each view on a multiple of four, as glTF wants for floats: after
    // three 16-bit indices (6 bytes) the next view begins at byte 8.
    auto& buf = g.buffers[0].data;
    while (buf.size() % 4) buf.push_back(0);
    tinygltf::BufferView v;
    v.buffer = 0;
    // Taken after the padding and before the insert, so it is the place where the new bytes will
    // begin.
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
  // The length must be a multiple of three: 12 floats become 48 bytes and a count of 4.
  int vec3(const std::vector<float>& v) {
    int a = accessor(v.data(), v.size() * 4, v.size() / 3, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3);
    // glTF wants the bounds of positions; other readers are as content without.
    auto& acc = g.accessors[size_t(a)];
    // The bounds start inside out, so the first element replaces both of them.
    acc.minValues = {1e30, 1e30, 1e30};
    acc.maxValues = {-1e30, -1e30, -1e30};
    // i % 3 picks the axis: v[4] is the y of the second element and is compared with minValues[1]
    // and maxValues[1].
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
  // Without a parent the node becomes a root of scene 0. A parent is given by its index and so
  // must have been added before. The node is stored by value: changes the caller makes to its own
  // copy afterwards do not reach the model.
  int node(tinygltf::Node n, int parent = -1) {
    g.nodes.push_back(std::move(n));
    const int i = int(g.nodes.size() - 1);
    if (parent < 0) g.scenes[0].nodes.push_back(i);
    else g.nodes[size_t(parent)].children.push_back(i);
    return i;
  }
  // The extension picks the form, .glb for binary and anything else for JSON text. A failed write
  // is reported as a test failure, but the path is still returned. The model may lose its buffer
  // here, so accessor() must not be called after it.
  fs::path write(const fs::path& dir, const std::string& name) {
    tinygltf::TinyGLTF w;
    const fs::path p = dir / name;
    const bool binary = p.extension() == ".glb";
    if (g.buffers.size() == 1 && g.buffers[0].data.empty()) g.buffers.clear();  // glTF has no empty buffers
    // The flags ask for embedded images, embedded buffers and no pretty printing, which keeps the
    // buffer inside the one file the import is given.
    EXPECT_TRUE(w.WriteGltfSceneToFile(&g, p.string(), true, true, false, binary));
    return p;
  }
};

// A quad of two triangles in the glTF's x-y plane at z = zAt, facing +z, with normals and uv.
int quadMesh(Gltf& t, int material, float zAt = 0) {
  tinygltf::Primitive p;
  p.attributes["POSITION"] = t.vec3({0, 0, zAt, 1, 0, zAt, 1, 1, zAt, 0, 1, zAt});
  p.attributes["NORMAL"] = t.vec3({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1});
  // glTF's v runs downwards, so the corner at (0, 0) has v = 1 and the one at (0, 1) has v = 0.
  p.attributes["TEXCOORD_0"] = t.vec2({0, 1, 1, 1, 1, 0, 0, 0});
  // Both triangles run counter-clockwise seen from +z, which agrees with the normals, and share
  // the diagonal from corner 0 to corner 2.
  p.indices = t.indices({0, 1, 2, 0, 2, 3});
  p.material = material;
  p.mode = TINYGLTF_MODE_TRIANGLES;
  tinygltf::Mesh m;
  m.name = "quad";
  m.primitives.push_back(p);
  t.g.meshes.push_back(m);
  return int(t.g.meshes.size() - 1);
}

// The roughness is the same for every material made here; the document's shine is one minus it, 1
// - 0.75 = 0.25.
int material(Gltf& t, std::string name, std::vector<double> colour, bool doubleSided = false) {
  tinygltf::Material m;
  m.name = std::move(name);
  m.pbrMetallicRoughness.baseColorFactor = std::move(colour);
  m.pbrMetallicRoughness.roughnessFactor = 0.75;
  m.doubleSided = doubleSided;
  t.g.materials.push_back(m);
  return int(t.g.materials.size() - 1);
}

// Compares whole lines, so a count of 4 is not satisfied by 40. It does not tell which object a
// line belongs to: a line found under any of them counts.
bool has(const std::string& doc, const std::string& line) {
  const auto l = test::documentLines(doc);
  return std::find(l.begin(), l.end(), line) != l.end();
}

// A refused import has no document to compile, so that step is skipped. The failures are not fatal
// and the result is returned in either case, so the caller's own checks still run.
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
  // The same model goes through both forms of the file and must give the same lines.
  for (const char* name : {"new.gltf", "new.glb"}) {
    Gltf t;
    tinygltf::Node n;
    n.name = "Plate";
    n.mesh = quadMesh(t, material(t, "Red paint", {1, 0, 0, 1}, true));
    n.translation = {1, 2, 3};
    t.node(n);
    const ImportResult r = importAndCompile(t.write(s.dir, name));
    const std::string& d = r.document;
    // The colour is written with red in the lowest byte, so {1, 0, 0} becomes 0x0000FF. Being
    // double-sided turns culling off, and the translation's z of 3 becomes -3. Corner 0 has the uv
    // (0, 1) and is written as (0, 0); corner 2 has (1, 0) and is written as (1, 1).
    for (const char* line : {"*NODE_NAME\tPlate", "*TM_ROW3 1\t2\t-3", "*MESH_NUMVERTEX\t4", "*MESH_NUMFACES\t2",
                             "*MATERIAL_DIFFUSE\t0x0000FF", "*MATERIAL_CLASS\tStandard", "*MATERIAL_SHINE\t0.25",
                             "*BACKFACE_CULL\t0", "*MATERIAL_REF\t0",
                             // z negated: the quad faces the game's -z; corners keep their order
                             "*MESH_VERTEXNORMAL\t0\t0\t0\t-1", "*MESH_FACENORMAL\t0\t0\t0\t-1",
                             "*MESH_FACE\t   0\tA:   0\tB:   1\tC:   2\t*MESH_MTLID 0",
                             // (u, 1 - v)
                             "*MESH_TVERT\t0\t0\t0\t0", "*MESH_TVERT\t2\t1\t1\t0"})
      EXPECT_TRUE(has(d, line)) << name << ": " << line << "\n" << d;
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(r.warnings.empty());
    EXPECT_NE(r.warnings.back().find("no simulation object"), std::string::npos);
  }
}

// The game's child holds its transform relative to its parent's (as the model's world transform and
// the export read it): a glTF node's own matrix, its place in the world the parent's applied.
TEST(GltfImport, AChildsTransformIsRelativeToItsParentAndNamesIt) {
  Scratch s;
  Gltf t;
  tinygltf::Node parent, child;
  parent.name = "Arm";
  parent.mesh = quadMesh(t, -1);
  parent.translation = {1, 0, 0};
  // A glTF quaternion is x, y, z, w: here the sine and the cosine of half the angle, 45 degrees,
  // both the square root of 0.5.
  parent.rotation = {0, 0, std::sqrt(0.5), std::sqrt(0.5)};  // 90 degrees about glTF's z
  const int p = t.node(parent);
  child.name = "Hand";
  // Both nodes name one mesh by its index, and each still becomes an object of its own.
  child.mesh = parent.mesh;
  child.translation = {0, 2, 0};
  t.node(child, p);
  const ImportResult r = importAndCompile(t.write(s.dir, "tree.gltf"));
  // The parent turned: its glTF +y is the game's -x row (z negated); the child only moved along it.
  for (const char* line : {"*NODE_NAME\tHand", "*NODE_PARENT\tArm", "*TM_ROW3 0\t2\t0", "*TM_ROW3 1\t0\t0",
                           "*TM_ROW0 0\t1\t0", "*TM_ROW1 -1\t0\t0"})
    EXPECT_TRUE(has(r.document, line)) << line << "\n" << r.document;
  // Reads the written document back, so the world position below is computed from the text and not
  // from the glTF.
  const model::Model m = model::readModel(std::string_view(r.document));
  for (size_t i = 0; i < m.objects.size(); ++i)
    if (m.objects[i].name == "Hand") {
      // The parent's quarter turn takes the child's (0, 2, 0) to (-2, 0, 0); adding the parent's
      // (1, 0, 0) gives (-1, 0, 0).
      const model::Vec3 at = m.worldPosition(i);
      EXPECT_NEAR(at[0], -1, 1e-6);
      EXPECT_NEAR(at[1], 0, 1e-6);
      EXPECT_NEAR(at[2], 0, 1e-6);
    }
}

TEST(GltfImport, CornersSharingAPositionShareAVertexAndNormalsStayPerCorner) {
  Scratch s;
  Gltf t;
  // Two triangles of a fold, each with its own copies of the two shared corners, as Blender splits
  // a vertex where its corner normals differ.
  tinygltf::Primitive p;
  // Vertices 3 and 4 repeat the positions of 1 and 2, so six glTF vertices hold four distinct
  // points.
  p.attributes["POSITION"] = t.vec3({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1});
  p.attributes["NORMAL"] = t.vec3({0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0});
  p.attributes["TEXCOORD_0"] = t.vec2({0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 1, 1});
  // The second triangle, 3 5 4, is written as 1 3 2 once 3 and 4 are merged into 1 and 2 and
  // vertex 5 has become number 3.
  p.indices = t.indices({0, 1, 2, 3, 5, 4});
  p.mode = TINYGLTF_MODE_TRIANGLES;
  tinygltf::Mesh m;
  m.name = "fold";
  m.primitives.push_back(p);
  t.g.meshes.push_back(m);
  tinygltf::Node n;
  n.name = "Fold";
  n.mesh = 0;
  t.node(n);
  const ImportResult r = importAndCompile(t.write(s.dir, "fold.glb"));
  // Texture coordinates are merged as well: six pairs, four of them distinct. Vertex 1 is expected
  // with two normals, one from each triangle. The -0 is the second normal's z of 0 after negation.
  for (const char* line : {"*MESH_NUMVERTEX\t4", "*MESH_NUMTVERTEX\t4", "*MESH_FACE\t   1\tA:   1\tB:   3\tC:   2\t*MESH_MTLID 0",
                           "*MESH_VERTEXNORMAL\t1\t0\t0\t-1", "*MESH_VERTEXNORMAL\t1\t1\t0\t-0"})
    EXPECT_TRUE(has(r.document, line)) << line << "\n" << r.document;
}

TEST(GltfImport, PrimitivesOfTwoMaterialsMakeASubMaterialMesh) {
  Scratch s;
  Gltf t;
  const int mesh = quadMesh(t, material(t, "Red", {1, 0, 0, 1}));
  // A copy, not a reference, since the push_back below may move the mesh's primitives. It keeps
  // the first one's accessors, so the mesh gains two faces and no vertices: 4 faces over 4
  // vertices, with face 2 the first to use material 1.
  tinygltf::Primitive second = t.g.meshes[size_t(mesh)].primitives[0];
  second.material = material(t, "Clear", {0, 0, 1, 0.5});
  t.g.meshes[size_t(mesh)].primitives.push_back(second);
  tinygltf::Node n;
  n.name = "Sign";
  n.mesh = mesh;
  t.node(n);
  const ImportResult r = importAndCompile(t.write(s.dir, "sign.gltf"));
  // Blue lands in the highest byte, 0xFF0000, and the alpha of 0.5 becomes a transparency of 1 -
  // 0.5.
  for (const char* line : {"*MATERIAL_CLASS\tMulti/Sub-Object", "*MATERIAL_NAME\tRed", "*MATERIAL_NAME\tClear",
                           "*MATERIAL_DIFFUSE\t0xFF0000", "*MATERIAL_TRANSPARENCY\t0.5", "*MESH_NUMFACES\t4",
                           "*MESH_FACE\t   2\tA:   0\tB:   1\tC:   2\t*MESH_MTLID 1", "*MESH_NUMVERTEX\t4"})
    EXPECT_TRUE(has(r.document, line)) << line << "\n" << r.document;
}

TEST(GltfImport, AnEmptyIsAnAttachmentPointWithItsPropertiesAsUserData) {
  Scratch s;
  Gltf t;
  tinygltf::Node n;
  n.name = "Point01";
  n.translation = {0, 0, 2};
  // This object is a map sorted by key, so ID comes before Type whatever the order they are set
  // in; the user data below is expected in that order.
  tinygltf::Value::Object props;
  props["Type"] = tinygltf::Value(std::string("attach"));
  props["ID"] = tinygltf::Value(3);
  n.extras = tinygltf::Value(props);
  t.node(n);
  const ImportResult r = importAndCompile(t.write(s.dir, "point.gltf"));
  EXPECT_NE(r.document.find("*GMID_ATTACHMENTPT"), std::string::npos);
  // Searched in the raw text rather than with has(), because the value spans lines and its \r\n
  // endings are part of what is checked.
  EXPECT_NE(r.document.find("USER DATA\tID = 3\r\nType = attach\r\n"), std::string::npos) << r.document;
  EXPECT_TRUE(has(r.document, "*TM_ROW3 0\t0\t-2"));
}

TEST(GltfImport, APointLightIsALight) {
  Scratch s;
  Gltf t;
  tinygltf::Light l;
  l.type = "point";
  l.color = {0, 1, 0};
  l.intensity = 2;
  l.range = 1;
  t.g.lights.push_back(l);
  t.g.extensionsUsed.push_back("KHR_lights_punctual");
  tinygltf::Node n;
  n.name = "Lamp";
  // The node names its light by index, 0, inside the extension's object.
  tinygltf::Value::Object ext;
  ext["light"] = tinygltf::Value(0);
  n.extensions["KHR_lights_punctual"] = tinygltf::Value(ext);
  t.node(n);
  const ImportResult r = importAndCompile(t.write(s.dir, "lamp.gltf"));
  // The range of 1 is written as 39.37, whereas translations in the other tests keep their
  // numbers.
  for (const char* line : {"*LIGHT_COLOR\t0x00FF00", "*LIGHT_INTENS\t2", "*LIGHT_ATTNEND\t39.37", "*USE FAR ATTENUATION =\t1"})
    EXPECT_TRUE(has(r.document, line)) << line << "\n" << r.document;
}

// Each refusal names the file, and the mesh, node or material at fault, in a sentence of its own.
TEST(GltfImport, WhatTheGameCannotHoldIsRefusedNamingItsPlace) {
  struct Case {
    const char* what;
    // Edits the finished quad model. It is empty in the rows that set text, and calling an empty
    // std::function throws, so the loop must look at text first.
    std::function<void(Gltf&)> make;
    const char* text;  // the file's whole text instead of the quad, where set
    const char* message;
  };
  // Messages are compared in full. The broken JSON is 30 characters long, so the parser meets the
  // end of its input at column 31.
  const Case cases[] = {
      {"points", [](Gltf& t) { t.g.meshes[0].primitives[0].mode = TINYGLTF_MODE_POINTS; }, nullptr,
       "mesh \"quad\" (node \"Plate\") is made of points (primitive 0); the game's meshes are triangles"},
      {"lines of a mesh without a name",
       [](Gltf& t) {
         t.g.meshes[0].primitives[0].mode = TINYGLTF_MODE_LINE_STRIP;
         t.g.meshes[0].name.clear();
       },
       nullptr, "mesh 0 (node \"Plate\") is made of lines (primitive 0); the game's meshes are triangles"},
      {"glTF 1", [](Gltf& t) { t.g.asset.version = "1.0"; }, nullptr,
       "it is glTF 1.0, and the import reads glTF 2.0"},
      {"no asset", {}, R"({"scenes": [{"nodes": []}], "nodes": []})",
       "it has no \"asset\" object, which every glTF 2.0 file has (it says the version)"},
      {"a buffer file that is not there", {},
       R"({"asset": {"version": "2.0"}, "buffers": [{"uri": "gone.bin", "byteLength": 4}]})",
       "the file gone.bin that it names (a buffer) is not there beside it"},
      {"broken JSON", {}, R"({"asset": {"version": "2.0"}, )",
       "its JSON is not valid: parse error at line 1, column 31: syntax "
       "error while parsing object key - unexpected end of input; expected string literal"},
      {"an index past the vertices", [](Gltf& t) {
         t.g.meshes[0].primitives[0].indices = t.indices({0, 1, 9});
       },
       nullptr, "mesh \"quad\" (node \"Plate\"): primitive 0: index 9 names no vertex (the primitive has 4)"},
      {"too many objects", [](Gltf& t) {
         // With the Plate that is already there this makes 32769 objects, two above the limit.
         for (int i = 0; i < 32768; ++i) {
           tinygltf::Node n;
           n.name.assign("p").append(std::to_string(i));
           t.node(n);
         }
       },
       nullptr, "the model has 32769 objects; a game file holds at most 32767"},
  };
  for (const Case& c : cases) {
    Scratch s;
    fs::path p = s.dir / "bad.gltf";
    if (c.text) {
      // The temporary stream closes at the end of the statement, so the file is complete before
      // the import opens it.
      std::ofstream(p, std::ios::binary) << c.text;
    } else {
      Gltf t;
      tinygltf::Node n;
      n.name = "Plate";
      n.mesh = quadMesh(t, -1);
      t.node(n);
      // Runs once the mesh and its node exist, since the rows reach for meshes[0] and
      // primitives[0] directly.
      c.make(t);
      p = t.write(s.dir, "bad.gltf");
    }
    const ImportResult r = importFile(p, {});
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.error, c.message) << c.what;
    EXPECT_TRUE(r.document.empty()) << c.what;
    // Where the user reads it: after the file's name.
    const MadeImport made = makeImport(p, nullptr);
    EXPECT_EQ(made.error, p.string() + ": " + c.message + "; nothing written") << c.what;
  }
}

TEST(GltfImport, WhatIsLeftOutIsAWarning) {
  struct Case {
    const char* what;
    std::function<void(Gltf&)> make;
    const char* warning;
  };
  const Case cases[] = {
      {"a skin", [](Gltf& t) {
         t.g.skins.emplace_back().joints = {0};
         t.g.nodes[0].skin = 0;
       },
       "skins are left out"},
      {"an animation", [](Gltf& t) {
         // This reference survives the accessor() calls below because they grow other vectors, not
         // the animations.
         tinygltf::Animation& a = t.g.animations.emplace_back();
         const float time = 0, place[3] = {0, 0, 0};
         a.samplers.emplace_back();
         a.samplers[0].input = t.accessor(&time, 4, 1, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_SCALAR);
         // Has to come before the next accessor() call, after which back() would be the output
         // accessor. glTF requires bounds on an animation's input times.
         t.g.accessors.back().minValues = {0};
         t.g.accessors.back().maxValues = {0};
         a.samplers[0].output = t.accessor(place, 12, 1, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3);
         a.channels.emplace_back();
         a.channels[0].sampler = 0;
         a.channels[0].target_node = 0;
         a.channels[0].target_path = "translation";
       },
       "animations are left out"},
      {"morph targets", [](Gltf& t) {
         // The target reuses the mesh's own positions, so no further accessor is needed.
         t.g.meshes[0].primitives[0].targets.push_back({{"POSITION", t.g.meshes[0].primitives[0].attributes["POSITION"]}});
       },
       "mesh \"quad\": its morph targets are left out"},
      {"a name the game reads otherwise", [](Gltf& t) { t.g.nodes[0].name = "Pl\xC3\xA4te"; },
       "the name is not plain ASCII; the game reads its bytes as Windows-1252"},
  };
  for (const Case& c : cases) {
    Scratch s;
    Gltf t;
    tinygltf::Node n;
    n.name = "Plate";
    n.mesh = quadMesh(t, -1);
    t.node(n);
    c.make(t);
    const ImportResult r = importFile(t.write(s.dir, "odd.gltf"), {});
    EXPECT_TRUE(r.ok) << c.what << ": " << r.error;
    // Looks for the fragment in any of the warnings, since a model may bring others, such as the
    // one about a missing simulation object.
    EXPECT_NE(std::find_if(r.warnings.begin(), r.warnings.end(),
                           [&](const std::string& w) { return w.find(c.warning) != std::string::npos; }),
              r.warnings.end())
        << c.what;
  }
}

// A texture of w x h pixels, opaque or half clear, as PNG bytes in the glTF.
int texture(Gltf& t, const std::string& name, int w, int h, bool clear) {
  std::vector<unsigned char> rgba(size_t(w) * size_t(h) * 4, 200);
  // i stands on the alpha bytes 3, 7, 11 and so on; i % 8 == 3 holds for 3 and 11 but not 7, so
  // every second pixel is clear, starting with the first.
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = clear && i % 8 == 3 ? 0 : 255;
  tinygltf::Image img;
  img.name = name;
  img.width = w;
  img.height = h;
  img.component = 4;
  img.bits = 8;
  img.pixel_type = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
  // These are decoded pixels; the writer turns them into PNG, as the mime type says.
  img.image = rgba;
  img.mimeType = "image/png";
  t.g.images.push_back(img);
  tinygltf::Texture tex;
  tex.source = int(t.g.images.size() - 1);
  t.g.textures.push_back(tex);
  return int(t.g.textures.size() - 1);
}

TEST(GltfImport, ABaseColourTextureIsABitmapOfAPlainName) {
  struct Case {
    const char* image;
    int w, h;
    bool clear;
    const char* bitmap;
    bool npotWarning;
  };
  // Only what follows the last slash or backslash is kept, and a name with nothing usable left
  // becomes "bitmap". Characters a file name cannot hold, and each byte outside ASCII, become an
  // underscore: the two bytes of \xC3\xA9 give two. A picture with clear pixels is a .tga, an
  // opaque one a .bmp.
  const Case cases[] = {
      {"wood", 4, 4, false, "wood.bmp", false},
      {"../../evil/..\\name", 2, 8, false, "name.bmp", false},
      {"window", 4, 2, true, "window.tga", false},
      {"odd size", 3, 5, false, "odd size.bmp", true},
      {"..", 4, 4, false, "bitmap.bmp", false},
      {"C:a<b>|\xC3\xA9", 4, 4, false, "C_a_b____.bmp", false},
  };
  for (const Case& c : cases) {
    Scratch s;
    Gltf t;
    const int m = material(t, "Wood", {1, 1, 1, 1});
    t.g.materials[size_t(m)].pbrMetallicRoughness.baseColorTexture.index = texture(t, c.image, c.w, c.h, c.clear);
    if (c.clear) t.g.materials[size_t(m)].alphaMode = "BLEND";
    tinygltf::Node n;
    n.name = "Crate";
    n.mesh = quadMesh(t, m);
    t.node(n);
    const ImportResult r = importAndCompile(t.write(s.dir, "crate.gltf"));
    // Fatal, because the lines below read bitmaps[0].
    ASSERT_EQ(r.bitmaps.size(), 1u) << c.image;
    EXPECT_EQ(r.bitmaps[0].name, c.bitmap);
    EXPECT_EQ(r.bitmaps[0].alpha, c.clear);
    EXPECT_EQ(r.bitmaps[0].rgba.size(), size_t(c.w) * size_t(c.h) * 4);
    EXPECT_TRUE(has(r.document, std::string("*BITMAP\t") + c.bitmap)) << r.document;
    EXPECT_EQ(has(r.document, "*MAP_OPACITY"), c.clear);
    const bool warned = std::any_of(r.warnings.begin(), r.warnings.end(),
                                    [](const std::string& w) { return w.find("not a power of two") != std::string::npos; });
    // Checked in both directions: 3 x 5 must warn, while 2 x 8 must not, since each side counts by
    // itself and the picture need not be square.
    EXPECT_EQ(warned, c.npotWarning) << c.image;
  }
}

TEST(GltfImport, AnImageThatCannotBeReadIsAWarningAndTheMaterialKeepsItsColour) {
  Scratch s;
  Gltf t;
  const int m = material(t, "Tin", {0, 1, 0, 1});
  tinygltf::Image img;
  img.name = "broken";
  // The image has a file name and no pixels, so the import has to look for the file beside the
  // glTF.
  img.uri = "broken.png";
  t.g.images.push_back(img);
  tinygltf::Texture tex;
  tex.source = 0;
  t.g.textures.push_back(tex);
  t.g.materials[0].pbrMetallicRoughness.baseColorTexture.index = 0;
  tinygltf::Node n;
  n.name = "Can";
  n.mesh = quadMesh(t, m);
  t.node(n);
  const fs::path p = t.write(s.dir, "can.gltf");
  std::ofstream(s.dir / "broken.png") << "not a picture";
  const ImportResult r = importAndCompile(p);
  EXPECT_TRUE(r.bitmaps.empty());
  EXPECT_TRUE(has(r.document, "*MATERIAL_DIFFUSE\t0x00FF00"));
  // Only the start and the end are fixed; the reason between the brackets is left open.
  EXPECT_TRUE(std::any_of(r.warnings.begin(), r.warnings.end(), [](const std::string& w) {
    return w.starts_with("image \"broken\" cannot be read (") &&
           w.ends_with("); the materials that use it keep their colours");
  }));
  // A picture that is not there at all: its file named, and nothing of tinygltf's own words.
  fs::remove(s.dir / "broken.png");
  const ImportResult gone = importAndCompile(p);
  EXPECT_EQ(gone.warnings.front(),
            "image \"broken\" (broken.png) is not there beside the glTF; the materials that use it keep their colours");
}

TEST(GltfImport, LooksLikeGltf) {
  // Each view is made from a C string and ends at the first null, so the first row is the five
  // bytes "glTF\x02". The third has a byte order mark, blank space and no closing brace: the check
  // must skip the first two and cannot depend on a complete parse.
  const std::pair<std::string_view, bool> cases[] = {
      {"glTF\x02\0\0\0", true},
      {"{\"asset\":{\"version\":\"2.0\"}}", true},
      {"\xEF\xBB\xBF\r\n  {\n \"scenes\": [], \"asset\": {}", true},
      {"{\"scenes\": []}", false},
      {"GMI", false},
      {"GMA\r\n", false},
      {"", false},
  };
  for (const auto& [bytes, yes] : cases) EXPECT_EQ(looksLikeGltf(bytes), yes) << bytes;
}

}  // namespace
}  // namespace gmf::gltfimport
