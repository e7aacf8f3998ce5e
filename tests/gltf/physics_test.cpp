// The game's physics as KHR_physics_rigid_bodies and back: every corpus file's records rebuilt from the
// extension alone, a component's physics made from nothing, another tool's physics, edits, hostile JSON.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "convert/compiler.hpp"
#include "convert/decompiler.hpp"
#include "export/gltf.hpp"
#include "format/progress_log.hpp"
#include "gltf/physics.hpp"
#include "import/gltf_import.hpp"
#include "kinds.hpp"
#include "model/model.hpp"
#include "support/test_support.hpp"
#include "tools/generate.hpp"

namespace gmf::gltfphysics {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using nlohmann::json;

// Each test makes its own folder and hands it to the helpers below, which write their files into
// its dir.
struct Folder : test::TempFolder {
  Folder() : TempFolder("physics") {}
};

// What one import gives: the importer's own result, and the game file compiled from its document.
// bytes stays empty when the import was refused, so a test has to look at result.ok first.
struct Imported {
  gltfimport::ImportResult result;
  Bytes bytes;  // the compiled game file
};

// Runs the way back from a glTF to a game file: the JSON is written out, imported to a document
// and compiled. A call with the same name replaces the file of the call before it, so tests can
// loop over many edits in one folder.
Imported importJson(const Folder& f, const json& g, const std::string& name = "edited") {
  const fs::path path = f.dir / (name + ".gltf");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the importer opens it.
  std::ofstream(path, std::ios::binary) << g.dump();
  Imported out;
  out.result = gltfimport::importFile(path, {});
  // A refused import is handed back without a test failure of its own, since the hostile cases
  // expect one and read its error.
  if (!out.result.ok) return out;
  NullLog log;
  const CompileResult c = compileDocument(out.result.document, log, standardKinds());
  EXPECT_TRUE(c.ok) << c.errorLine << ": " << c.error;
  out.bytes = c.output;
  return out;
}

// The other direction: a game file exported to glTF and parsed into memory. The file name is
// fixed, so a later export replaces the earlier one, but the JSON already returned does not change
// with it.
json exportJson(const Folder& f, const fs::path& source) {
  const fs::path path = f.dir / "export.gltf";
  const gltf::ExportResult x = gltf::exportFile(source, path, {});
  EXPECT_TRUE(x.ok) << x.error;
  return json::parse(readFile(path));
}

// What the corpus test compares, per record, by name; pairs as a set.
struct Figures {
  // A field seen for the first time starts at (0, 0), because the map creates its entry with
  // zeros.
  std::map<std::string, std::pair<size_t, size_t>> files;  // field -> (files exact, files with the field)
  std::map<std::string, std::vector<std::string>> where;   // field -> files where it differs
  // Called once per file and field. The second number grows on each call and the first when exact
  // is true, so a field holds throughout when the two are equal; a file that differs is also kept
  // by name for the report.
  void count(const std::string& field, bool exact, const std::string& file) {
    auto& [good, all] = files[field];
    ++all;
    good += exact;
    if (!exact) where[field].push_back(file);
  }
};

// Compares three components with a tolerance that is absolute for small values and relative for
// large ones. With 1e-6, a b of 0.15 allows a difference of 1e-6 and a b of 250 allows 2.5e-4. The
// scale is taken from b, so the expected value belongs in second place.
template <class A, class B>
bool sameVec(const A& a, const B& b, double tolerance) {
  // Written as "not within" instead of "beyond", so that a NaN, for which each comparison is
  // false, counts as different.
  for (size_t k = 0; k < 3; ++k)
    if (!(std::fabs(a[k] - b[k]) <= tolerance * std::max(1.0, double(std::fabs(b[k]))))) return false;
  return true;
}

std::string_view recordValue(const model::Record& r, std::string_view tag) { return r.value(tag); }

// The value of a field in every rigid body of a model, by body name (in list order per name).
std::multimap<std::string, std::string> bodyField(const model::Model& m, std::string_view tag) {
  // Bodies may share a name. A multimap keeps equal keys in the order they were inserted, so
  // comparing two of these maps also compares the namesakes in list order.
  std::multimap<std::string, std::string> out;
  // Name and value are copied into strings, so the result does not depend on the model staying
  // alive.
  for (const model::Record* r : m.rigidBodies()) out.emplace(std::string(r->value("*NODE_NAME")), std::string(r->value(tag)));
  return out;
}

// For each game file with rigid bodies, exports it, strips the carried records from the glTF,
// imports what is left and compares the rebuilt physics with the original, both read by
// fromRecords. Differences are collected per field over the whole corpus and printed before the
// closing check, so one run shows how far a fault reaches instead of stopping at its first file.
TEST(GltfPhysicsCorpus, RecordsComeBackFromTheExtensionAlone) {
  const std::vector<fs::path> paths = test::corpusPaths();
  if (paths.empty()) GTEST_SKIP() << "GMFKIT_CORPUS is not set";
  Folder f;
  Figures fig;
  size_t files = 0, bodies = 0, exactBodies = 0, hingeCount = 0, pairCount = 0;
  std::map<std::string, size_t> bodiesDiffering;  // field -> bodies
  for (const fs::path& path : paths) {
    // Files that do not begin with these three bytes are passed over; a file shorter than that
    // gives a shorter string and is passed over as well.
    if (readFile(path).substr(0, 3) != "GMI") continue;
    const model::Model original = model::readModel(path);
    const Physics want = fromRecords(original);
    // A file without rigid bodies has nothing to compare and would only raise the counts of exact
    // files.
    if (want.bodies.empty()) continue;
    ++files;
    const std::string file = path.filename().string();
    json g = exportJson(f, path);
    // Only the extension: the carried Havok records go.
    json& list = g["scenes"][0]["extras"]["gmf"]["*OBJECT_LIST"][0];
    // Left in place, these records could supply the answer themselves and the comparison would
    // prove nothing about the extension. Erasing invalidates the iterator, so the loop goes on
    // from the one that erase returns.
    for (auto it = list.begin(); it != list.end();) it = it.key().starts_with("*GMID_HAVOK") ? list.erase(it) : std::next(it);
    const Imported back = importJson(f, g);
    ASSERT_TRUE(back.result.ok) << file << ": " << back.result.error;
    for (const std::string& w : back.result.warnings)
      EXPECT_EQ(w.find("simulation object"), std::string::npos) << file << ": " << w;
    const model::Model rebuilt = model::readModel(std::string_view(back.bytes));
    const Physics got = fromRecords(rebuilt);

    // Multisets, because names can repeat: losing one of two bodies with the same name must show.
    std::multiset<std::string> wantNames, gotNames;
    for (const Body& b : want.bodies) wantNames.insert(b.name);
    for (const Body& b : got.bodies) gotNames.insert(b.name);
    fig.count("bodies", wantNames == gotNames, file);
    // Per body, by name and then in order.
    std::map<std::string, std::vector<const Body*>> byName;
    // The pointers lead into got.bodies, which is not changed while this map is in use.
    for (const Body& b : got.bodies) byName[b.name].push_back(&b);
    // How many originals of a name have been met so far. It pairs the second body of a name with
    // the second rebuilt one of that name, and so on.
    std::map<std::string, size_t> seen;
    // One flag per field for the whole file. Each starts true and is turned off by the first body
    // that differs, so a file counts as exact only when its compared bodies agree.
    bool mass = true, childMass = true, friction = true, elasticity = true, zoneMaterial = true, shape = true,
         proxy = true, zone = true, group = true, place = true;
    for (const Body& w : want.bodies) {
      auto& list = byName[w.name];
      const size_t k = seen[w.name]++;
      // A body with no counterpart is skipped here; its loss is already recorded by the comparison
      // of names above.
      if (k >= list.size()) continue;
      const Body& b = *list[k];
      // Masses are narrowed to 32 bits before they are compared, so a difference beyond that
      // precision does not count.
      const bool sameMass = w.hasMass == b.hasMass && float(w.mass) == float(b.mass);
      // The same comparisons as the file's flags, kept per body for the printed totals. The kind
      // of shape is not held against a body whose original names no geometry.
      const std::map<std::string, bool> fields = {
          {"mass", sameMass},
          {"friction, elasticity", w.friction == b.friction && w.elasticity == b.elasticity},
          {"shape", w.shape == b.shape || w.geometry.empty()},
          {"proxy", w.geometry == b.geometry},
          {"zone", w.zone == b.zone},
          {"compound", w.group == b.group && w.children == b.children}};
      ++bodies;
      bool all = true;
      for (const auto& [field, same] : fields) {
        all = all && same;
        // The key says what sort of body differs, for instance "mass (compound child) (zone)", so
        // that trouble confined to one sort stands out in the report.
        if (!same) ++bodiesDiffering[field + (w.group.empty() ? std::string() : " (compound child)") +
                                     (w.zone ? std::string(" (zone)") : std::string())];
      }
      // A bool adds 0 or 1. The mass result then goes to one of two flags, since compound children
      // are reported apart from the other bodies.
      exactBodies += all;
      (w.group.empty() ? mass : childMass) = (w.group.empty() ? mass : childMass) && sameMass;
      const bool sameMaterial = w.friction == b.friction && w.elasticity == b.elasticity;
      // Zones have a material count of their own, so a difference there does not touch the
      // friction and elasticity that the final check demands.
      if (w.zone) zoneMaterial = zoneMaterial && sameMaterial;
      else friction = friction && w.friction == b.friction, elasticity = elasticity && w.elasticity == b.elasticity;
      shape = shape && (w.shape == b.shape || w.geometry.empty());
      proxy = proxy && w.geometry == b.geometry;
      zone = zone && w.zone == b.zone;
      group = group && w.group == b.group && w.children == b.children;
      // Rows 3 and 1 of the placement take part, each within the tolerance.
      place = place && sameVec(w.place.rows[3], b.place.rows[3], 1e-6) && sameVec(w.place.rows[1], b.place.rows[1], 1e-6);
    }
    fig.count("mass", mass, file);
    fig.count("mass of compound children", childMass, file);
    fig.count("friction", friction, file);
    fig.count("elasticity", elasticity, file);
    fig.count("zones' friction and elasticity", zoneMaterial, file);
    fig.count("shape", shape, file);
    fig.count("proxy", proxy, file);
    fig.count("zone", zone, file);
    fig.count("compound", group, file);
    fig.count("placement", place, file);

    // Hinges, by name.
    bool hinges = want.hinges.size() == got.hinges.size(), hingeBodies = hinges, pivots = hinges, axes = hinges,
         limits = hinges, exactPivots = hinges;
    // When the numbers of hinges differ, this loop does not run, and the other flags, which
    // started from that same comparison, are false already.
    for (size_t h = 0; hinges && h < want.hinges.size(); ++h) {
      const Hinge& w = want.hinges[h];
      const auto it = std::find_if(got.hinges.begin(), got.hinges.end(), [&](const Hinge& x) { return x.name == w.name; });
      if (it == got.hinges.end()) {
        // A hinge that cannot be found by name fails its bodies, pivot, axis and limits together;
        // the search result must not be read after this.
        hingeBodies = pivots = axes = limits = false;
        continue;
      }
      hingeBodies = hingeBodies && it->body1 == w.body1 && it->body2 == w.body2;
      pivots = pivots && sameVec(it->point, w.point, 1e-6);
      exactPivots = exactPivots && it->point == w.point;
      // The original axis may have any length, while the rebuilt one is expected to have length 1.
      // It is therefore scaled first, in 64 bits: an axis of (0, 0, 2) is compared as (0, 0, 1).
      double lw = 0;
      for (float v : w.axis) lw += double(v) * v;
      lw = std::sqrt(lw);
      const model::Vec3 unit{float(w.axis[0] / lw), float(w.axis[1] / lw), float(w.axis[2] / lw)};
      axes = axes && sameVec(it->axis, unit, 1e-6);
      // The two angles matter only where the original is limited, and there they must be equal
      // exactly, without a tolerance.
      limits = limits && it->limited == w.limited && (!w.limited || (it->low == w.low && it->high == w.high));
    }
    hingeCount += want.hinges.size();
    pairCount += want.pairs.size();
    // Files without hinges stay out of these counts, which would otherwise look better than they
    // are.
    if (!want.hinges.empty()) {
      fig.count("hinges", hinges, file);
      fig.count("hinges' bodies", hingeBodies, file);
      fig.count("hinges' pivots (1e-6)", pivots, file);
      fig.count("hinges' pivots (bit for bit)", exactPivots, file);
      fig.count("hinges' axes (unit, 1e-6)", axes, file);
      fig.count("hinges' limits", limits, file);
    }
    fig.count("disabled pairs (as a set)", want.pairs == got.pairs, file);
    // The fields with no home take the game's common values.
    for (const char* tag : {"*OPTIMIZATION_LEVEL", "*UNYIELDING", "*INACTIVE", "*USE_DISPLAY_PROXY", "*DISPLAY_PROXY_NAME"})
      fig.count(std::string(tag) + " (no home)", bodyField(original, tag) == bodyField(rebuilt, tag), file);
    // The rebuilt bodies are also held to fixed values, because agreeing with the original would
    // not show what is written when the glTF says nothing.
    for (const model::Record* r : rebuilt.rigidBodies()) {
      EXPECT_EQ(recordValue(*r, "*OPTIMIZATION_LEVEL"), "0.5") << file;
      EXPECT_EQ(recordValue(*r, "*INACTIVE"), "0") << file;
    }
  }
  std::cout << "rebuilt from the extension alone: " << bodies << " bodies (" << exactBodies
            << " with every field the extension holds exact), " << hingeCount << " hinges, " << pairCount
            << " disabled pairs\n";
  for (const auto& [field, n] : bodiesDiffering) std::cout << "  bodies whose " << field << " differs: " << n << "\n";
  // The report is wider than the check that follows it. Masses of compound children, materials of
  // zones, bit-exact pivots and the fields with no home are printed here but not demanded.
  std::cout << "files with every record exact (of " << files << "):\n";
  for (const auto& [field, counts] : fig.files) {
    std::cout << "  " << field << ": " << counts.first << " of " << counts.second;
    if (fig.where.count(field)) {
      std::cout << " (differs:";
      for (const std::string& w : fig.where[field]) std::cout << " " << w;
      std::cout << ")";
    }
    std::cout << "\n";
  }
  // What the extension holds comes back in every file.
  for (const char* field : {"bodies", "mass", "friction", "elasticity", "shape", "proxy", "zone", "compound", "placement",
                            "hinges", "hinges' bodies", "hinges' pivots (1e-6)", "hinges' axes (unit, 1e-6)",
                            "hinges' limits", "disabled pairs (as a set)"})
    if (fig.files.count(field)) EXPECT_EQ(fig.files[field].first, fig.files[field].second) << field;
}

// Made-up models hold what the game's files do not: bodies that name no object, hinges that join
// nothing, pairs of names no body has. Through the glTF and back they stay byte for byte.
TEST(GltfPhysics, MadeUpPhysicsComesBackByteForByte) {
  // Covers 12 seeds with two record counts each, 24 models in all. Unlike the corpus test, it
  // leaves the exported glTF untouched, with whatever it carries beside the extension, and
  // therefore can ask for identical bytes.
  Folder f;
  for (uint64_t seed = 1; seed <= 12; ++seed)
    for (const int32_t records : {0, 40}) {
      GenerateOptions o;
      o.vertices = 300;
      o.records = records;
      o.seed = seed;
      const Bytes game = generateModel(o);
      const fs::path source = f.dir / "made.gmf";
      std::ofstream(source, std::ios::binary) << game;
      const json g = exportJson(f, source);
      // Without this, a model exported with no extension at all could pass the round trip and
      // prove nothing about physics.
      ASSERT_TRUE(g.contains("extensions")) << seed;
      const Imported back = importJson(f, g);
      ASSERT_TRUE(back.result.ok) << seed << ": " << back.result.error;
      // Compared inside EXPECT_TRUE, so a failure prints the seed and not two binary files.
      EXPECT_TRUE(back.bytes == game) << "seed " << seed << ", records " << records;
    }
}

// ---- glTFs written here ----

std::string base64(const std::string& bytes) {
  // Three bytes become 24 bits and then four letters of 6 bits each, with "=" in place of letters
  // that have no input byte behind them. The single byte 0x4D gives the values 19 and 16 and then
  // padding: "TQ==".
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // The cast to uint8_t comes first because char may be signed: a byte of 0x80 or more would
    // otherwise spread its sign over the upper bits and spoil the other letters.
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 2]));
    out += k[(v >> 18) & 63];
    out += k[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? k[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? k[v & 63] : '=';
  }
  return out;
}

// A glTF with meshes of triangles in one buffer.
struct Builder {
  // Starts as a valid skeleton with one empty scene. The methods append to these arrays and return
  // positions in them, which is how glTF parts refer to each other, so nothing may be removed or
  // reordered later.
  json g = {{"asset", {{"version", "2.0"}}}, {"scenes", {{{"nodes", json::array()}}}}, {"nodes", json::array()},
            {"meshes", json::array()}, {"accessors", json::array()}, {"bufferViews", json::array()}};
  // The bytes of all meshes, one after another; done() turns them into the single buffer.
  std::string bin;

  // Appends bytes to the shared buffer and returns the index of the view describing them. Padding
  // comes first, so that the offset taken next is a multiple of 4, as the 4-byte components of the
  // accessors need.
  int view(const std::string& bytes, int target) {
    while (bin.size() % 4) bin.push_back(0);
    g["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}, {"target", target}});
    bin += bytes;
    return int(g["bufferViews"].size() - 1);
  }
  // Adds positions and indices as two accessors and a mesh of one primitive that uses them. xyz
  // holds three floats per corner, and tris holds corner numbers, three per triangle.
  int mesh(const std::string& name, const std::vector<float>& xyz, const std::vector<uint32_t>& tris) {
    std::string p(reinterpret_cast<const char*>(xyz.data()), xyz.size() * 4),
        i(reinterpret_cast<const char*>(tris.data()), tris.size() * 4);
    // glTF requires the bounds of a position accessor. k % 3 picks the axis of each float, and the
    // extreme starting values give way to the first corner.
    std::vector<float> lo(3, 1e30f), hi(3, -1e30f);
    for (size_t k = 0; k < xyz.size(); ++k) lo[k % 3] = std::min(lo[k % 3], xyz[k]), hi[k % 3] = std::max(hi[k % 3], xyz[k]);
    g["accessors"].push_back({{"bufferView", view(p, 34962)}, {"componentType", 5126}, {"count", xyz.size() / 3},
                              {"type", "VEC3"}, {"min", lo}, {"max", hi}});
    g["accessors"].push_back(
        {{"bufferView", view(i, 34963)}, {"componentType", 5125}, {"count", tris.size()}, {"type", "SCALAR"}});
    // The two accessors just pushed are the last two: positions at a - 2, indices at a - 1.
    const size_t a = g["accessors"].size();
    g["meshes"].push_back({{"name", name}, {"primitives", {{{"attributes", {{"POSITION", a - 2}}}, {"indices", a - 1}}}}});
    return int(g["meshes"].size() - 1);
  }
  // Adds a node and returns its index. Without a parent it becomes a root of the scene. The order
  // of calls fixes the indices, and some tests name nodes by number, so a node inserted earlier in
  // a scene shifts what they mean.
  int node(json n, int parent = -1) {
    g["nodes"].push_back(std::move(n));
    const int index = int(g["nodes"].size() - 1);
    if (parent < 0) g["scenes"][0]["nodes"].push_back(index);
    else g["nodes"][size_t(parent)]["children"].push_back(index);
    return index;
  }
  // Closes a copy of the JSON with the buffer embedded as a data URI. Call it after the last mesh,
  // since the length and the bytes are taken at this moment.
  json done() {
    json out = g;
    out["buffers"] = {{{"byteLength", bin.size()}, {"uri", "data:application/octet-stream;base64," + base64(bin)}}};
    return out;
  }
};

// A box about the origin (8 corners, 12 triangles), and a prism of n sides (more of them).
void box(float sx, float sy, float sz, std::vector<float>& xyz, std::vector<uint32_t>& tris) {
  // The bits of k choose the signs: bit 0 for x, bit 1 for y, bit 2 for z, so corner 5 is (+, -,
  // +). The sizes are half extents: box(1, 1, 1) is 2 wide. Corners are appended, so a caller
  // reusing the vector must clear it first.
  for (int k = 0; k < 8; ++k) xyz.insert(xyz.end(), {k & 1 ? sx : -sx, k & 2 ? sy : -sy, k & 4 ? sz : -sz});
  // The triangles are assigned and not appended, so the old list needs no clearing.
  tris = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4, 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
}

// Corners come in pairs around the y axis: 2k at the bottom and 2k + 1 above it. Both vectors are
// appended to, and the corner numbers count from 0, so xyz has to be empty on entry.
void prism(int n, float r, float h, std::vector<float>& xyz, std::vector<uint32_t>& tris) {
  for (int k = 0; k < n; ++k) {
    const float a = float(k) * 6.2831853f / float(n);
    xyz.insert(xyz.end(), {r * std::cos(a), -h, r * std::sin(a), r * std::cos(a), h, r * std::sin(a)});
  }
  for (uint32_t k = 0; k < uint32_t(n); ++k) {
    // The modulo closes the ring: with 16 sides, the last side (k = 15) joins corner pair 30 to
    // pair 0.
    const uint32_t a = 2 * k, b = 2 * ((k + 1) % uint32_t(n));
    // The two triangles of one upright side.
    tris.insert(tris.end(), {a, b, a + 1, a + 1, b, b + 1});
    if (k >= 2) tris.insert(tris.end(), {0, b, a, 1, a + 1, b + 1});
  }
}

// Holds the three shifts and the turns about x and z at 0. What stays free is the turn about the
// frame's y, which makes this joint a hinge about that axis.
const json kHingeJoint = {{"limits",
                           {{{"linearAxes", {0, 1, 2}}, {"min", 0}, {"max", 0}},
                            {{"angularAxes", {0, 2}}, {"min", 0}, {"max", 0}}}}};

// A servo: a housing (a 16-sided prism, collision through a box proxy), an axle joined to it by a
// hinge about glTF's +z, and an attachment point; no gmfkit extras anywhere.
json servo() {
  // The nodes come out as 0 motor_body, 1 motor_collision, 2 axle, 3 "Hinge01 end", 4 Hinge01 and
  // 5 Point01, over three meshes. The hostile cases below edit node 0 by number and quote these
  // counts in their messages, so a change here has to be followed there.
  Builder b;
  std::vector<float> p;
  std::vector<uint32_t> t;
  prism(16, 0.1f, 0.1f, p, t);
  const int housing = b.mesh("motor_body", p, t);
  // box() appends its corners, so those of the previous mesh must go first.
  p.clear();
  box(0.1f, 0.1f, 0.1f, p, t);
  const int proxy = b.mesh("motor_collision", p, t);
  p.clear();
  box(0.02f, 0.02f, 0.05f, p, t);
  const int axle = b.mesh("axle", p, t);
  // The collider points at the proxy's mesh and not at the node's own, which is what must come out
  // as *GEOMETRY_PROXY_NAME.
  const int body = b.node({{"name", "motor_body"},
                           {"mesh", housing},
                           {"extensions",
                            {{"KHR_physics_rigid_bodies",
                              {{"motion", {{"mass", 24}}},
                               {"collider", {{"geometry", {{"mesh", proxy}, {"convexHull", true}}}, {"physicsMaterial", 0}}}}}}}});
  // The proxy as a plain node without physics: it has to become an object of the game file but no
  // rigid body.
  b.node({{"name", "motor_collision"}, {"mesh", proxy}});
  // The axle collides through its own mesh, so no proxy is expected for it. Both bodies share the
  // one material.
  const int shaft = b.node({{"name", "axle"},
                            {"mesh", axle},
                            {"translation", {0, 0, 0.15}},
                            {"extensions",
                             {{"KHR_physics_rigid_bodies",
                               {{"motion", {{"mass", 6}}},
                                {"collider", {{"geometry", {{"mesh", axle}, {"convexHull", true}}}, {"physicsMaterial", 0}}}}}}}});
  // sin 45° and cos 45° are the same number, so (s, 0, 0, s) is a quarter turn about x, which
  // takes y to z.
  const double s = std::sqrt(0.5);
  // The joint's free turn is its frame's y, turned onto glTF's z.
  const int end = b.node({{"name", "Hinge01 end"}, {"rotation", {s, 0, 0, s}}}, shaft);
  // The joint needs a frame on each body. This one lies 0.15 along z in the housing; its partner
  // sits at the axle's origin, which is at 0.15 too, so the two frames coincide in the world.
  b.node({{"name", "Hinge01"},
          {"translation", {0, 0, 0.15}},
          {"rotation", {s, 0, 0, s}},
          {"extensions", {{"KHR_physics_rigid_bodies", {{"joint", {{"connectedNode", end}, {"joint", 0}}}}}}}},
         body);
  b.node({{"name", "Point01"},
          {"translation", {0, -0.2, 0}},
          {"extras", {{"Type", "Attach"}, {"ID", "2"}, {"Attach", "Base_F, Generic_F"}}}});
  json g = b.done();
  g["extensionsUsed"] = {"KHR_physics_rigid_bodies"};
  g["extensions"]["KHR_physics_rigid_bodies"] = {
      {"physicsMaterials", {{{"staticFriction", 0.3}, {"dynamicFriction", 0.3}, {"restitution", 0.3}}}},
      {"physicsJoints", {kHingeJoint}}};
  return g;
}

// The top-level blocks of a document and the tags of every rigid body's lines, in order.
std::vector<std::string> topBlocks(const std::vector<std::string>& lines) {
  // Picks the keywords of the blocks directly inside *OBJECT_LIST. Blocks in lists that come
  // before it, such as materials, are passed over because inList is not yet set.
  std::vector<std::string> out;
  bool inList = false;
  // Depth 1 is the inside of the list itself. A keyword there counts when the next line opens a
  // block; plain fields and deeper blocks do not.
  int depth = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == "{") ++depth;
    else if (lines[i] == "}") --depth;
    else if (lines[i] == "*OBJECT_LIST") inList = true;
    else if (inList && depth == 1 && i + 1 < lines.size() && lines[i + 1] == "{") out.push_back(lines[i]);
  }
  return out;
}

// Rebuilds the order of a record's lines. Fields and child blocks are stored apart, and
// childPlaces says how many fields precede each child.
std::vector<std::string> tagsOf(const model::Record& r) {
  std::vector<std::string> out;
  size_t child = 0;
  // Runs one step past the last field, so that children standing behind all fields are still
  // listed.
  for (size_t i = 0; i <= r.fields.size(); ++i) {
    for (; child < r.children.size() && r.childPlaces[child] <= i; ++child) out.push_back(r.children[child].keyword);
    // A field's name may have more text after a blank; the tag is what stands before it. Without a
    // blank, find gives npos and the whole name is kept.
    if (i < r.fields.size()) out.push_back(r.fields[i].first.substr(0, r.fields[i].first.find(' ')));
  }
  return out;
}

TEST(GltfPhysics, AComponentMadeFromNothingHasTheGamesRecords) {
  Folder f;
  const Imported made = importJson(f, servo(), "servo");
  ASSERT_TRUE(made.result.ok) << made.result.error;
  // A well-formed component must import without complaint, so any warning is a failure.
  for (const std::string& w : made.result.warnings) ADD_FAILURE() << "warning: " << w;
  // It decompiles cleanly: every stored form comes back.
  NullLog log;
  const DecompileResult d = decompileBinary(made.bytes, log, standardKinds());
  ASSERT_EQ(d.status, DecompileStatus::Successful);
  EXPECT_TRUE(d.warnings.empty());
  const std::vector<std::string> lines = test::documentLines(d.document);

  // The game's order: the objects, the solver, then the simulation object and the collection last.
  EXPECT_EQ(topBlocks(lines),
            (std::vector<std::string>{"*GEOMOBJECT", "*GEOMOBJECT", "*GEOMOBJECT", "*GMID_ATTACHMENTPT",
                                      "*GMID_HAVOK_CONSTRAINTSOLVER", "*GMID_HAVOK_SIMOBJECT", "*GMID_HAVOK_RBCOLLECTION"}));
  const model::Model m = model::readModel(std::string_view(made.bytes));
  const Physics p = fromRecords(m);
  ASSERT_EQ(p.bodies.size(), 2u);
  // Every body names an object with faces; a body's proxy is an object, no body.
  for (const Body& b : p.bodies) {
    const auto o = std::find_if(m.objects.begin(), m.objects.end(), [&](const model::Object& x) { return x.name == b.name; });
    // Fatal on purpose: the next line reads through this iterator.
    ASSERT_NE(o, m.objects.end()) << b.name;
    EXPECT_FALSE(o->mesh.faces.empty()) << b.name;
  }
  for (const model::Record* r : m.rigidBodies()) {
    // Every line of a game body, in the game's order.
    EXPECT_EQ(tagsOf(*r), (std::vector<std::string>{"*NODE_NAME", "*MASS", "*ELASTICITY", "*FRICTION", "*OPTIMIZATION_LEVEL",
                                                     "*UNYIELDING", "*SIMULATION_GEOMETRY", "*GEOMETRY_PROXY_NAME",
                                                     "*USE_DISPLAY_PROXY", "*DISABLE_COLLISIONS", "*INACTIVE",
                                                     "*DISPLAY_PROXY_NAME", "*NODE_TM", "*HAVOK_GEO_TYPE",
                                                     "*NUMBER_OF_CHILDREN"}));
    const std::string name(r->value("*NODE_NAME"));
    // The housing collides as the hull of its proxy, 3, and the axle as the hull of its own mesh,
    // 2. Without convexHull the edits below expect 6 and 5 in their place.
    EXPECT_EQ(r->value("*SIMULATION_GEOMETRY"), name == "motor_body" ? "3" : "2");
    EXPECT_EQ(r->value("*GEOMETRY_PROXY_NAME"), name == "motor_body" ? "motor_collision" : "(null)");
    EXPECT_EQ(r->value("*MASS"), name == "motor_body" ? "24" : "6");
  }
  // The hinge turns about glTF's +z, which is -z in the game's world. The pivot's 0.15 becomes
  // -0.15 for the same reason.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "*SPIN_AXIS 0\t0\t-1"), lines.end());
  // Most of these values stand nowhere in the glTF: the solver's and the simulation object's
  // settings and the record names are filled in by the importer. The disabled pair comes from the
  // joint, which does not ask for its bodies to collide.
  for (const char* line : {"*GRAVITY\t0 -9.80998 0", "*WORLDSCALE\t39.37", "*SIMTOLERANCE\t0.0999998", "*RESOLVER\t3",
                           "*INCLUDE_DEACTIVATOR\t1", "*SHORTFREQ\t5", "*LONGFREQ\t0.1", "*UPDATES_PER_TIMESTEP\t1",
                           "*NODE_NAME\tRBCollection01", "*NODE_NAME\tCSolver01", "*RB_COLLECTION_NAME\tRBCollection01",
                           "*NUM_DISABLED_PAIRS\t1", "*BODY1\tmotor_body", "*BODY2\taxle", "*IS_LIMITED 0"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  // The hinge: its pivot and axis the frame's origin and +y, in the game's world; its bodies paired.
  ASSERT_EQ(p.hinges.size(), 1u);
  EXPECT_TRUE(sameVec(p.hinges[0].point, model::Vec3{0, 0, -0.15f}, 1e-6));
  EXPECT_TRUE(sameVec(p.hinges[0].axis, model::Vec3{0, 0, -1}, 1e-6));
  // The pair is expected as axle, motor_body, although the hinge itself has motor_body as its
  // first body.
  EXPECT_EQ(p.pairs, (std::vector<std::pair<std::string, std::string>>{{"axle", "motor_body"}}));
}

// A glTF as the extension's own samples write it: implicit shapes, a mesh collider (and one in the
// older revision's form, through a node), a material, and a door hinged to a fixed floor.
TEST(GltfPhysics, AnotherToolsPhysicsComesInWithItsBodiesAndJoints) {
  // The first three nodes are floor, door and crate, at indices 0, 1 and 2; the crate's collider
  // depends on that number.
  Builder b;
  std::vector<float> p;
  std::vector<uint32_t> t;
  box(1, 1, 1, p, t);
  const int cube = b.mesh("cube", p, t);
  // A collider without motion is a fixed body. The node's scale matters for the hinge below, whose
  // frame is a child of this one.
  const int floor = b.node({{"name", "floor"},
                            {"mesh", cube},
                            {"scale", {5, 0.05, 5}},
                            {"extensions",
                             {{"KHR_physics_rigid_bodies", {{"collider", {{"geometry", {{"shape", 0}}}, {"physicsMaterial", 0}}}}}}}});
  // The initial velocity is something a sample may state; the checks below ask for the mass, shape
  // and material of this body.
  const int door = b.node({{"name", "door"},
                           {"mesh", cube},
                           {"translation", {0, 2, 0}},
                           {"extensions",
                            {{"KHR_physics_rigid_bodies",
                              {{"motion", {{"mass", 5.0}, {"linearVelocity", {1.0, 0.0, 0.0}}}},
                               {"collider", {{"geometry", {{"mesh", cube}, {"convexHull", true}}}, {"physicsMaterial", 0}}}}}}}});
  // Its geometry names node 2, which is the crate itself, so the geometry is expected under the
  // name "crate". It has no material, which tests the fallback friction.
  b.node({{"name", "crate"},
          {"mesh", cube},
          {"translation", {4, 1, 0}},
          {"extensions",
           {{"KHR_physics_rigid_bodies",
             {{"motion", {{"mass", 2.5}}}, {"collider", {{"geometry", {{"node", 2}, {"convexHull", true}}}}}}}}}});
  // The door stands at (0, 2, 0), so this frame lies at (-1, 1, 0) in the world.
  const int hingeB = b.node({{"name", "door hinge"}, {"translation", {-1, -1, 0}}}, door);
  // The floor's scale of (5, 0.05, 5) turns (-0.2, 20, 0) into (-1, 1, 0), the same point as the
  // door's frame. An importer that ignored the scale would put the pivot far away.
  b.node({{"name", "floor hinge"},
          {"translation", {-0.2, 20, 0}},
          {"extensions",
           {{"KHR_physics_rigid_bodies", {{"joint", {{"connectedNode", hingeB}, {"joint", 0}, {"enableCollision", false}}}}}}}},
         floor);
  // Empties that are bodies: an infinite ground, and a cart whose wheels are its colliders.
  b.node({{"name", "ground"},
          {"extensions", {{"KHR_physics_rigid_bodies", {{"collider", {{"geometry", {{"shape", 1}}}}}}}}}});
  // The cart has motion but no mesh and no collider. Its mass of 4 is for the whole compound, so
  // each of the two wheels should get 2.
  const int cart = b.node({{"name", "cart"},
                           {"translation", {0, 0, 6}},
                           {"extensions", {{"KHR_physics_rigid_bodies", {{"motion", {{"mass", 4}}}}}}}});
  for (const char* wheel : {"wheelA", "wheelB"})
    b.node({{"name", wheel},
            {"mesh", cube},
            {"translation", {std::string(wheel) == "wheelA" ? -1.5 : 1.5, 0, 0}},
            {"extensions",
             {{"KHR_physics_rigid_bodies", {{"collider", {{"geometry", {{"mesh", cube}, {"convexHull", true}}}}}}}}}},
           cart);
  // A fixed compound: a kinematic empty (infinite mass) holding a collider.
  const int trolley = b.node({{"name", "trolley"},
                              {"translation", {0, 0, -6}},
                              {"extensions", {{"KHR_physics_rigid_bodies", {{"motion", {{"isKinematic", true}}}}}}}});
  b.node({{"name", "wheelC"},
          {"mesh", cube},
          {"extensions",
           {{"KHR_physics_rigid_bodies", {{"collider", {{"geometry", {{"mesh", cube}, {"convexHull", true}}}}}}}}}},
         trolley);
  // Shape 0 is the floor's box and shape 1 the ground's plane. The joint leaves a turn about y
  // between -0.5 and 0.5, so the hinge must come out limited.
  json g = b.done();
  g["extensionsUsed"] = {"KHR_physics_rigid_bodies", "KHR_implicit_shapes"};
  g["extensions"] = {
      {"KHR_physics_rigid_bodies",
       {{"physicsMaterials", {{{"staticFriction", 0.8}, {"dynamicFriction", 0.7}, {"restitution", 0.1}}}},
        {"physicsJoints",
         {{{"limits",
            {{{"linearAxes", {0, 1, 2}}, {"max", 0}},
             {{"angularAxes", {1}}, {"min", -0.5}, {"max", 0.5}},
             {{"angularAxes", {0, 2}}, {"min", 0}, {"max", 0}}}}}}}}},
      {"KHR_implicit_shapes",
       {{"shapes", {{{"type", "box"}, {"box", {{"size", {1.0, 1.0, 1.0}}}}}, {{"type", "plane"}, {"plane", json::object()}}}}}}};
  Folder f;
  const Imported in = importJson(f, g, "samples");
  ASSERT_TRUE(in.result.ok) << in.result.error;
  const model::Model m = model::readModel(std::string_view(in.bytes));
  const Physics got = fromRecords(m);
  // Nine bodies: the five roots with physics, floor, door, crate, ground and cart, then the two
  // wheels, the trolley and its wheelC.
  ASSERT_EQ(got.bodies.size(), 9u);
  std::map<std::string, const Body*> byName;
  for (const Body& x : got.bodies) byName[x.name] = &x;
  // Looking up a missing name would yield a null pointer, so presence is settled before the checks
  // read through it.
  for (const char* name : {"floor", "door", "crate", "ground", "cart", "wheelA", "wheelB", "trolley", "wheelC"})
    ASSERT_TRUE(byName.count(name)) << name;
  EXPECT_EQ(byName["wheelC"]->group, "trolley");
  EXPECT_FALSE(byName["trolley"]->moving);
  EXPECT_EQ(byName["ground"]->shape, Shape::Plane);
  EXPECT_EQ(byName["cart"]->children, 2u);
  EXPECT_EQ(byName["wheelA"]->group, "cart");
  EXPECT_EQ(byName["wheelB"]->mass, 2.0);  // the group's mass, shared
  EXPECT_TRUE(byName["cart"]->moving);
  EXPECT_FALSE(byName["floor"]->moving);
  EXPECT_EQ(byName["floor"]->shape, Shape::Box);
  EXPECT_EQ(byName["door"]->mass, 5.0);
  EXPECT_EQ(byName["door"]->shape, Shape::ConvexHull);
  EXPECT_EQ(byName["crate"]->mass, 2.5);
  EXPECT_EQ(byName["crate"]->geometry, "crate");
  // Of the two frictions in the material, the dynamic one, 0.7, is what the body gets, not the
  // static 0.8.
  EXPECT_EQ(byName["door"]->friction, 0.7f);
  EXPECT_EQ(byName["door"]->elasticity, 0.1f);
  EXPECT_EQ(byName["crate"]->friction, 0.3f);  // no material: the game's common value
  ASSERT_EQ(got.hinges.size(), 1u);
  EXPECT_EQ(got.hinges[0].body1, "floor");
  EXPECT_EQ(got.hinges[0].body2, "door");
  EXPECT_TRUE(got.hinges[0].limited);
  EXPECT_EQ(got.hinges[0].low, -0.5f);
  EXPECT_EQ(got.hinges[0].high, 0.5f);
  // Both frames meet here, the floor's after its scale and the door's after its shift.
  EXPECT_TRUE(sameVec(got.hinges[0].point, model::Vec3{-1, 1, 0}, 1e-6));
  EXPECT_TRUE(sameVec(got.hinges[0].axis, model::Vec3{0, 1, 0}, 1e-6));
  EXPECT_EQ(got.pairs, (std::vector<std::pair<std::string, std::string>>{{"door", "floor"}}));
  // The joint's frames and the bodies of no mesh are no objects of the file; the wheels are.
  for (const model::Object& o : m.objects) {
    // An attachment point is what a plain empty could have become, so the search covers that
    // keyword as well as the names.
    EXPECT_EQ(o.name.find("hinge"), std::string::npos) << o.name;
    EXPECT_NE(o.keyword, "*GMID_ATTACHMENTPT") << o.name;
  }
  EXPECT_EQ(std::count_if(m.objects.begin(), m.objects.end(), [](const model::Object& o) { return o.name == "wheelA"; }), 1);
  // The game file made of it comes back through gmfkit's own glTF as it is.
  const fs::path game = f.dir / "samples.gmf";
  // A second trip, now starting from the game file, shows that what was made of foreign physics is
  // stable: export and import reproduce it exactly.
  std::ofstream(game, std::ios::binary) << in.bytes;
  const Imported back = importJson(f, exportJson(f, game));
  ASSERT_TRUE(back.result.ok) << back.result.error;
  EXPECT_TRUE(back.bytes == in.bytes);
}

// An edit of the extension lands in the records, and nothing else of them moves.
TEST(GltfPhysics, EditsOfTheExtensionLand) {
  // The servo is imported, written as a game file and exported again. That export is the base for
  // the edits, so they act on a glTF with the carried records still in it, where the extension and
  // the records can disagree and the extension has to win.
  Folder f;
  const Imported made = importJson(f, servo(), "servo");
  ASSERT_TRUE(made.result.ok) << made.result.error;
  const fs::path game = f.dir / "servo.gmf";
  std::ofstream(game, std::ios::binary) << made.bytes;
  const json base = exportJson(f, game);
  // Returns a reference into g for editing in place. Adding nodes would invalidate it, and an
  // unknown name throws, so a misspelt edit cannot pass as one without effect.
  const auto nodeOf = [](json& g, const std::string& name) -> json& {
    for (json& n : g["nodes"])
      if (n.value("name", "") == name) return n;
    throw std::runtime_error("no node " + name);
  };
  auto rb = [&](json& g, const std::string& name) -> json& { return nodeOf(g, name)["extensions"]["KHR_physics_rigid_bodies"]; };
  // present and absent hold whole document lines, compared exactly, with the tabs and blanks as
  // they are written.
  struct Edit {
    std::string what;
    std::function<void(json&)> edit;
    std::vector<std::string> present, absent;
  };
  const std::vector<Edit> edits = {
      {"nothing", [](json&) {}, {"*MASS\t24", "*MASS\t6", "*NUM_DISABLED_PAIRS\t1"}, {}},
      {"mass", [&](json& g) { rb(g, "motor_body")["motion"]["mass"] = 30; }, {"*MASS\t30", "*MASS\t6"}, {"*MASS\t24"}},
      {"fixed", [&](json& g) { rb(g, "axle").erase("motion"); }, {"*MASS\t24", "*MASS\t0"}, {"*MASS\t6"}},
      {"friction and restitution",
       [&](json& g) {
         // A new material is appended and the axle alone is pointed at it, so the housing must
         // still show 0.3. Changing the shared material would have moved both.
         json& mats = g["extensions"]["KHR_physics_rigid_bodies"]["physicsMaterials"];
         mats.push_back({{"staticFriction", 0.9}, {"dynamicFriction", 0.8}, {"restitution", 0.6}});
         rb(g, "axle")["collider"]["physicsMaterial"] = mats.size() - 1;
       },
       {"*FRICTION\t0.8", "*ELASTICITY\t0.6", "*FRICTION\t0.3"},
       {}},
      {"shape as it is", [&](json& g) { rb(g, "motor_body")["collider"]["geometry"].erase("convexHull"); },
       {"*SIMULATION_GEOMETRY\t6", "*GEOMETRY_PROXY_NAME\tmotor_collision"}, {"*SIMULATION_GEOMETRY\t3"}},
      {"its own mesh, no proxy",
       [&](json& g) { rb(g, "motor_body")["collider"]["geometry"]["mesh"] = nodeOf(g, "motor_body")["mesh"]; },
       {"*SIMULATION_GEOMETRY\t2"}, {"*SIMULATION_GEOMETRY\t3", "*GEOMETRY_PROXY_NAME\tmotor_collision"}},
      {"a box", [&](json& g) {
         // The extension had no implicit shapes before; the new list has one entry, which the
         // collider names as 0. The hull of the proxy has to give way to a box.
         g["extensions"]["KHR_implicit_shapes"] = {{"shapes", {{{"type", "box"}, {"box", {{"size", {1, 1, 1}}}}}}}};
         rb(g, "motor_body")["collider"]["geometry"] = {{"shape", 0}};
       },
       {"*SIMULATION_GEOMETRY\t0"}, {"*SIMULATION_GEOMETRY\t3"}},
      {"a zone", [&](json& g) {
         // The same geometry moves from collider to trigger, without its material. It then reports
         // contact instead of blocking, which the record expresses by *DISABLE_COLLISIONS 1.
         json& b = rb(g, "axle");
         b["trigger"] = b["collider"];
         b["trigger"].erase("physicsMaterial");
         b.erase("collider");
       },
       {"*DISABLE_COLLISIONS\t1"}, {}},
      {"the pair collides", [&](json& g) { rb(g, "Hinge01")["joint"]["enableCollision"] = true; },
       {"*NUM_DISABLED_PAIRS\t0"}, {"{ axle\tmotor_body  }", "*GMID_HAVOK_DIS_COLLISION_PAIRS"}},
      {"limits", [&](json& g) {
         // The expected range is -0.5 to 0.25 where the joint says -0.25 to 0.5: the sense of
         // turning is reversed in the game's terms, so both limits change sign and trade places.
         g["extensions"]["KHR_physics_rigid_bodies"]["physicsJoints"][0]["limits"].push_back(
             {{"angularAxes", {1}}, {"min", -0.25}, {"max", 0.5}});
       },
       {"*IS_LIMITED 1", "*ANGLE_LIMITS -0.5\t0.25"}, {"*IS_LIMITED 0"}},
      {"pivot", [&](json& g) { nodeOf(g, "Hinge01")["matrix"][13] = 0.05; },
       {"*POINT 0\t0.05\t-0.15"}, {}},
      {"a body removed", [&](json& g) { nodeOf(g, "axle").erase("extensions"); },
       {"*NUM_DISABLED_PAIRS\t0"}, {"*BODY2\taxle", "*MASS\t6", "*GMID_HAVOK_HINGE_CONSTRAINT"}},
      {"the collection's record gone (a hinge without it)",
       [&](json& g) { g["scenes"][0]["extras"]["gmf"]["*OBJECT_LIST"][0].erase("*GMID_HAVOK_RBCOLLECTION"); },
       {"*NODE_NAME\tRBCollection01", "*MASS\t24", "*BODY2\taxle", "*NUM_DISABLED_PAIRS\t1"}, {}},
      {"a body added", [&](json& g) {
         // With a collider and no motion the former proxy becomes a fixed body. It uses its own
         // mesh without convexHull, hence shape 5, and the existing disabled pair must survive.
         nodeOf(g, "motor_collision")["extensions"]["KHR_physics_rigid_bodies"] = {
             {"collider", {{"geometry", {{"mesh", nodeOf(g, "motor_collision")["mesh"]}}}}}};
       },
       {"*SIMULATION_GEOMETRY\t5", "*NUM_DISABLED_PAIRS\t1"}, {}},
  };
  for (const Edit& e : edits) {
    // A fresh copy each time, so that edits do not build on one another.
    json g = base;
    e.edit(g);
    const Imported in = importJson(f, g);
    ASSERT_TRUE(in.result.ok) << e.what << ": " << in.result.error;
    NullLog log;
    const std::vector<std::string> lines = test::documentLines(decompileBinary(in.bytes, log, standardKinds()).document);
    // The control for the rest of the table: if an untouched export already changed the file, the
    // other differences could not be put down to their edits.
    if (e.what == "nothing") EXPECT_TRUE(in.bytes == made.bytes) << "an untouched export comes back byte for byte";
    for (const std::string& l : e.present) EXPECT_NE(std::find(lines.begin(), lines.end(), l), lines.end()) << e.what << ": " << l;
    for (const std::string& l : e.absent) EXPECT_EQ(std::find(lines.begin(), lines.end(), l), lines.end()) << e.what << ": " << l;
  }
  // A pivot moved by a tool that holds the frame's axes in 32 bits (Blender: cos 90° is -4.4e-08, not
  // 0) changes the pivot's lines alone: the carried axes' text stays where the frame agrees with it.
  NullLog log;
  const std::vector<std::string> before = test::documentLines(decompileBinary(made.bytes, log, standardKinds()).document);
  json g = base;
  json& m = nodeOf(g, "Hinge01")["matrix"];
  // Matrices are stored column by column, so element 13 is the y of the translation.
  m[13] = 0.05;
  // These nine are the turning part. Elements 12 to 14 are the translation and 3, 7, 11 and 15 the
  // bottom row, which stay as they are.
  for (int k : {0, 1, 2, 4, 5, 6, 8, 9, 10})
    if (m[k].get<double>() == 0) m[k] = 7.54979e-08;
  const Imported in = importJson(f, g);
  ASSERT_TRUE(in.result.ok) << in.result.error;
  const std::vector<std::string> after = test::documentLines(decompileBinary(in.bytes, log, standardKinds()).document);
  // The lines are compared by position below, which makes sense only when both documents have the
  // same number of them.
  ASSERT_EQ(after.size(), before.size());
  size_t changed = 0;
  for (size_t k = 0; k < after.size(); ++k)
    if (after[k] != before[k]) {
      ++changed;
      EXPECT_TRUE(after[k].starts_with("*POINT") || after[k].starts_with("*TM_ROW3")) << before[k] << " became " << after[k];
    }
  // The pivot is written in two places, and both have to move: one line for the point and one for
  // the frame's last row.
  EXPECT_EQ(changed, 2u);
}

// A chain of colliders as deep as the file, below one moving empty: one compound body of them all,
// read in one pass (nothing walks up the chain for each of them).
TEST(GltfPhysics, AChainOfCollidersAsDeepAsTheFileIsOneCompound) {
  // The links are joined by parenthood alone, each part being the child of the one before.
  // Climbing to the cart from each part would take about 4.5 million steps at this depth, and the
  // nesting also tries any recursion over nodes.
  Builder b;
  std::vector<float> p;
  std::vector<uint32_t> t;
  box(1, 1, 1, p, t);
  const int cube = b.mesh("cube", p, t);
  // 3000 of mass over 3000 parts leaves 1 for each, an exact value to check at the end.
  int parent = b.node({{"name", "cart"}, {"extensions", {{"KHR_physics_rigid_bodies", {{"motion", {{"mass", 3000}}}}}}}});
  constexpr int kDepth = 3000;
  // parent is replaced on each round, so the next part hangs below the one just made and not
  // beside it.
  for (int k = 0; k < kDepth; ++k)
    parent = b.node({{"name", "part" + std::to_string(k)},
                     {"mesh", cube},
                     {"translation", {0, 0.001, 0}},
                     {"extensions",
                      {{"KHR_physics_rigid_bodies", {{"collider", {{"geometry", {{"mesh", cube}, {"convexHull", true}}}}}}}}}},
                    parent);
  json g = b.done();
  g["extensionsUsed"] = {"KHR_physics_rigid_bodies"};
  Folder f;
  const Imported in = importJson(f, g, "chain");
  ASSERT_TRUE(in.result.ok) << in.result.error;
  const Physics got = fromRecords(model::readModel(std::string_view(in.bytes)));
  // The parts and the cart itself, which is a body of its own.
  ASSERT_EQ(got.bodies.size(), size_t(kDepth) + 1);
  EXPECT_EQ(got.bodies[0].name, "cart");
  EXPECT_EQ(got.bodies[0].children, size_t(kDepth));
  // The group is the compound's moving body at the top, not the part directly above in the tree.
  EXPECT_EQ(got.bodies.back().group, "cart");
  EXPECT_EQ(got.bodies.back().mass, 1.0);
}

// The extension's JSON is untrusted like the rest: what names nothing, or holds what no 32-bit real
// can, is refused with the node it stands on; what the game cannot take as it is comes in changed,
// with a warning that names it.
TEST(GltfPhysics, HostileExtensionsAreRefusedWithTheirPlace) {
  // message is looked for as a part of the error where refused is true, and of the warnings where
  // it is false. refused defaults to true, so only the cases that import with a change spell it
  // out.
  struct Case {
    std::string what;
    std::function<void(json&)> edit;
    std::string message;
    bool refused = true;
    std::vector<std::string> absent = {};  // lines of the document made, where it imports
  };
  // The fallback to node 0 exists because a reference must be returned; servo() does have a
  // Hinge01.
  auto hinge = [](json& g) -> json& {
    for (json& n : g["nodes"])
      if (n.value("name", "") == "Hinge01") return n;
    return g["nodes"][0];
  };
  const std::vector<Case> cases = {
      {"mesh", [](json& g) { g["nodes"][0]["extensions"]["KHR_physics_rigid_bodies"]["collider"]["geometry"]["mesh"] = 99; },
       "node \"motor_body\": geometry: mesh 99 names nothing (there are 3)"},
      {"material", [](json& g) { g["nodes"][0]["extensions"]["KHR_physics_rigid_bodies"]["collider"]["physicsMaterial"] = 4; },
       "node \"motor_body\": physicsMaterial 4 names nothing (there are 1)"},
      {"negative", [](json& g) { g["nodes"][0]["extensions"]["KHR_physics_rigid_bodies"]["collider"]["physicsMaterial"] = -1; },
       "node \"motor_body\": physicsMaterial -1 names nothing (there are 1)"},
      {"mass", [](json& g) { g["nodes"][0]["extensions"]["KHR_physics_rigid_bodies"]["motion"]["mass"] = 1e39; },
       "node \"motor_body\": mass holds 1e+39, beyond a 32-bit real of the game's file"},
      {"joint", [](json& g) {
         // The servo has six nodes, numbered 0 to 5, so 1000 is out of range and the message
         // states the count.
         for (json& n : g["nodes"])
           if (n.value("name", "") == "Hinge01") n["extensions"]["KHR_physics_rigid_bodies"]["joint"]["connectedNode"] = 1000;
       },
       "node \"Hinge01\": its joint: connectedNode 1000 names nothing (there are 6)"},
      {"shape", [](json& g) { g["nodes"][0]["extensions"]["KHR_physics_rigid_bodies"]["collider"]["geometry"] = {{"shape", 0}}; },
       "node \"motor_body\": geometry: shape 0 names nothing (there are 0)"},
      {"a limit beyond a 32-bit real",
       [](json& g) {
         // The joint already has two limits, so this one has index 2, counted from 0, and the
         // message has to name it that way. The value fits a 64-bit real, so it is read from the
         // JSON and must be caught when it is narrowed.
         g["extensions"]["KHR_physics_rigid_bodies"]["physicsJoints"][0]["limits"].push_back(
             {{"angularAxes", {1}}, {"min", -1e300}, {"max", 1}});
       },
       "node \"Hinge01\": its joint (physicsJoints 0, its limit 2): min holds -1e+300, beyond a 32-bit real"},
      {"an index beyond any a float holds",
       [](json& g) { g["nodes"][0]["extensions"]["KHR_physics_rigid_bodies"]["collider"]["physicsMaterial"] = 1e300; },
       "node \"motor_body\": physicsMaterial 1e+300 names nothing (there are 1)"},
      {"a marker's name with a line of its own",
       [&](json& g) { hinge(g)["extras"]["gmf"] = {{"physics", "hinge"}, {"name", "H\r\n*BODY1\tEVIL"}}; },
       "node \"Hinge01\": its extras.gmf key \"name\" is \"H\\r\\n*BODY1\\tEVIL\", which holds a line break"},
      {"a joint's name with a line break: one field",
       [&](json& g) { hinge(g)["name"] = "Hinge01\r\n*BODY1\tEVIL"; },
       "its name holds a line break or another control character, each written as \"_\" (\"Hinge01__*BODY1_EVIL\")",
       false, {"*BODY1\tEVIL"}},
      {"a joint that joins a body to itself",
       [&](json& g) { hinge(g)["extensions"]["KHR_physics_rigid_bodies"]["joint"]["connectedNode"] = 0; },
       "node \"Hinge01\": its joint joins rigid body \"motor_body\" to itself; the game's hinges join two: left out", false,
       {"*GMID_HAVOK_HINGE_CONSTRAINT"}},
      {"a mass below 0",
       [](json& g) { g["nodes"][0]["extensions"]["KHR_physics_rigid_bodies"]["motion"]["mass"] = -24; },
       "node \"motor_body\": its mass is -24, below 0, which no body has; it is taken as 0, a fixed body", false,
       {"*MASS\t-24"}},
  };
  Folder f;
  for (const Case& c : cases) {
    // Each case damages a servo of its own, so one edit cannot hide or cause the failure of
    // another.
    json g = servo();
    c.edit(g);
    const Imported in = importJson(f, g, "hostile");
    if (c.refused) {
      EXPECT_FALSE(in.result.ok) << c.what;
      EXPECT_NE(in.result.error.find(c.message), std::string::npos) << c.what << ": " << in.result.error;
      // A refused import has no document to look at, so the remaining checks do not apply.
      continue;
    }
    ASSERT_TRUE(in.result.ok) << c.what << ": " << in.result.error;
    std::string warnings;
    // The warnings are joined into one text, so it does not matter which of them holds the message
    // or how many there are.
    for (const std::string& w : in.result.warnings) warnings += w + "\n";
    EXPECT_NE(warnings.find(c.message), std::string::npos) << c.what << ": " << warnings;
    // Searches the raw document for the text itself. For the name with a line break this shows
    // that the break did not start a new field: CR, LF and TAB each became "_", which leaves
    // "Hinge01__*BODY1_EVIL" on a single line.
    for (const std::string& l : c.absent) EXPECT_EQ(in.result.document.find(l), std::string::npos) << c.what << ": " << l;
  }
}

}  // namespace
}  // namespace gmf::gltfphysics
