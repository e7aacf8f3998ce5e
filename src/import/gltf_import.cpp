#include "import/gltf_import.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <unordered_set>

#include "format/document_writer.hpp"
#include "format/real_text.hpp"
#include "gltf/matrix.hpp"
#include "gltf/physics.hpp"
#include "import/blocks.hpp"
#include "import/gltf_source.hpp"
#include "import/mesh_import.hpp"
#include "model/model.hpp"

namespace gmf::gltfimport {
namespace {

namespace fs = std::filesystem;
using model::Vec3;
using gltfmatrix::Matrix;
using gltfmatrix::identity;
using gltfmatrix::multiply;

constexpr double kInchesPerMetre = 39.37;
// Counts of the document's own lists (objects, materials, maps) are 16-bit.
constexpr size_t kMaxListCount = 32767;

Matrix localMatrix(const tinygltf::Node& n) {
  if (n.matrix.size() == 16) {
    Matrix m;
    std::copy(n.matrix.begin(), n.matrix.end(), m.begin());
    return m;
  }
  const double t[3] = {n.translation.size() == 3 ? n.translation[0] : 0, n.translation.size() == 3 ? n.translation[1] : 0,
                       n.translation.size() == 3 ? n.translation[2] : 0};
  double q[4] = {0, 0, 0, 1};
  if (n.rotation.size() == 4) std::copy(n.rotation.begin(), n.rotation.end(), q);
  const double s[3] = {n.scale.size() == 3 ? n.scale[0] : 1, n.scale.size() == 3 ? n.scale[1] : 1,
                       n.scale.size() == 3 ? n.scale[2] : 1};
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  const double r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
                       2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                       2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
  return {r[0] * s[0], r[1] * s[0], r[2] * s[0], 0, r[3] * s[1], r[4] * s[1], r[5] * s[1], 0,
          r[6] * s[2], r[7] * s[2], r[8] * s[2], 0, t[0],        t[1],        t[2],        1};
}

// The game's transform of a glTF matrix: the export's conjugation by F = diag(1, 1, -1) undone; the
// game's rows are glTF's columns.
model::Transform gameTransform(const Matrix& g, const std::string& name) {
  model::Transform t;
  t.name = name;
  t.rows = {{{g[0], g[1], -g[2]}, {g[4], g[5], -g[6]}, {-g[8], -g[9], g[10]}, {g[12], g[13], -g[14]}}};
  // In 32 bits, as the file holds it; what a rotation's arithmetic leaves of a zero (1e-16) is 0,
  // and no -0 is made from glTF's 0.
  for (auto& row : t.rows)
    for (double& v : row) v = std::fabs(v) < 1e-12 ? 0.0 : double(float(v));
  return t;
}

uint8_t toSrgbByte(double linear) {
  const double c = std::clamp(std::isfinite(linear) ? linear : 0.0, 0.0, 1.0);
  const double s = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
  return static_cast<uint8_t>(std::lround(std::clamp(s, 0.0, 1.0) * 255));
}

// The document's colour text: the stored bytes R, G, B read as a little-endian number, "0xBBGGRR".
std::string colourText(double r, double g, double b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const uint32_t v = uint32_t(toSrgbByte(r)) | uint32_t(toSrgbByte(g)) << 8 | uint32_t(toSrgbByte(b)) << 16;
  std::string s = "0x";
  for (int k = 5; k >= 0; --k) s.push_back(kHex[(v >> (4 * k)) & 0xF]);
  return s;
}

bool plainAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// A name that the document can hold on one line: control characters become "_".
std::string lineSafe(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  return out;
}

// A file name for a bitmap: printable ASCII without the characters Windows forbids in a name, no
// folder, never "." or ".." (nor a name that starts with a dot or ends in a dot or blank).
std::string fileNameOf(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string out;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    const bool forbidden = u < 0x20 || u >= 0x7F || std::string_view("<>:\"|?*").find(c) != std::string_view::npos;
    out += forbidden ? '_' : c;
  }
  while (!out.empty() && (out.front() == '.' || out.front() == ' ')) out.erase(out.begin());
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  return out.empty() ? std::string("bitmap") : out;
}

// Two names that Windows takes for one file: the same but for the case of ASCII letters.
bool sameCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool powerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

std::string realText(double v) { return realToText(static_cast<float>(v)); }

// A text of the glTF in a message, quoted, with its control characters as escapes ("a\r\nb").
std::string inQuotes(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7F) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Where the model's objects and materials stand in the glTF, to name them as the user sees them: a
// refusal of a text the document cannot hold names its node and key, not a line of the document.
struct Origins {
  struct Origin {
    std::string owner;  // "node \"tri\"", or the scene whose list holds the record
    std::string keys;   // the keys of extras.gmf that lead to the record: "" for a node's own block
  };
  std::string scene;                   // "scene \"Scene\"", whose extras.gmf holds the header and the lists
  std::vector<Origin> objects;         // per object of the model
  std::vector<std::string> materials;  // per carried material of the scene's list: the glTF material for it, or empty

  std::string of(const model::LineError& e) const {
    std::string owner = scene, keys;
    switch (e.in) {
      case model::LineError::In::Header: break;
      case model::LineError::In::Scene: keys = "\"*SCENE\" > "; break;
      case model::LineError::In::Material: {
        keys = "\"*MATERIAL_LIST\" > material ";
        for (size_t k = 0; k < e.at.size(); ++k) keys += (k ? "." : "") + std::to_string(e.at[k]);
        if (e.at.size() == 1 && e.at[0] < materials.size() && !materials[e.at[0]].empty()) keys += " (" + materials[e.at[0]] + ")";
        keys += " > ";
        break;
      }
      case model::LineError::In::Object:
        if (!e.at.empty() && e.at[0] < objects.size()) {
          owner = objects[e.at[0]].owner;
          keys = objects[e.at[0]].keys;
        }
        break;
    }
    // The nested blocks are keys of extras.gmf too ("*NODE_TM" > ...).
    size_t at = 0;
    while (at < e.block.size()) {
      size_t end = e.block.find(" > ", at);
      if (end == std::string::npos) end = e.block.size();
      keys += inQuotes(e.block.substr(at, end - at)) + " > ";
      at = end + 3;
    }
    // An object's own keyword is the last of the keys that lead to it.
    if (e.keyword && keys.ends_with(" > ")) return owner + ": its extras.gmf key " + keys.substr(0, keys.size() - 3) + " " + e.why;
    return owner + ": its extras.gmf key " + keys + inQuotes(e.tag) + " " + e.why;
  }
};

// A glTF number as it stands, for a message about one the game cannot hold.
std::string numberText(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

bool fitsReal(double v) { return std::isfinite(v) && std::fabs(v) <= double(std::numeric_limits<float>::max()); }

class Importer {
 public:
  Importer(const tinygltf::Model& g, const fs::path& source, ImportResult& result, Origins& origins)
      : g_(g), source_(source), r_(result), origins_(origins) {}

  // False with r_.error set when the glTF cannot become a game file.
  bool build(model::Model& m) {
    if (!refuse()) return false;
    warnLeftOut();
    m_ = &m;
    const tinygltf::Value* carried = g_.scenes.empty() ? nullptr : gmfOf(g_.scenes[0].extras);
    origins_.scene = g_.scenes.empty() || g_.scenes[0].name.empty() ? "scene 0" : "scene \"" + g_.scenes[0].name + "\"";
    if (carried) {
      if (!carriedScene(*carried)) return false;
    } else {
      m.header = {{"GMA", ""}, {"*GABRIEL_ASCIIEXPORT", "3"}, {"*MODEL_TYPE", "Basic Model"}};
      const std::string sceneName =
          fileNameOf(g_.scenes.empty() || g_.scenes[0].name.empty() ? source_.stem().string() : g_.scenes[0].name);
      m.scene = {{"*SCENE_FILENAME", sceneName + ".max"},  {"*SCENE_FIRSTFRAME", "0"},
                 {"*SCENE_LASTFRAME", "100"},              {"*SCENE_FRAMESPEED", "30"},
                 {"*SCENE_TICKSPERFRAME", "160"},          {"*SCENE_BACKGROUND_STATIC", "0x000000"},
                 {"*SCENE_AMBIENT_STATIC", "0x000000"}};
    }
    if (!checkTree()) return false;
    helper_ = gltfphysics::helperNodes(g_);
    findCopies();
    findConvention();
    if (!checkCounts()) return false;
    nodeObject_.assign(g_.nodes.size(), -1);
    walk();
    if (!ok_) return false;
    std::optional<gltfphysics::Physics> physics;
    try {
      physics = gltfphysics::read(g_, objectNames(), r_.warnings);
    } catch (const std::runtime_error& e) {
      return fail(std::string("its physics (KHR_physics_rigid_bodies): ") + e.what());
    }
    physics_ = physics.has_value();
    followEdits();
    placeObjects();
    if (physics) {
      try {
        gltfphysics::apply(m, *physics, r_.warnings);
      } catch (const std::exception& e) {
        return fail(std::string("its physics (KHR_physics_rigid_bodies): ") + e.what());
      }
    }
    if (m.objects.size() > kMaxListCount) return fail("the model has " + std::to_string(m.objects.size()) +
                                                      " objects; a game file holds at most 32767");
    if (m.materials.size() > kMaxListCount) return fail("the model has " + std::to_string(m.materials.size()) +
                                                        " materials; a game file holds at most 32767");
    if (std::none_of(m.objects.begin(), m.objects.end(),
                     [](const model::Object& o) { return o.keyword == "*GMID_HAVOK_SIMOBJECT"; }))
      warn("the model has no simulation object (*GMID_HAVOK_SIMOBJECT): the game needs its Havok records for a "
           "component or an arena, which the import makes from the glTF's physics (KHR_physics_rigid_bodies)");
    return true;
  }

 private:
  bool fail(std::string message) {
    r_.error = std::move(message);
    return false;
  }
  // Each warning once (a glTF may give thousands, each about its own node).
  void warn(std::string message) {
    if (warned_.insert(message).second) r_.warnings.push_back(std::move(message));
  }

  std::string meshName(size_t i) const {
    return "mesh " + (g_.meshes[i].name.empty() ? std::to_string(i) : inQuotes(g_.meshes[i].name));
  }
  // A mesh named with the node that shows it, which is what a user finds in Blender's outliner.
  std::string meshAtFault(size_t i) const {
    for (size_t n = 0; n < g_.nodes.size(); ++n)
      if (g_.nodes[n].mesh == int(i)) return meshName(i) + " (" + nodeName(n) + ")";
    return meshName(i);
  }
  std::string nodeName(size_t i) const {
    return "node " + (g_.nodes[i].name.empty() ? std::to_string(i) : inQuotes(g_.nodes[i].name));
  }

  bool refuse() {
    // A reader that does not know a required extension must not read the file (its buffers may
    // hold compressed data behind a fallback of zeros, its coordinates be transformed).
    static constexpr std::string_view kRead[] = {"KHR_lights_punctual", "KHR_mesh_quantization", "KHR_physics_rigid_bodies",
                                                 "KHR_implicit_shapes"};
    for (const std::string& e : g_.extensionsRequired)
      if (std::find(std::begin(kRead), std::end(kRead), e) == std::end(kRead))
        return fail("it requires the extension " + inQuotes(e) +
                    " (extensionsRequired), which the import does not read; it reads KHR_lights_punctual, "
                    "KHR_mesh_quantization, KHR_physics_rigid_bodies and KHR_implicit_shapes");
    for (size_t i = 0; i < g_.meshes.size(); ++i) {
      const auto& prims = g_.meshes[i].primitives;
      for (size_t p = 0; p < prims.size(); ++p) {
        const int mode = prims[p].mode < 0 ? TINYGLTF_MODE_TRIANGLES : prims[p].mode;
        if (mode == TINYGLTF_MODE_POINTS)
          return fail(meshAtFault(i) + " is made of points (primitive " + std::to_string(p) +
                      "); the game's meshes are triangles");
        if (mode == TINYGLTF_MODE_LINE || mode == TINYGLTF_MODE_LINE_LOOP || mode == TINYGLTF_MODE_LINE_STRIP)
          return fail(meshAtFault(i) + " is made of lines (primitive " + std::to_string(p) +
                      "); the game's meshes are triangles");
        if (mode != TINYGLTF_MODE_TRIANGLES && mode != TINYGLTF_MODE_TRIANGLE_STRIP && mode != TINYGLTF_MODE_TRIANGLE_FAN)
          return fail(meshAtFault(i) + " has primitives of an unknown mode " + std::to_string(mode));
      }
    }
    return true;
  }

  void warnLeftOut() {
    if (!g_.skins.empty()) warn("skins are left out: the game's meshes are not skinned");
    if (!g_.animations.empty()) warn("animations are left out: the game's files hold none");
    for (size_t i = 0; i < g_.meshes.size(); ++i)
      for (const auto& p : g_.meshes[i].primitives)
        if (!p.targets.empty()) {
          warn(meshName(i) + ": its morph targets are left out");
          break;
        }
  }

  // The scene's nodes: the default scene's (or the first's); without a scene, every node that is no
  // other's child.
  std::vector<int> roots() const {
    std::vector<int> out;
    if (!g_.scenes.empty()) {
      const size_t s = g_.defaultScene >= 0 && size_t(g_.defaultScene) < g_.scenes.size() ? size_t(g_.defaultScene) : 0;
      for (int n : g_.scenes[s].nodes)
        if (n >= 0 && size_t(n) < g_.nodes.size()) out.push_back(n);
      return out;
    }
    for (size_t i = 0; i < g_.nodes.size(); ++i)
      if (parent_[i] < 0) out.push_back(int(i));
    return out;
  }

  // The nodes are trees, as glTF says (each node one parent at most, none its own ancestor, the
  // scene's nodes roots); the walk below relies on it. Refused otherwise, naming the nodes; nodes
  // that the scene does not reach are left out with a warning, as a viewer does not show them.
  bool checkTree() {
    const size_t n = g_.nodes.size();
    parent_.assign(n, -1);
    for (size_t i = 0; i < n; ++i)
      for (int c : g_.nodes[i].children) {
        if (c < 0 || size_t(c) >= n)
          return fail(nodeName(i) + " names child " + std::to_string(c) + ", which is not a node of the glTF");
        if (size_t(c) == i) return fail(nodeName(i) + " is its own child");
        if (parent_[size_t(c)] >= 0)
          return fail(nodeName(size_t(c)) + " is a child of both " + nodeName(size_t(parent_[size_t(c)])) + " and " +
                      nodeName(i) + "; a glTF node has one parent at most");
        parent_[size_t(c)] = int(i);
      }
    if (!g_.scenes.empty()) {
      const size_t s = g_.defaultScene >= 0 && size_t(g_.defaultScene) < g_.scenes.size() ? size_t(g_.defaultScene) : 0;
      for (int r : g_.scenes[s].nodes) {
        if (r < 0 || size_t(r) >= n)
          return fail("the scene names node " + std::to_string(r) + ", which is not a node of the glTF");
        if (parent_[size_t(r)] >= 0)
          return fail(nodeName(size_t(r)) + " is one of the scene's nodes and a child of " +
                      nodeName(size_t(parent_[size_t(r)])) + "; a scene's nodes are roots");
      }
    }
    // Every node reached from a root once: a node left over has an ancestor that is its own.
    std::vector<bool> reached(n, false);
    std::vector<size_t> todo;
    for (size_t i = 0; i < n; ++i)
      if (parent_[i] < 0) todo.push_back(i);
    while (!todo.empty()) {
      const size_t i = todo.back();
      todo.pop_back();
      reached[i] = true;
      for (int c : g_.nodes[i].children) todo.push_back(size_t(c));
    }
    for (size_t i = 0; i < n; ++i) {
      if (reached[i]) continue;
      // Up from it until a node comes again: that one is in the loop.
      std::vector<bool> seen(n, false);
      size_t at = i;
      while (!seen[at]) seen[at] = true, at = size_t(parent_[at]);
      return fail(nodeName(at) + " is its own ancestor (through " + nodeName(size_t(parent_[at])) +
                  "); glTF's nodes are trees");
    }
    // What the scene reaches; the rest is left out, and said.
    std::fill(reached.begin(), reached.end(), false);
    for (int r : roots()) todo.push_back(size_t(r));
    while (!todo.empty()) {
      const size_t i = todo.back();
      todo.pop_back();
      reached[i] = true;
      for (int c : g_.nodes[i].children) todo.push_back(size_t(c));
    }
    size_t left = 0, tops = 0;
    std::string names;
    for (size_t i = 0; i < n; ++i) {
      if (reached[i]) continue;
      ++left;
      if (parent_[i] < 0 && ++tops <= 5) names += (names.empty() ? "" : ", ") + nodeName(i);
    }
    if (left)
      warn(std::to_string(left) + (left == 1 ? " node is" : " nodes are") + " in no scene that the import reads and " +
           (left == 1 ? "is" : "are") + " left out: " + names + (tops > 5 ? ", ..." : "") +
           (left > tops ? (tops == 1 ? " and the nodes below it" : " and the nodes below them") : "") +
           (g_.scenes.size() > 1 ? " (the import reads the default scene only)" : ""));
    return true;
  }

  // Whether a node becomes an object (the walk leaves lenses, cameras made elsewhere and lights
  // other than points out).
  bool makesObject(size_t i) const {
    const tinygltf::Node& n = g_.nodes[i];
    if (const tinygltf::Value* b = gmfOf(n.extras)) return ownText(*b, "lens").empty();
    if (n.mesh >= 0 && size_t(n.mesh) < g_.meshes.size()) return true;
    if (auto it = n.extensions.find("KHR_lights_punctual"); it != n.extensions.end() && it->second.Has("light")) {
      const int l = it->second.Get("light").GetNumberAsInt();
      if (l >= 0 && size_t(l) < g_.lights.size()) return g_.lights[size_t(l)].type == "point";
    }
    return n.camera < 0;
  }

  // The game's limits before anything is built for them.
  bool checkCounts() {
    size_t objects = placed_.size();
    std::vector<size_t> todo;
    for (int r : roots()) todo.push_back(size_t(r));
    while (!todo.empty()) {
      const size_t i = todo.back();
      todo.pop_back();
      objects += !helper_[i] && makesObject(i);  // as the walk leaves them out
      for (int c : g_.nodes[i].children) todo.push_back(size_t(c));
    }
    if (objects > kMaxListCount)
      return fail("the model has " + std::to_string(objects) + " objects; a game file holds at most 32767");
    return true;
  }

  std::string objectName(size_t node) {
    std::string name = g_.nodes[node].name;
    if (name.empty()) name = "Object" + std::to_string(node);
    warnOfName(nodeName(node), name);
    return lineSafe(name);
  }

  // A glTF name as the game's file holds it: one field, so a control character becomes "_"; beyond
  // ASCII the bytes stay, which the game reads as Windows-1252.
  void warnOfName(const std::string& owner, const std::string& name) {
    if (lineSafe(name) != name)
      warn(owner + ": its name holds a line break or another control character, each written as \"_\" (" +
           inQuotes(lineSafe(name)) + ")");
    else if (!plainAscii(name))
      warn(owner + ": the name is not plain ASCII; the game reads its bytes as Windows-1252");
  }

  // Depth first, parents before their children, without recursion: a chain of nodes may be as long
  // as the file.
  void walk() {
    struct Step {
      size_t node;
      Matrix parentWorld;
      int parentObject;
    };
    std::vector<bool> visited(g_.nodes.size(), false);
    std::vector<Step> todo;
    const std::vector<int> top = roots();
    for (auto r = top.rbegin(); r != top.rend(); ++r) todo.push_back({size_t(*r), identity(), -1});
    while (!todo.empty() && ok_) {
      const Step step = todo.back();
      todo.pop_back();
      if (visited[step.node]) continue;  // a root the scene names twice
      visited[step.node] = true;
      const tinygltf::Node& n = g_.nodes[step.node];
      const Matrix world = multiply(step.parentWorld, localMatrix(n));
      if (!realMatrix(step.node, world)) return;
      const tinygltf::Value* carried = gmfOf(n.extras);
      // A hinge's frame, a body placed apart: the physics', no object (what hangs below it is).
      const int object = helper_[step.node] ? -1
                         : carried          ? carriedObject(step.node, *carried, step.parentObject)
                                            : newObject(step.node, world, step.parentObject);
      if (object >= 0) nodeObject_[step.node] = object;
      if (!ok_) return;
      for (auto c = n.children.rbegin(); c != n.children.rend(); ++c)
        todo.push_back({size_t(*c), world, object >= 0 ? object : step.parentObject});
    }
  }

  // A node's transform holds 32-bit reals in the game's file: one beyond them (or a product of
  // matrices that grows beyond) is refused.
  bool realMatrix(size_t i, const Matrix& world) {
    const tinygltf::Node& n = g_.nodes[i];
    for (const auto& [values, what] : {std::pair{&n.matrix, "matrix"}, std::pair{&n.translation, "translation"},
                                       std::pair{&n.rotation, "rotation"}, std::pair{&n.scale, "scale"}})
      for (double v : *values)
        if (!fitsReal(v)) {
          ok_ = false;
          return fail(nodeName(i) + ": its " + what + " holds " + numberText(v) + ", beyond a 32-bit real of the game's file");
        }
    if (!std::all_of(world.begin(), world.end(), fitsReal)) {
      ok_ = false;
      return fail(nodeName(i) + ": its transform, with its parents', grows beyond a 32-bit real of the game's file");
    }
    return true;
  }

  // ---- what the export carried ----

  // The header's lines take only what the header knows: a version number, a model type (Basic Model
  // or a decimal code) and a length rule's word, each once, so that no carried text can make a line
  // of its own there (a model type "Basic Model<CR><LF>*LENGTHS payload" would switch the rule).
  bool carriedScene(const tinygltf::Value& scene) {
    model::Model& m = *m_;
    m.header = {{"GMA", ""}};
    auto decimal = [](const std::string& v) {
      int64_t n = 0;
      return readInteger(v, n) == NumberStatus::Ok && v.find_first_of(" \t") == std::string::npos && n >= INT32_MIN &&
             n <= INT32_MAX;
    };
    struct HeaderLine {
      const char* tag;
      const char* takes;
      std::function<bool(const std::string&)> known;
    };
    const HeaderLine lines[] = {
        {"*GABRIEL_ASCIIEXPORT", "a version number", decimal},
        {"*MODEL_TYPE", "Basic Model or a decimal code", [&](const std::string& v) { return v == "Basic Model" || decimal(v); }},
        {"*LENGTHS", "game or payload", [](const std::string& v) { return v == "game" || v == "payload"; }}};
    for (const HeaderLine& line : lines) {
      const std::vector<std::string> values = texts(scene, line.tag);
      if (values.size() > 1)
        return fail(origins_.scene + ": its extras.gmf key \"" + line.tag + "\" is a list of " +
                    std::to_string(values.size()) + " values; the header has one such line");
      if (scene.Has(line.tag) && values.empty())
        return fail(origins_.scene + ": its extras.gmf key \"" + line.tag + "\" is not a text");
      for (const std::string& v : values) {
        if (!line.known(v))
          return fail(origins_.scene + ": its extras.gmf key \"" + line.tag + "\" is " + inQuotes(v) +
                      "; the header's line takes " + line.takes);
        m.header.emplace_back(line.tag, v);
      }
    }
    for (const tinygltf::Value* b : blocks(scene, "*SCENE")) m.scene = recordOf("*SCENE", *b).fields;
    for (const tinygltf::Value* list : blocks(scene, "*MATERIAL_LIST"))
      for (const tinygltf::Value* b : blocks(*list, "*MATERIAL")) m.materials.push_back(materialOf(*b));
    notePictures(m.materials);
    carriedMaterials_ = m.materials.size();
    for (const tinygltf::Value* list : blocks(scene, "*OBJECT_LIST"))
      for (const std::string& keyword : list->Keys())
        for (const tinygltf::Value* b : blocks(*list, keyword)) {
          model::Object o;
          o.keyword = keyword;
          o.kind = keyword.starts_with("*GMID_HAVOK") ? model::Kind::Physics : model::Kind::Other;
          o.record = recordOf(keyword, *b);
          o.name = std::string(o.record.value("*NODE_NAME"));
          placed_.push_back({placeOf(*b), std::move(o)});
        }
    return true;
  }

  static long placeOf(const tinygltf::Value& block) {
    int64_t v = -1;
    if (readInteger(ownText(block, "object"), v) != NumberStatus::Ok) return -1;
    return long(v);
  }

  // Blender copies custom properties with a node: of the nodes that claim one carried object, the
  // one whose name is the carried name is it (else the first); the others are new objects, copies.
  void findCopies() {
    std::map<long, std::vector<size_t>> claims;
    for (size_t i = 0; i < g_.nodes.size(); ++i)
      if (const tinygltf::Value* b = gmfOf(g_.nodes[i].extras); b && ownText(*b, "lens").empty() && !helper_[i])
        claims[placeOf(*b)].push_back(i);
    copy_.assign(g_.nodes.size(), false);
    for (auto& [place, nodes] : claims) {
      if (nodes.size() < 2) continue;
      size_t original = nodes[0];
      for (size_t n : nodes) {
        const std::vector<std::string> names = texts(*gmfOf(g_.nodes[n].extras), "*NODE_NAME");
        if (!names.empty() && g_.nodes[n].name == names.front()) original = n;
      }
      for (size_t n : nodes)
        if (n != original) copy_[n] = true;
    }
  }

  // Whether the file's node matrices are transforms relative to the parent's, or the transforms
  // themselves: what its carried children show where the two differ. Where none does (a model made
  // elsewhere), the transforms themselves: the game's child holds its place relative to its parent
  // (the model's worldTransform, the export's node matrices), which is a glTF node's own matrix.

  void findConvention() {
    size_t relative = 0, itself = 0;
    for (const tinygltf::Node& parent : g_.nodes) {
      const tinygltf::Value* pb = gmfOf(parent.extras);
      if (!pb || !ownText(*pb, "lens").empty()) continue;
      const auto ptm = blocks(*pb, "*NODE_TM");
      if (ptm.empty()) continue;
      const model::Transform up = transformOf(recordOf("*NODE_TM", *ptm[0]));
      for (int c : parent.children) {
        if (c < 0 || size_t(c) >= g_.nodes.size()) continue;
        const tinygltf::Value* cb = gmfOf(g_.nodes[size_t(c)].extras);
        if (!cb || !ownText(*cb, "lens").empty()) continue;
        const auto ctm = blocks(*cb, "*NODE_TM");
        if (ctm.empty()) continue;
        const model::Transform tm = transformOf(recordOf("*NODE_TM", *ctm[0]));
        const model::Transform glLocal = gameTransform(localMatrix(g_.nodes[size_t(c)]), {});
        const bool rel = sameMatrix(glLocal, tm.then(inverse(up))), self = sameMatrix(glLocal, tm);
        relative += rel && !self;
        itself += self && !rel;
      }
    }
    relative_ = relative > itself;
  }

  static model::Transform transformOf(const model::Record& tm) {
    model::Transform t;
    std::string_view name = tm.value("*NODE_NAME");
    t.name = name == "(null)" ? std::string() : std::string(name);
    for (size_t r = 0; r < 4; ++r) {
      // A Havok record's copy holds its rows as the document's lines split at their first TAB: the
      // tag then carries the first value ("*TM_ROW0 1" and "0\t0").
      const std::string tag = "*TM_ROW" + std::to_string(r);
      std::string joined;
      for (const auto& [key, value] : tm.fields)
        if (key.size() > tag.size() + 1 && key.starts_with(tag) && key[tag.size()] == ' ')
          joined = key.substr(tag.size() + 1) + '\t' + value;
      std::string_view row = joined.empty() ? tm.value(tag) : std::string_view(joined);
      size_t c = 0, at = 0;
      while (c < 3 && at <= row.size()) {
        size_t end = row.find_first_of("\t ", at);
        if (end == std::string_view::npos) end = row.size();
        if (end > at) {
          float v = 0;
          if (readReal(row.substr(at, end - at), v) != NumberStatus::Ok) v = float(parseNumber(row.substr(at, end - at)));
          t.rows[r][c++] = v;
        }
        at = end + 1;
      }
    }
    return t;
  }

  // The inverse of an affine transform of the game's rows (row vectors: world = local * TM).
  static model::Transform inverse(const model::Transform& t) {
    const auto& a = t.rows;
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    model::Transform r;
    r.name = t.name;
    if (std::fabs(det) < 1e-300) return r;
    auto& b = r.rows;
    b[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) / det;
    b[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
    b[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
    b[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) / det;
    b[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
    b[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
    b[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) / det;
    b[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
    b[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
    for (size_t c = 0; c < 3; ++c) b[3][c] = -(a[3][0] * b[0][c] + a[3][1] * b[1][c] + a[3][2] * b[2][c]);
    return r;
  }

  static bool sameMatrix(const model::Transform& a, const model::Transform& b) {
    for (size_t r = 0; r < 4; ++r)
      for (size_t c = 0; c < 3; ++c)
        if (!(std::fabs(a.rows[r][c] - b.rows[r][c]) <= 1e-5 * std::max(1.0, std::fabs(b.rows[r][c])))) return false;
    return true;
  }

  // The rows of the axes (rotation and scale) the same within the precision of a node's matrix.
  static bool sameAxes(const model::Transform& a, const model::Transform& b) {
    model::Transform at = a;
    at.rows[3] = b.rows[3];
    return sameMatrix(at, b);
  }

  static model::Transform rounded(model::Transform t) {
    for (auto& row : t.rows)
      for (double& v : row) v = double(float(v)) == 0 ? 0.0 : double(float(v));
    return t;
  }

  std::string keywordOf(const tinygltf::Node& n, const tinygltf::Value& b) const {
    // What the node shows decides before a carried key: a mesh keeps its triangles, a light its
    // light, whatever else its block holds (a USER DATA key is then left out, with a warning).
    if ((n.mesh >= 0 && size_t(n.mesh) < g_.meshes.size()) || b.Has("*MESH")) return "*GEOMOBJECT";
    if (b.Has("*LIGHT_TYPE") || n.extensions.count("KHR_lights_punctual")) return "*LIGHT";
    // Not a key of the scheme: taken only where it names a kind a node stands for.
    if (const std::string k = ownText(b, "keyword"); k == "*CAMERA" || k == "*GMID_ATTACHMENTPT") return k;
    if (b.Has("*CAMERA_TYPE")) return "*CAMERA";
    if (b.Has("USER DATA")) return "*GMID_ATTACHMENTPT";
    return "*GEOMOBJECT";
  }

  int carriedObject(size_t i, const tinygltf::Value& b, int parent) {
    const tinygltf::Node& n = g_.nodes[i];
    if (!ownText(b, "lens").empty()) return -1;
    model::Object o;
    o.keyword = keywordOf(n, b);
    o.kind = o.keyword == "*GEOMOBJECT" ? model::Kind::Geometry
             : o.keyword == "*LIGHT"    ? model::Kind::Light
             : o.keyword == "*CAMERA"   ? model::Kind::Camera
                                        : model::Kind::AttachmentPoint;
    const model::Record rec = recordOf(o.keyword, b);
    for (const auto& f : rec.fields) {
      if (f.first == "*NODE_NAME") o.name = f.second == "(null)" ? std::string() : f.second;
      else if (f.first == "*NODE_PARENT") o.parentName = f.second;
      else if (f.first == "USER DATA") o.userData = f.second;
      else o.fields.push_back(f);
    }
    if (o.kind != model::Kind::AttachmentPoint && b.Has("USER DATA"))
      warn(nodeName(i) + ": its extras.gmf key \"USER DATA\" is left out: its record (" + o.keyword +
           ") holds no user data; an attachment point's does");
    Placed p;
    p.node = i;
    p.place = copy_[i] ? -1 : placeOf(b);
    p.carriedName = o.name;
    // A renamed node (and every copy, which Blender names anew) takes the glTF's name; what Blender
    // does to a name it keeps (cut to 63 bytes, ".001" after a name the file uses twice) is no rename.
    if (n.name != o.name && (copy_[i] || !blenderSpelling(n.name, o.name))) {
      warnOfName(nodeName(i), n.name);
      o.name = lineSafe(n.name);
    }
    std::vector<model::Transform> tms;
    for (const model::Record& c : rec.children)
      if (c.keyword == "*NODE_TM") tms.push_back(transformOf(c));
    if (tms.empty()) {
      r_.error = nodeName(i) + ": its carried record has no *NODE_TM";
      ok_ = false;
      return -1;
    }
    o.hasTransform = true;
    p.carriedTransform = tms[0];
    // The node's matrix against the one the export made of the carried transform, relative to the
    // parent's carried one.
    const Placed* up = parent >= 0 ? &objects_[size_t(parent)] : nullptr;
    const model::Transform glLocal = gameTransform(localMatrix(n), {});
    // The node's matrix is the transform relative to its parent's, or the transform itself where
    // the export made it so: whichever the file's nodes show.
    const bool parented = up && up->hasCarried;
    const model::Transform relative = parented ? tms[0].then(inverse(up->carriedTransform)) : tms[0];
    const bool sameRelative = sameMatrix(glLocal, relative), sameItself = sameMatrix(glLocal, tms[0]);
    const bool moved = !(relative_ ? sameRelative : sameItself) || (up && !up->hasCarried);
    const bool follows = relative_ && up && up->moved;  // a child keeps its place relative to a moved parent
    if (!moved && !follows) {
      o.transform = tms[0];
    } else if (!relative_ || !up) {
      o.transform = rounded(glLocal);
      p.moved = true;
    } else {
      o.transform = rounded((moved ? glLocal : relative).then(up->object.transform));
      p.moved = true;
    }
    // Moved but not turned or scaled (Blender gives the rotation back through its quaternion, a
    // few ulp off): the carried rows of the axes stay, and only the position is the edit.
    if (p.moved && sameAxes(o.transform, tms[0]))
      for (size_t r = 0; r < 3; ++r) o.transform.rows[r] = tms[0].rows[r];
    o.transform.name = tms[0].name == p.carriedName ? o.name : tms[0].name;
    p.change = inverse(tms[0]).then(o.transform);
    for (size_t k = 1; k < tms.size(); ++k) {
      model::Transform t = p.moved ? rounded(tms[k].then(p.change)) : tms[k];
      t.name = tms[k].name;
      o.otherTransforms.push_back(t);
    }
    if (up) {
      // The carried parent where the glTF's parent is it; the glTF's otherwise (a node moved under another).
      if (up->carriedName != o.parentName || up->object.name != up->carriedName) o.parentName = up->object.name;
    } else if (!o.parentName.empty() && knowsObjectNamed(o.parentName)) {
      o.parentName.clear();
    }
    if (o.kind == model::Kind::Geometry && !carriedGeometry(i, b, o)) return -1;
    if (o.kind == model::Kind::Geometry && !materialRefKnown(i, b)) return -1;
    if (o.kind == model::Kind::Light) lightEdits(i, n, o);
    if (!ok_) return -1;
    if (o.kind == model::Kind::AttachmentPoint) userDataEdits(n, o);
    p.object = std::move(o);
    p.hasCarried = true;
    p.copy = copy_[i];
    objects_.push_back(std::move(p));
    return int(objects_.size() - 1);
  }

  // A carried *MATERIAL_REF names a material of the carried list (or none: -1); the compile would
  // take any number, and the game would look past its list.
  bool materialRefKnown(size_t i, const tinygltf::Value& nodeBlock) {
    const tinygltf::Node& n = g_.nodes[i];
    const tinygltf::Mesh* mesh = n.mesh >= 0 && size_t(n.mesh) < g_.meshes.size() ? &g_.meshes[size_t(n.mesh)] : nullptr;
    const tinygltf::Value* block = mesh ? gmfOf(mesh->extras) : nullptr;
    std::string owner = mesh ? meshName(size_t(n.mesh)) + " (" + nodeName(i) + ")" : nodeName(i), keys;
    if (!block) {
      const std::vector<const tinygltf::Value*> own = blocks(nodeBlock, "*MESH");
      if (own.empty()) return true;
      block = own[0];
      owner = nodeName(i);
      keys = "\"*MESH\" > ";
    }
    for (const std::string& t : texts(*block, "*MATERIAL_REF")) {
      int64_t ref = 0;
      const size_t count = carriedMaterials_;
      if (readInteger(t, ref) == NumberStatus::Ok && ref >= -1 && ref < int64_t(count)) continue;
      r_.error = owner + ": its extras.gmf key " + keys + "\"*MATERIAL_REF\" is " + inQuotes(t) + ", which names no material: " +
                 (count == 0 ? std::string("the model has none")
                             : "the model has " + std::to_string(count) + " (0 to " + std::to_string(count - 1) + ")");
      ok_ = false;
      return false;
    }
    return true;
  }

  static bool blenderSpelling(const std::string& shown, const std::string& name) {
    if (shown.size() >= 60 && name.size() > 63 && name.compare(0, shown.size(), shown) == 0) return true;
    return shown.size() == name.size() + 4 && shown.compare(0, name.size(), name) == 0 && shown[name.size()] == '.' &&
           std::all_of(shown.end() - 3, shown.end(), [](char c) { return c >= '0' && c <= '9'; });
  }

  // Whether a node's carried record names an object so: the names gathered once, on first asking.
  bool knowsObjectNamed(const std::string& name) {
    if (!carriedNamesKnown_) {
      for (const tinygltf::Node& n : g_.nodes)
        if (const tinygltf::Value* b = gmfOf(n.extras))
          for (std::string& t : texts(*b, "*NODE_NAME")) carriedNames_.insert(std::move(t));
      carriedNamesKnown_ = true;
    }
    return carriedNames_.count(name) > 0;
  }

  // Which material of the carried list a glTF material stands for: "R", "R S" (sub-material S of
  // R), "R S T" ...; empty for none.
  std::vector<long> materialPlace(int material) const {
    if (material < 0 || size_t(material) >= g_.materials.size()) return {};
    const tinygltf::Value* b = gmfOf(g_.materials[size_t(material)].extras);
    if (!b) return {};
    std::vector<long> out;
    const std::string text = ownText(*b, "material");
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find(' ', at);
      if (end == std::string::npos) end = text.size();
      int64_t v = 0;
      if (readInteger(std::string_view(text).substr(at, end - at), v) != NumberStatus::Ok || v < 0) return {};
      out.push_back(long(v));
      at = end + 1;
    }
    return out;
  }

  bool carriedGeometry(size_t i, const tinygltf::Value& nodeBlock, model::Object& o) {
    const tinygltf::Node& n = g_.nodes[i];
    const tinygltf::Mesh* mesh = n.mesh >= 0 && size_t(n.mesh) < g_.meshes.size() ? &g_.meshes[size_t(n.mesh)] : nullptr;
    const tinygltf::Value* block = mesh ? gmfOf(mesh->extras) : nullptr;
    std::vector<const tinygltf::Value*> own = blocks(nodeBlock, "*MESH");
    if (!block && !own.empty()) block = own[0];
    std::string why;
    if (block && carriedMesh(g_, mesh, *block, o.mesh, why)) {
      if (mesh) materialEdits(*mesh, o.mesh);
      return true;
    }
    if (!mesh) {
      r_.error = nodeName(i) + ": its mesh is neither in the glTF nor carried";
      ok_ = false;
      return false;
    }
    if (block) warn(meshName(size_t(n.mesh)) + ": " + why + "; its lists are built anew from the glTF");
    model::Mesh kept = o.mesh;
    o.mesh = {};
    // Without the carried block, the faces' ids are the glTF's materials', as for a new mesh.
    const Slots made = slotsOf(*mesh);
    std::vector<int32_t> ids = made.slotOf;
    if (block)
      for (size_t k = 0; k < mesh->primitives.size(); ++k) {
        const std::vector<long> at = materialPlace(mesh->primitives[k].material);
        ids[k] = at.size() >= 2 ? int32_t(at[1]) : 0;
      }
    // Channel 1, where the file's mesh had it, is TEXCOORD_0; the other sets are identities.
    bool hasTexture = !block;
    if (block)
      for (const std::string& t : texts(*block, "*MESH_NUMTVERTEX")) hasTexture = parseNumber(t) > 0;
    why = buildMesh(g_, *mesh, ids, o.mesh, hasTexture ? 0 : -1);
    if (!why.empty()) {
      r_.error = meshName(size_t(n.mesh)) + " (node \"" + o.name + "\"): " + why;
      ok_ = false;
      return false;
    }
    o.mesh.fields = kept.fields;
    o.mesh.materialRef = kept.materialRef;
    o.mesh.backfaceCull = kept.backfaceCull;
    if (!block) {
      // A mesh without the carried block: its material is the carried list's it names, or made from
      // the glTF's.
      o.mesh.materialRef = made.listed ? *made.listed : made.slots.empty() ? -1 : materialFor(made.slots);
    }
    materialEdits(*mesh, o.mesh);
    return true;
  }

  model::Material* carriedMaterial(const std::vector<long>& at) {
    std::vector<model::Material>* list = &m_->materials;
    model::Material* mat = nullptr;
    for (long k : at) {
      if (k < 0 || size_t(k) >= list->size()) return nullptr;
      mat = &(*list)[size_t(k)];
      list = &mat->subMaterials;
    }
    return mat;
  }

  static std::string fieldOf(const model::Fields& f, std::string_view tag) {
    for (const auto& [t, v] : f)
      if (t == tag) return v;
    return {};
  }
  static void setField(model::Fields& f, std::string_view tag, const std::string& value) {
    for (auto& [t, v] : f)
      if (t == tag) {
        v = value;
        return;
      }
    f.emplace_back(std::string(tag), value);
  }

  // The document's colour text as 0xBBGGRR, or nothing when it is not one.
  static std::optional<uint32_t> colourValue(std::string_view text) {
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
    uint32_t v = 0;
    const auto [end, ec] = std::from_chars(text.data() + 2, text.data() + text.size(), v, 16);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
  }

  // A glTF material's colour, transparency, shine and base-colour bitmap over the carried material
  // where they differ from what the export makes of it.
  void materialEdits(const tinygltf::Mesh& mesh, const model::Mesh&) {
    for (const auto& prim : mesh.primitives) {
      model::Material* mat = carriedMaterial(materialPlace(prim.material));
      if (!mat || edited_.count(mat)) continue;
      edited_.insert(mat);
      const tinygltf::Material& gm = g_.materials[size_t(prim.material)];
      const auto& pbr = gm.pbrMetallicRoughness;
      const model::Map* diffuse = mat->map("MAP_DIFFUSE");
      const bool textured = pbr.baseColorTexture.index >= 0;
      const auto& f = pbr.baseColorFactor;
      if (f.size() >= 3) {
        const std::string now = colourText(f[0], f[1], f[2]);
        const std::optional<uint32_t> was = colourValue(fieldOf(mat->fields, "*MATERIAL_DIFFUSE"));
        const bool same = textured ? now == "0xFFFFFF" : was && colourValue(now) == was;
        if (!same && !textured) setField(mat->fields, "*MATERIAL_DIFFUSE", now);
      }
      if (f.size() == 4 && !textured) {
        float t = 0;
        readReal(fieldOf(mat->fields, "*MATERIAL_TRANSPARENCY"), t);
        if (std::fabs((1.0 - std::clamp(double(t), 0.0, 1.0)) - f[3]) > 1e-6)
          setField(mat->fields, "*MATERIAL_TRANSPARENCY", realText(1.0 - std::clamp(f[3], 0.0, 1.0)));
      }
      float shine = 0;
      readReal(fieldOf(mat->fields, "*MATERIAL_SHINE"), shine);
      if (std::fabs(std::clamp(1.0 - double(shine), 0.0, 1.0) - pbr.roughnessFactor) > 1e-6)
        setField(mat->fields, "*MATERIAL_SHINE", realText(std::clamp(1.0 - pbr.roughnessFactor, 0.0, 1.0)));
      if (textured) {
        const tinygltf::Image* img = imageOf(pbr.baseColorTexture.index);
        const model::Map* opacity = mat->map("MAP_OPACITY");
        const bool ownAlpha = !opacity || (diffuse && opacity->bitmap == diffuse->bitmap);
        if (img && diffuse && carriedPicture(*img)) {
          // The export put a separate opacity bitmap into the picture's alpha: the picture is then
          // not the bitmap's own, and the bitmap file is left as it is.
          if (ownAlpha) carriedBitmap(*img, diffuse->bitmap);
        } else if (img) {
          // Another picture: a bitmap of its own, under its glTF name.
          const bool blends = gm.alphaMode == "BLEND" || gm.alphaMode == "MASK";
          if (std::optional<size_t> b = bitmapOf(pbr.baseColorTexture.index, blends)) {
            model::Map* target = nullptr;
            for (model::Map& mm : mat->maps)
              if (mm.slot == "MAP_DIFFUSE") target = &mm;
            if (!target) {
              mat->maps.push_back(map("MAP_DIFFUSE", r_.bitmaps[*b].name));
            } else {
              target->bitmap = r_.bitmaps[*b].name;
            }
          }
        }
      }
      if (gm.occlusionTexture.index >= 0)
        if (const model::Map* lightMap = mat->map("MAP_SELFILLUM"); lightMap && !lightMap->bitmap.empty())
          if (const tinygltf::Image* img = imageOf(gm.occlusionTexture.index)) carriedBitmap(*img, lightMap->bitmap);
    }
  }

  const tinygltf::Image* imageOf(int texture) const {
    if (texture < 0 || size_t(texture) >= g_.textures.size()) return nullptr;
    const int source = g_.textures[size_t(texture)].source;
    if (source < 0 || size_t(source) >= g_.images.size()) return nullptr;
    const tinygltf::Image& img = g_.images[size_t(source)];
    return img.image.empty() ? nullptr : &img;
  }

  // The stem the export names a bitmap's image by: its file name without folder (either slash) or
  // extension.
  static std::string pictureName(const std::string& bitmap) {
    return fs::path(bitmap.substr(bitmap.find_last_of("/\\") + 1)).stem().string();
  }

  // Whether an image is the picture of a bitmap that a carried material names (as the export named
  // it, before any edit): then each material that uses it keeps its own bitmap name, and two names
  // may share one picture.
  bool carriedPicture(const tinygltf::Image& img) const { return !img.name.empty() && carriedPictures_.count(img.name); }

  void notePictures(const std::vector<model::Material>& list) {
    for (const model::Material& mat : list) {
      if (const model::Map* d = mat.map("MAP_DIFFUSE"); d && !d->bitmap.empty()) carriedPictures_.insert(pictureName(d->bitmap));
      // The files the carried maps name are theirs, whichever is met first: a new picture takes
      // another name.
      for (const model::Map& m : mat.maps)
        if (!m.bitmap.empty()) usedNames_.insert(fileNameOf(m.bitmap));
      notePictures(mat.subMaterials);
    }
  }

  // An image under the bitmap name its material carries, 32-bit only where a pixel is not opaque
  // (the name's extension picks the form). One name with other colours than an earlier image's is
  // listed too: the save refuses two pictures for one file rather than keep either quietly.
  void carriedBitmap(const tinygltf::Image& img, const std::string& bitmap) {
    const std::string name = fileNameOf(bitmap);
    const size_t slash = bitmap.find_last_of("/\\");
    if (name != (slash == std::string::npos ? bitmap : bitmap.substr(slash + 1)))
      warn("bitmap " + bitmap + " is written as " + name + " (a file name of plain ASCII); the material still names " +
           bitmap);
    else if (slash != std::string::npos)
      warn("bitmap " + bitmap + " names folders: the picture is written as maps/" + name +
           ", and the material still names " + bitmap + " as it carried it");
    usedNames_.insert(name);
    Bitmap b;
    b.name = name;
    b.width = img.width;
    b.height = img.height;
    b.rgba = img.image;
    for (size_t p = 3; p < b.rgba.size() && !b.alpha; p += 4) b.alpha = b.rgba[p] != 255;
    for (Bitmap& there : r_.bitmaps) {
      if (there.name != b.name || there.width != b.width || there.height != b.height || there.rgba.size() != b.rgba.size())
        continue;
      bool sameColours = true;
      for (size_t p = 0; p < b.rgba.size() && sameColours; p += 4)
        sameColours = std::equal(&b.rgba[p], &b.rgba[p] + 3, &there.rgba[p]);
      if (!sameColours) continue;
      // One file, used with its alpha by one material and without by another (the export gave the
      // latter an opaque picture): the file keeps its alpha.
      if (b.alpha && !there.alpha) there = std::move(b);
      return;
    }
    r_.bitmaps.push_back(std::move(b));
  }

  // A light's numbers that the game's file holds as 32-bit reals; refused beyond them.
  bool realLight(size_t node, const tinygltf::Light& l) {
    for (const auto& [v, what] : {std::pair{l.intensity, "intensity"}, std::pair{l.range, "range"}})
      if (!fitsReal(v) || !fitsReal(v * kInchesPerMetre)) {
        ok_ = false;
        return fail(nodeName(node) + ": its light's " + what + " is " + numberText(v) +
                    ", beyond a 32-bit real of the game's file");
      }
    return true;
  }

  void lightEdits(size_t node, const tinygltf::Node& n, model::Object& o) {
    auto it = n.extensions.find("KHR_lights_punctual");
    if (it == n.extensions.end() || !it->second.Has("light")) return;
    const int index = it->second.Get("light").GetNumberAsInt();
    if (index < 0 || size_t(index) >= g_.lights.size()) return;
    const tinygltf::Light& l = g_.lights[size_t(index)];
    if (!realLight(node, l)) return;
    if (l.color.size() == 3) {
      const std::string now = colourText(l.color[0], l.color[1], l.color[2]);
      if (colourValue(now) != colourValue(fieldOf(o.fields, "*LIGHT_COLOR"))) setField(o.fields, "*LIGHT_COLOR", now);
    }
    float intensity = 0;
    readReal(fieldOf(o.fields, "*LIGHT_INTENS"), intensity);
    if (std::fabs(std::max(0.0, double(intensity)) - l.intensity) > 1e-6 * std::max(1.0, l.intensity))
      setField(o.fields, "*LIGHT_INTENS", realText(l.intensity));
    // The range is the far attenuation's end where it is on (only the low byte says so). A light
    // without a range says nothing of it: Blender neither reads nor writes one, so its absence is no
    // edit (taking it for one would switch off the attenuation of every light that went through it).
    int64_t useFar = 0;
    float end = 0;
    readInteger(fieldOf(o.fields, "*USE FAR ATTENUATION ="), useFar);
    readReal(fieldOf(o.fields, "*LIGHT_ATTNEND"), end);
    // A glTF without a range says nothing: Blender keeps no range of a light.
    const double range = (useFar & 0xFF) != 0 && end > 0 ? end / kInchesPerMetre : 0;
    if (l.range > 0 && std::fabs(range - l.range) > 1e-6 * std::max(1.0, l.range)) {
      setField(o.fields, "*LIGHT_ATTNEND", realText(l.range * kInchesPerMetre));
      if ((useFar & 0xFF) == 0) setField(o.fields, "*USE FAR ATTENUATION =", "1");
    }
  }

  void userDataEdits(const tinygltf::Node& n, model::Object& o) {
    if (!n.extras.IsObject()) return;
    model::Fields shown;
    for (const std::string& key : n.extras.Keys()) {
      if (key == "gmf") continue;
      const tinygltf::Value& v = n.extras.Get(key);
      shown.emplace_back(key, v.IsString() ? v.Get<std::string>() : v.IsInt() ? std::to_string(v.Get<int>())
                                                              : v.IsNumber() ? realText(v.GetNumberAsDouble())
                                                                             : std::string());
    }
    model::Fields pairs = model::userDataPairs(o.userData);
    auto sorted = [](model::Fields f) {
      std::sort(f.begin(), f.end());
      f.erase(std::unique(f.begin(), f.end(), [](const auto& a, const auto& b) { return a.first == b.first; }), f.end());
      return f;
    };
    if (sorted(pairs) == sorted(shown)) return;
    // Edited in Blender: the lines in the carried order where their keys stay, new keys after.
    std::string text;
    auto add = [&](const std::string& k, const std::string& v) {
      if (!text.empty()) text += "\r\n";
      text += userDataLine(size_t(&n - g_.nodes.data()), k, v);
    };
    std::set<std::string> done;
    for (const auto& [k, v] : pairs)
      for (const auto& [sk, sv] : shown)
        if (sk == k && done.insert(k).second) add(k, sv);
    for (const auto& [sk, sv] : shown)
      if (done.insert(sk).second) add(sk, sv);
    o.userData = text;
  }

  // Per node, the name of the object it became (empty for none), for the physics.
  std::vector<std::string> objectNames() const {
    std::vector<std::string> out(g_.nodes.size());
    for (size_t n = 0; n < g_.nodes.size(); ++n)
      if (nodeObject_[n] >= 0) out[n] = objects_[size_t(nodeObject_[n])].object.name;
    return out;
  }

  // The objects in their carried places, those new in Blender after them.
  void placeObjects() {
    struct Item {
      long place;
      model::Object* object;
      Origins::Origin origin;
    };
    std::vector<Item> items;
    for (auto& [place, o] : placed_)
      items.push_back({place, &o, {origins_.scene, "\"*OBJECT_LIST\" > " + inQuotes(o.keyword) +
                                                        (o.name.empty() ? std::string() : " (" + inQuotes(o.name) + ")") + " > "}});
    for (Placed& p : objects_) {
      placed_.push_back({p.place, std::move(p.object)});
      items.push_back({p.place, nullptr, {nodeName(p.node), ""}});
    }
    for (size_t k = 0; k < items.size(); ++k) items[k].object = &placed_[k].second;
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
      return (a.place < 0 ? LONG_MAX : a.place) < (b.place < 0 ? LONG_MAX : b.place);
    });
    for (Item& item : items) {
      m_->objects.push_back(std::move(*item.object));
      origins_.objects.push_back(std::move(item.origin));
    }
    placed_.clear();
  }

  // What follows an edit: records naming a renamed object take its new name (disabled pairs too), a
  // rigid body's copy of a moved object's transform moves by the same change, and a copy of an object
  // with a rigid body gets a rigid body and disabled pairs of its own.
  void followEdits() {
    std::map<std::string, std::string> renamed;
    std::map<std::string, Move> changes;
    std::vector<Copy> copies;
    for (const Placed& p : objects_) {
      if (!p.hasCarried) continue;
      const Move move{p.change, p.carriedTransform, p.object.transform};
      if (p.copy) copies.push_back({p.carriedName, p.object.name, move, p.moved});
      else if (p.object.name != p.carriedName) renamed[p.carriedName] = p.object.name;
      if (!p.copy && p.moved) changes[p.carriedName] = move;
    }
    // The copies by the carried name of their original: each rigid body finds its own at once.
    std::map<std::string, std::vector<const Copy*>> copiesOf;
    for (const Copy& copy : copies) copiesOf[copy.carriedName].push_back(&copy);
    for (auto& [place, o] : placed_) follow(o.record, renamed, changes, copiesOf);
    for (auto& [place, o] : placed_)
      if (o.record.keyword == "*GMID_HAVOK_RBCOLLECTION") pairCopies(o.record, copies, renamed);
    warnOfDeletedBodies();
    for (Placed& p : objects_)
      if (auto it = renamed.find(p.object.parentName); it != renamed.end() && !p.copy) p.object.parentName = it->second;
  }

  // An object deleted in Blender leaves the Havok records that name it as they were (the import
  // builds no Havok records); each rigid body that now names no object says so.
  void warnOfDeletedBodies() {
    std::set<long> places;
    long last = -1;
    for (const Placed& p : objects_)
      if (p.place >= 0) places.insert(p.place), last = std::max(last, p.place);
    for (const auto& [place, o] : placed_)
      if (place >= 0) places.insert(place), last = std::max(last, place);
    if (long(places.size()) == last + 1) return;  // every carried object is there
    std::set<std::string> names;
    for (const Placed& p : objects_) names.insert(p.object.name);
    std::vector<const model::Record*> todo;
    for (const auto& [place, o] : placed_) todo.push_back(&o.record);
    while (!todo.empty()) {
      const model::Record* r = todo.back();
      todo.pop_back();
      if (r->keyword == "*GMID_HAVOK_RIGIDBODY") {
        const std::string body(r->value("*NODE_NAME"));
        if (!names.count(body) && !physics_)
          warn("rigid body " + body + " names no object of the model (deleted in the glTF?); its Havok records are "
               "kept as they were");
      }
      for (const model::Record& c : r->children) todo.push_back(&c);
    }
  }

  static bool namesObject(const std::string& tag) {
    return tag == "*NODE_NAME" || tag == "*GEOMETRY_PROXY_NAME" || tag == "*DISPLAY_PROXY_NAME" || tag == "*BODY1" ||
           tag == "*BODY2";
  }

  // An object's move: the change from its carried transform to its new one, and both.
  struct Move {
    model::Transform change, from, to;
  };

  struct Copy {
    std::string carriedName, name;
    Move move;  // from the original's carried transform to the copy's
    bool moved = false;
  };

  void follow(model::Record& r, const std::map<std::string, std::string>& renamed,
              const std::map<std::string, Move>& changes,
              const std::map<std::string, std::vector<const Copy*>>& copiesOf) {
    // Twins are made of the bodies given, never of a twin (a copy named as its original would
    // otherwise make twins without end); each is copied by its place, as the list grows.
    const size_t given = r.children.size();
    for (size_t c = 0; c < r.children.size(); ++c) {
      if (r.children[c].keyword == "*GMID_HAVOK_RIGIDBODY") {
        const std::string body(r.children[c].value("*NODE_NAME"));
        if (auto copiesIt = copiesOf.find(body); c < given && copiesIt != copiesOf.end())
          for (const Copy* copy : copiesIt->second) {
            // The copy's own body: named after it, where the copy stands.
            model::Record twin = r.children[c];
            rename(twin, copy->carriedName, copy->name);
            if (copy->moved)
              for (model::Record& tm : twin.children)
                if (tm.keyword == "*NODE_TM") moveBy(tm, copy->move);
            r.children.push_back(std::move(twin));
          }
        if (auto it = changes.find(body); it != changes.end())
          for (model::Record& tm : r.children[c].children)
            if (tm.keyword == "*NODE_TM") moveBy(tm, it->second);
      }
      follow(r.children[c], renamed, changes, copiesOf);
    }
    for (auto& [tag, value] : r.fields)
      if (namesObject(tag))
        if (auto it = renamed.find(value); it != renamed.end()) value = it->second;
    if (r.keyword == "*GMID_HAVOK_DIS_COLLISION_PAIRS")
      for (auto& [tag, value] : r.fields) renamePair(tag, value, renamed);
  }

  // A disabled pair's line "{ A<TAB>B  }" (held as "{ A" and "B  }") with a renamed body's new name.
  static void renamePair(std::string& tag, std::string& value, const std::map<std::string, std::string>& renamed) {
    static constexpr std::string_view kOpen = "{ ", kClose = "  }";
    if (!tag.starts_with(kOpen) || !value.ends_with(kClose)) return;
    if (auto it = renamed.find(tag.substr(kOpen.size())); it != renamed.end()) tag = std::string(kOpen) + it->second;
    if (auto it = renamed.find(value.substr(0, value.size() - kClose.size())); it != renamed.end())
      value = it->second + std::string(kClose);
  }

  // A copy collides with nothing its original does not: each disabled pair that names the original
  // gets a twin that names the copy instead, after the collection's pairs, and the collection's two
  // counts of them follow. Only where the list is plain (one list, its lines "{ A<TAB>B  }", and both
  // counts the number of lines); otherwise the list stays as it was, and the import says so.
  void pairCopies(model::Record& collection, const std::vector<Copy>& copies,
                  const std::map<std::string, std::string>& renamed) {
    static constexpr std::string_view kOpen = "{ ", kClose = "  }";
    std::vector<model::Record*> lists;
    for (model::Record& c : collection.children)
      if (c.keyword == "*GMID_HAVOK_DIS_COLLISION_PAIRS") lists.push_back(&c);
    if (lists.empty()) return;
    std::vector<std::pair<std::string, std::string>> pairs;  // the names of each pair line
    model::Fields& fields = lists.front()->fields;
    size_t count = fields.size();  // the place of its count line
    bool plain = lists.size() == 1;
    for (size_t f = 0; f < fields.size(); ++f) {
      const auto& [tag, value] = fields[f];
      if (tag == "*COUNT") {
        plain = plain && count == fields.size();
        count = f;
      } else if (tag.starts_with(kOpen) && value.ends_with(kClose) && tag.find('\t') == std::string::npos) {
        pairs.emplace_back(tag.substr(kOpen.size()), value.substr(0, value.size() - kClose.size()));
      } else {
        plain = false;
      }
    }
    std::string* total = nullptr;
    for (auto& [tag, value] : collection.fields)
      if (tag == "*NUM_DISABLED_PAIRS") plain = plain && !total, total = &value;
    const std::string lines = std::to_string(pairs.size());
    plain = plain && count < fields.size() && total && fields[count].second == lines && *total == lines;
    // The pairs by each name they hold, in their order: each copy finds its original's at once.
    std::map<std::string_view, std::vector<size_t>> pairsOf;
    for (size_t k = 0; k < pairs.size(); ++k)
      if (pairs[k].first != pairs[k].second) {
        pairsOf[pairs[k].first].push_back(k);
        pairsOf[pairs[k].second].push_back(k);
      }
    size_t added = 0;
    for (const Copy& copy : copies) {
      // The pairs already name a renamed original by its new name.
      const auto it = renamed.find(copy.carriedName);
      const std::string& original = it != renamed.end() ? it->second : copy.carriedName;
      std::vector<std::pair<std::string, std::string>> twins;
      const auto named = pairsOf.find(original);
      if (named == pairsOf.end()) continue;
      for (size_t k : named->second) {
        const auto& [first, second] = pairs[k];
        if (first == original) twins.emplace_back(copy.name, second);
        if (second == original) twins.emplace_back(first, copy.name);
      }
      if (twins.empty()) continue;
      if (!plain) {
        warn("the copy " + copy.name + " of " + copy.carriedName + " has no disabled collision pairs of its own: " +
             "the pair list of " + std::string(collection.value("*NODE_NAME")) +
             " is not one list whose counts are its lines, so it is kept as it was");
        continue;
      }
      for (const auto& [first, second] : twins)
        fields.emplace_back(std::string(kOpen) + first, second + std::string(kClose));
      added += twins.size();
    }
    if (!plain || !added) return;
    fields[count].second = *total = std::to_string(pairs.size() + added);
  }

  static void rename(model::Record& r, const std::string& from, const std::string& to) {
    for (auto& [tag, value] : r.fields)
      if (namesObject(tag) && tag != "*BODY1" && tag != "*BODY2" && value == from) value = to;
    for (model::Record& c : r.children) rename(c, from, to);
  }

  static void moveBy(model::Record& tm, const Move& move) {
    // A copy that was the object's transform (most are) becomes the new one exactly, rather than
    // the old one through the change with its rounding.
    const model::Transform copy = transformOf(tm);
    const model::Transform t = copy.rows == move.from.rows ? move.to : rounded(copy.then(move.change));
    for (auto& [tag, value] : tm.fields)
      for (size_t row = 0; row < 4; ++row)
        if (tag == "*TM_ROW" + std::to_string(row) || tag.starts_with("*TM_ROW" + std::to_string(row) + " ")) {
          tag = "*TM_ROW" + std::to_string(row);
          value.clear();
          for (size_t c = 0; c < 3; ++c) {
            if (c) value += '\t';
            appendReal(value, float(t.rows[row][c]));
          }
        }
  }

  // The object a node without gmfkit's extras stands for, or -1 for none.
  int newObject(size_t i, const Matrix& world, int parent) {
    const tinygltf::Node& n = g_.nodes[i];
    if (n.skin >= 0) warn(nodeName(i) + ": its skin is left out");
    model::Object o;
    o.name = objectName(i);
    o.hasTransform = true;
    // Under an object of a file whose node matrices are the transforms themselves, the node's own.
    o.transform = gameTransform(parent >= 0 && !relative_ ? localMatrix(n) : world, o.name);
    if (parent >= 0) o.parentName = objects_[size_t(parent)].object.name;
    int light = -1;
    if (auto it = n.extensions.find("KHR_lights_punctual"); it != n.extensions.end() && it->second.Has("light"))
      light = it->second.Get("light").GetNumberAsInt();
    if (n.mesh >= 0 && size_t(n.mesh) < g_.meshes.size()) {
      o.kind = model::Kind::Geometry;
      o.keyword = "*GEOMOBJECT";
      o.fields = {{"*NODE_SHADEVERTS", "0"}};
      if (!geometry(size_t(n.mesh), o)) return -1;
    } else if (light >= 0 && size_t(light) < g_.lights.size()) {
      const tinygltf::Light& l = g_.lights[size_t(light)];
      if (l.type != "point") {
        warn(nodeName(i) + ": a " + l.type + " light is left out; the game's lights are points");
        return -1;
      }
      if (!realLight(i, l)) return -1;
      o.kind = model::Kind::Light;
      o.keyword = "*LIGHT";
      const double c[3] = {l.color.size() == 3 ? l.color[0] : 1, l.color.size() == 3 ? l.color[1] : 1,
                           l.color.size() == 3 ? l.color[2] : 1};
      const bool far = l.range > 0;
      o.fields = {{"*LIGHT_TYPE", "Omni"},
                  {"*LIGHT_SHADOWS", "Off"},
                  {"*LIGHT_USELIGHT", "1"},
                  {"*LIGHT_SPOTSHAPE", "Circle"},
                  {"*LIGHT_COLOR", colourText(c[0], c[1], c[2])},
                  {"*LIGHT_INTENS", realText(l.intensity)},
                  {"*LIGHT_ASPECT", "-1"},
                  {"*LIGHT_ATTNSTART", "0"},
                  {"*LIGHT_ATTNEND", far ? realText(l.range * kInchesPerMetre) : "0"},
                  {"*LIGHT_TDIST", "-1"},
                  {"*USE FAR ATTENUATION =", far ? "1" : "0"}};
    } else if (n.camera >= 0) {
      warn(nodeName(i) + ": a camera made outside the game's files is left out");
      return -1;
    } else if (gltfphysics::isBody(n)) {
      // A rigid body of no mesh holding others (a compound's group): the game's face-less object.
      o.kind = model::Kind::Geometry;
      o.keyword = "*GEOMOBJECT";
      o.fields = {{"*NODE_SHADEVERTS", "0"}};
      o.mesh.fields = {{"*TIMEVALUE", "0"},
                       {"*MESH_NUMVERTEX", "0"},
                       {"*MESH_NUMFACES", "0"},
                       {"*BACKFACE_CULL", "1"},
                       {"*MATERIAL_REF", "-1"}};
    } else {
      o.kind = model::Kind::AttachmentPoint;
      o.keyword = "*GMID_ATTACHMENTPT";
      o.userData = userData(i, n.extras);
    }
    Placed p;
    p.node = i;
    p.object = std::move(o);
    objects_.push_back(std::move(p));
    return int(objects_.size() - 1);
  }

  // An empty's custom properties as "KEY = VALUE" lines.
  std::string userData(size_t node, const tinygltf::Value& extras) {
    std::string out;
    if (!extras.IsObject()) return out;
    for (const std::string& key : extras.Keys()) {
      const tinygltf::Value& v = extras.Get(key);
      std::string text;
      if (v.IsString()) text = v.Get<std::string>();
      else if (v.IsInt()) text = std::to_string(v.Get<int>());
      else if (v.IsNumber()) text = realText(v.GetNumberAsDouble());
      else if (v.IsBool()) text = v.Get<bool>() ? "1" : "0";
      else continue;
      if (!out.empty()) out += "\r\n";
      out += userDataLine(node, key, text);
    }
    return out;
  }

  // One "KEY = VALUE" line of user data from a custom property: a line break or another control
  // character in either would start a line of its own, so it becomes "_", and the import says so.
  std::string userDataLine(size_t node, const std::string& key, const std::string& value) {
    std::string line = lineSafe(key) + " = " + lineSafe(value);
    if (line != key + " = " + value)
      warn(nodeName(node) + ": its custom property " + inQuotes(key) + " = " + inQuotes(value) +
           " holds a line break or another control character, each written as \"_\" in its user data line " +
           inQuotes(line));
    return line;
  }

  // The materials of a mesh made from the glTF's primitives: each primitive's material id, and the
  // material the mesh names.
  struct Slots {
    std::vector<int> slots;        // distinct glTF materials in order of first use (-1 for glTF's default)
    std::vector<int32_t> slotOf;   // per primitive, its faces' material id
    std::optional<int32_t> listed;  // the carried list's material all primitives use, where they do
  };
  Slots slotsOf(const tinygltf::Mesh& mesh) {
    Slots out;
    std::vector<int> materials;  // glTF material per primitive
    for (const auto& p : mesh.primitives) materials.push_back(p.material);
    for (int mat : materials)
      if (std::find(out.slots.begin(), out.slots.end(), mat) == out.slots.end()) out.slots.push_back(mat);
    for (int mat : materials)
      out.slotOf.push_back(int32_t(std::find(out.slots.begin(), out.slots.end(), mat) - out.slots.begin()));
    // Materials of the carried list (a new mesh given an existing material in Blender) stay theirs:
    // the mesh names the list's material and its faces the sub-materials.
    std::vector<std::vector<long>> places;
    for (int mat : materials) places.push_back(materialPlace(mat));
    const bool listed = !places.empty() && std::all_of(places.begin(), places.end(), [&](const std::vector<long>& p) {
      return !p.empty() && p[0] == places[0][0] && carriedMaterial(p) != nullptr;
    });
    if (listed) {
      for (size_t k = 0; k < places.size(); ++k) out.slotOf[k] = places[k].size() >= 2 ? int32_t(places[k][1]) : 0;
      out.listed = int32_t(places[0][0]);
    }
    return out;
  }

  bool geometry(size_t meshIndex, model::Object& o) {
    const tinygltf::Mesh& mesh = g_.meshes[meshIndex];
    const Slots s = slotsOf(mesh);
    const std::vector<int>& slots = s.slots;
    bool doubleSided = false;
    for (int mat : slots)
      if (mat >= 0 && size_t(mat) < g_.materials.size() && g_.materials[size_t(mat)].doubleSided) doubleSided = true;
    std::string why = buildMesh(g_, mesh, s.slotOf, o.mesh);
    if (!why.empty()) {
      r_.error = meshName(meshIndex) + " (node \"" + o.name + "\"): " + why;
      ok_ = false;
      return false;
    }
    o.mesh.fields = {{"*TIMEVALUE", "0"}};
    o.mesh.backfaceCull = !doubleSided;
    o.mesh.materialRef = s.listed ? *s.listed : slots.empty() ? -1 : materialFor(slots);
    return true;
  }

  // The material of a mesh whose primitives use these glTF materials: a Standard one for one, a
  // Multi/Sub-Object one of them for more.
  int32_t materialFor(const std::vector<int>& slots) {
    if (auto it = made_.find(slots); it != made_.end()) return it->second;
    model::Material mat;
    if (slots.size() == 1) {
      mat = standard(slots[0]);
    } else {
      mat.name = "Multi " + std::to_string(m_->materials.size());
      mat.fields = materialFields(mat.name, "Multi/Sub-Object", "0x969696", 0.1, 0);
      for (size_t k = 0; k < slots.size(); ++k) {
        mat.subMaterials.push_back(standard(slots[k]));
        mat.subMaterials.back().fields[0].second = std::to_string(k);
      }
    }
    const auto index = int32_t(m_->materials.size());
    mat.fields[0].second = std::to_string(index);
    m_->materials.push_back(std::move(mat));
    made_.emplace(slots, index);
    return index;
  }

  static model::Fields materialFields(const std::string& name, const std::string& kind, const std::string& colour,
                                      double shine, double transparency) {
    return {{"*MATERIAL_REF_NO", "0"},
            {"*MATERIAL_NAME", name},
            {"*MATERIAL_CLASS", kind},
            {"*MATERIAL_AMBIENT", colour},
            {"*MATERIAL_DIFFUSE", colour},
            {"*MATERIAL_SPECULAR", "0xE5E5E5"},
            {"*MATERIAL_SHINE", realText(shine)},
            {"*MATERIAL_SHINESTRENGTH", "0"},
            {"*MATERIAL_TRANSPARENCY", realText(transparency)},
            {"*MATERIAL_WIRESIZE", "1"},
            {"*MATERIAL_SHADING", "Blinn"},
            {"*MATERIAL_XP_FALLOFF", "0"},
            {"*MATERIAL_SELFILLUM", "0"},
            {"*MATERIAL_FALLOFF", "In"},
            {"*MATERIAL_XP_TYPE", "Filter"}};
  }

  model::Material standard(int index) {
    model::Material mat;
    if (index < 0 || size_t(index) >= g_.materials.size()) {
      mat.name = "Default";
      mat.fields = materialFields(mat.name, "Standard", "0xFFFFFF", 0, 0);
      return mat;
    }
    const tinygltf::Material& gm = g_.materials[size_t(index)];
    const auto& pbr = gm.pbrMetallicRoughness;
    const auto& f = pbr.baseColorFactor;
    const double alpha = f.size() == 4 ? std::clamp(f[3], 0.0, 1.0) : 1.0;
    mat.name = lineSafe(gm.name.empty() ? "Material " + std::to_string(index) : gm.name);
    warnOfName("material " + inQuotes(gm.name), gm.name);
    const std::string colour = f.size() >= 3 ? colourText(f[0], f[1], f[2]) : "0xFFFFFF";
    const bool blends = gm.alphaMode == "BLEND" || gm.alphaMode == "MASK";
    const double shine = std::clamp(1.0 - pbr.roughnessFactor, 0.0, 1.0);
    std::optional<size_t> bitmap;
    if (pbr.baseColorTexture.index >= 0) bitmap = bitmapOf(pbr.baseColorTexture.index, blends);
    // With a bitmap the colour of the texture is shown; the factor's alpha still says how clear it is.
    mat.fields = materialFields(mat.name, "Standard", colour, shine, bitmap && r_.bitmaps[*bitmap].alpha ? 0 : 1 - alpha);
    if (bitmap) {
      const Bitmap& b = r_.bitmaps[*bitmap];
      mat.maps.push_back(map("MAP_DIFFUSE", b.name));
      if (b.alpha) mat.maps.push_back(map("MAP_OPACITY", b.name));
    }
    return mat;
  }

  static model::Map map(const std::string& slot, const std::string& bitmap) {
    model::Map m;
    m.slot = slot;
    m.name = bitmap;
    m.mapClass = "Bitmap";
    m.bitmap = bitmap;
    m.amount = 1;
    m.channel = 1;
    m.fields = {{"*MAP_TYPE", "Screen"},        {"*UVW_U_OFFSET", "0"},   {"*UVW_V_OFFSET", "0"},
                {"*UVW_U_TILING", "1"},         {"*UVW_V_TILING", "1"},   {"*UVW_ANGLE", "0"},
                {"*UVW_BLUR", "1"},             {"*UVW_BLUR_OFFSET", "0"}, {"*UVW_NOISE_AMT", "1"},
                {"*UVW_NOISE_SIZE", "1"},       {"*UVW_NOISE_LEVEL", "1"}, {"*UVW_NOISE_PHASE", "0"},
                {"*BITMAP_FILTER", "Pyramidal"}};
    return m;
  }

  // The bitmap a texture becomes, once per image and alpha; none when its image cannot be read.
  std::optional<size_t> bitmapOf(int texture, bool withAlpha) {
    if (texture < 0 || size_t(texture) >= g_.textures.size()) return std::nullopt;
    const int source = g_.textures[size_t(texture)].source;
    if (source < 0 || size_t(source) >= g_.images.size()) return std::nullopt;
    const tinygltf::Image& img = g_.images[size_t(source)];
    if (img.image.empty() || img.width <= 0 || img.height <= 0) return std::nullopt;
    bool alpha = false;
    if (withAlpha)
      for (size_t p = 3; p < img.image.size(); p += 4)
        if (img.image[p] != 255) {
          alpha = true;
          break;
        }
    const auto key = std::make_pair(source, alpha);
    if (auto it = bitmaps_.find(key); it != bitmaps_.end()) return it->second;
    std::string stem = img.name.empty() ? fs::path(img.uri).stem().string() : img.name;
    stem = fs::path(fileNameOf(stem)).stem().string();
    if (stem.empty()) stem = "bitmap";
    const std::string wanted = stem + (alpha ? ".tga" : ".bmp");
    std::string name = wanted;
    // maps/ is one folder on Windows, where names that differ in case only are one file.
    auto taken = [&](const std::string& n) {
      return std::any_of(usedNames_.begin(), usedNames_.end(), [&](const std::string& u) { return sameCase(u, n); });
    };
    for (int k = 2; taken(name); ++k) name = stem + "_" + std::to_string(k) + (alpha ? ".tga" : ".bmp");
    if (name != wanted) {
      const auto other = std::find_if(usedNames_.begin(), usedNames_.end(), [&](const std::string& u) { return sameCase(u, wanted); });
      warn("image " + (img.name.empty() ? std::to_string(source) : "\"" + img.name + "\"") + " is written as " + name +
           ": " + *other + " is another of the model's bitmaps" +
           (*other == wanted ? std::string()
                             : ", and " + wanted + " differs from it in case only: on Windows, maps/ would hold one file for both"));
    }
    usedNames_.insert(name);
    if (!powerOfTwo(img.width) || !powerOfTwo(img.height))
      warn("image " + name + " is " + std::to_string(img.width) + " x " + std::to_string(img.height) +
           ", not a power of two in each direction as the game's bitmaps are");
    Bitmap b;
    b.name = name;
    b.width = img.width;
    b.height = img.height;
    b.alpha = alpha;
    b.rgba = img.image;
    r_.bitmaps.push_back(std::move(b));
    bitmaps_.emplace(key, r_.bitmaps.size() - 1);
    return r_.bitmaps.size() - 1;
  }

  struct Placed {
    size_t node = 0;  // the glTF node it stands for
    long place = -1;  // in the carried object list; -1 for an object new in Blender
    model::Object object;
    std::string carriedName;
    model::Transform carriedTransform, change;
    bool hasCarried = false, moved = false, copy = false;
  };

  const tinygltf::Model& g_;
  fs::path source_;
  ImportResult& r_;
  Origins& origins_;
  model::Model* m_ = nullptr;
  std::vector<Placed> objects_;                           // the nodes' objects, as they are met
  std::vector<std::pair<long, model::Object>> placed_;    // the carried objects without a node
  std::vector<bool> copy_;
  bool relative_ = true;  // node matrices relative to the parent's transform (or the transform itself)
  std::set<const model::Material*> edited_;
  bool ok_ = true;
  size_t carriedMaterials_ = 0;  // the scene's carried list, which carried references name
  std::vector<bool> helper_;  // per node: the physics' own (gltfphysics::helperNodes)
  std::vector<int> nodeObject_;  // per node, its object in objects_ (-1 for none)
  bool physics_ = false;         // the glTF says its physics (KHR_physics_rigid_bodies)
  std::vector<int> parent_;  // each node's parent, -1 for none
  std::unordered_set<std::string> carriedNames_;  // the *NODE_NAME of every node's carried record
  bool carriedNamesKnown_ = false;
  std::unordered_set<std::string> warned_;
  std::map<std::vector<int>, int32_t> made_;
  std::map<std::pair<int, bool>, size_t> bitmaps_;
  std::set<std::string> usedNames_;
  std::set<std::string> carriedPictures_;  // the stems of the carried materials' diffuse bitmaps

 public:
  bool ok() const { return ok_; }
};

ImportResult importOrThrow(const fs::path& source, const ImportOptions& options) {
  ImportResult result;
  ReadOptions reading;
  reading.allowOutside = options.allowOutside;
  const ReadOptions::InMemory memory{options.gltfBytes, options.files};
  if (options.files) reading.memory = &memory;
  Source src = readSource(source, reading);
  if (options.read) options.read();
  if (!src.error.empty()) {
    result.error = src.error;
    return result;
  }
  result.warnings = std::move(src.warnings);
  model::Model m;
  Origins origins;
  {
    Importer importer(src.gltf, source, result, origins);
    if (!importer.build(m) || !importer.ok()) {
      result.bitmaps.clear();
      return result;
    }
    for (const tinygltf::Material& gm : src.gltf.materials) {
      // The glTF material that stands for a carried one says which: "R" (or "R S" for a sub-material).
      const tinygltf::Value* b = gmfOf(gm.extras);
      int64_t at = -1;
      if (!b || readInteger(ownText(*b, "material"), at) != NumberStatus::Ok || at < 0 || size_t(at) >= m.materials.size())
        continue;
      if (origins.materials.size() <= size_t(at)) origins.materials.resize(size_t(at) + 1);
      if (origins.materials[size_t(at)].empty()) origins.materials[size_t(at)] = "glTF material \"" + gm.name + "\"";
    }
  }
  src.gltf = {};  // all of it is in the model now: not held while the document is written
  std::vector<std::string> notes;
  DocumentWriter out;
  if (options.document) out.streamTo(options.document);
  try {
    if (options.document && options.documentSize) {
      size_t size = 0;
      DocumentWriter measure;
      measure.streamTo([&size](std::string_view block) { size += block.size(); });
      model::writeDocument(m, measure);
      options.documentSize(size + measure.text().size());
    }
    model::writeDocument(m, out, &notes);
  } catch (const model::LineError& e) {
    result.error = origins.of(e);
    result.bitmaps.clear();
    return result;
  }
  for (std::string& n : notes) result.warnings.push_back(std::move(n));
  // Texts that will not read back as they are (a TAB or line break in a name), as the writer found them.
  for (const WriterNote& n : out.notes()) result.warnings.push_back(n.message);
  if (!options.document) result.document = std::move(out.text());
  else if (!out.text().empty()) {
    options.document(out.text());
    out.text().clear();
  }
  result.ok = true;
  return result;
}

}  // namespace

ImportResult importFile(const fs::path& source, const ImportOptions& options) {
  try {
    return importOrThrow(source, options);
  } catch (const std::bad_alloc&) {
    ImportResult r;
    r.error = "there is not enough memory to import it";
    return r;
  } catch (const std::exception& e) {
    ImportResult r;
    r.error = e.what();
    return r;
  }
}

bool looksLikeGltf(std::string_view firstBytes) {
  if (firstBytes.substr(0, 4) == "glTF") return true;
  size_t i = 0;
  if (firstBytes.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  auto blanks = [&] {
    while (i < firstBytes.size() && (firstBytes[i] == ' ' || firstBytes[i] == '\t' || firstBytes[i] == '\r' ||
                                     firstBytes[i] == '\n'))
      ++i;
  };
  blanks();
  if (i >= firstBytes.size() || firstBytes[i] != '{') return false;
  // A JSON object with an "asset" member: the member may stand anywhere among the first bytes.
  return firstBytes.find("\"asset\"", i) != std::string_view::npos;
}

}  // namespace gmf::gltfimport
