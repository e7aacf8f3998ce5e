#include "gltf/physics.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <stdexcept>

#include "format/real_chars.hpp"
#include "format/real_text.hpp"
#include "gltf/matrix.hpp"

namespace gmf::gltfphysics {
namespace {

using model::Record;
using model::Vec3;
using tinygltf::Value;
using gltfmatrix::Matrix;
using gltfmatrix::identity;
using gltfmatrix::multiply;

constexpr const char* kRigidBodies = "KHR_physics_rigid_bodies";
constexpr const char* kImplicitShapes = "KHR_implicit_shapes";

// ---- shared arithmetic: the game's rows and glTF's matrices, conjugated by F = diag(1, 1, -1) ----

// The inverse of an affine matrix (identity where it has none).
Matrix inverse(const Matrix& m) {
  const double a = m[0], b = m[4], c = m[8], d = m[1], e = m[5], f = m[9], g = m[2], h = m[6], i = m[10];
  const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  if (!(std::fabs(det) > 1e-300) || !std::isfinite(det)) return identity();
  Matrix r{};
  r[0] = (e * i - f * h) / det;
  r[4] = (c * h - b * i) / det;
  r[8] = (b * f - c * e) / det;
  r[1] = (f * g - d * i) / det;
  r[5] = (a * i - c * g) / det;
  r[9] = (c * d - a * f) / det;
  r[2] = (d * h - e * g) / det;
  r[6] = (b * g - a * h) / det;
  r[10] = (a * e - b * d) / det;
  for (int k = 0; k < 3; ++k)
    r[size_t(12 + k)] = -(r[size_t(k)] * m[12] + r[size_t(4 + k)] * m[13] + r[size_t(8 + k)] * m[14]);
  r[15] = 1;
  return r;
}

Matrix gltfOf(const model::Transform& t) {
  const auto& r = t.rows;
  return {r[0][0],  r[0][1],  -r[0][2], 0, r[1][0], r[1][1], -r[1][2], 0,
          -r[2][0], -r[2][1], r[2][2],  0, r[3][0], r[3][1], -r[3][2], 1};
}

model::Transform gameOf(const Matrix& g) {
  model::Transform t;
  t.rows = {{{g[0], g[1], -g[2]}, {g[4], g[5], -g[6]}, {-g[8], -g[9], g[10]}, {g[12], g[13], -g[14]}}};
  for (auto& row : t.rows)
    for (double& v : row) v += 0.0;  // no -0 made of glTF's 0
  return t;
}

Matrix localMatrix(const tinygltf::Node& n) {
  if (n.matrix.size() == 16) {
    Matrix m;
    std::copy(n.matrix.begin(), n.matrix.end(), m.begin());
    for (double v : m)
      if (!std::isfinite(v)) return identity();
    return m;
  }
  double t[3] = {0, 0, 0}, q[4] = {0, 0, 0, 1}, s[3] = {1, 1, 1};
  if (n.translation.size() == 3) std::copy(n.translation.begin(), n.translation.end(), t);
  if (n.rotation.size() == 4) std::copy(n.rotation.begin(), n.rotation.end(), q);
  if (n.scale.size() == 3) std::copy(n.scale.begin(), n.scale.end(), s);
  for (double v : t) if (!std::isfinite(v)) return identity();
  for (double v : q) if (!std::isfinite(v)) return identity();
  for (double v : s) if (!std::isfinite(v)) return identity();
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  return {(1 - 2 * (y * y + z * z)) * s[0], 2 * (x * y + z * w) * s[0],       2 * (x * z - y * w) * s[0],       0,
          2 * (x * y - z * w) * s[1],       (1 - 2 * (x * x + z * z)) * s[1], 2 * (y * z + x * w) * s[1],       0,
          2 * (x * z + y * w) * s[2],       2 * (y * z - x * w) * s[2],       (1 - 2 * (x * x + y * y)) * s[2], 0,
          t[0],                             t[1],                             t[2],                             1};
}

// Per node, its parent (-1 at the top) and its matrix in the world: each node once, whatever its
// children lists hold (a node named twice keeps its first parent; a loop is cut where it closes).
struct Tree {
  std::vector<int> parent;
  std::vector<Matrix> world;
  std::vector<bool> shown;  // reached from a scene (every node where the glTF has no scene)
  std::vector<int> order;   // every node, each after its parent
};

Tree treeOf(const tinygltf::Model& g) {
  const size_t n = g.nodes.size();
  Tree t{std::vector<int>(n, -1), std::vector<Matrix>(n, identity()), std::vector<bool>(n, g.scenes.empty()), {}};
  std::vector<bool> seen(n, false);
  std::vector<int> order;
  auto walk = [&](int root) {
    if (root < 0 || size_t(root) >= n || seen[size_t(root)]) return;
    std::vector<int> todo{root};
    seen[size_t(root)] = true;
    t.order.push_back(root);
    t.world[size_t(root)] = localMatrix(g.nodes[size_t(root)]);
    while (!todo.empty()) {
      const int at = todo.back();
      todo.pop_back();
      for (int c : g.nodes[size_t(at)].children) {
        if (c < 0 || size_t(c) >= n || seen[size_t(c)]) continue;
        seen[size_t(c)] = true;
        t.parent[size_t(c)] = at;
        t.order.push_back(c);
        t.world[size_t(c)] = multiply(t.world[size_t(at)], localMatrix(g.nodes[size_t(c)]));
        todo.push_back(c);
      }
    }
  };
  for (const tinygltf::Scene& s : g.scenes)
    for (int r : s.nodes) walk(r);
  if (!g.scenes.empty()) t.shown = seen;
  std::vector<bool> child(n, false);
  for (const tinygltf::Node& node : g.nodes)
    for (int c : node.children)
      if (c >= 0 && size_t(c) < n) child[size_t(c)] = true;
  for (size_t i = 0; i < n; ++i)
    if (!child[i]) walk(int(i));
  for (size_t i = 0; i < n; ++i) walk(int(i));
  return t;
}

bool sameMatrix(const Matrix& a, const Matrix& b, double tolerance) {
  for (size_t k = 0; k < 16; ++k)
    if (!(std::fabs(a[k] - b[k]) <= tolerance * std::max(1.0, std::fabs(b[k])))) return false;
  return true;
}

// ---- the records' texts ----

std::string_view valueOf(const Record& r, std::string_view tag) {
  for (const auto& [t, v] : r.fields)
    if (t == tag) return v;
  return {};
}

double number(std::string_view text) {
  float v = 0;
  if (readReal(text, v) == NumberStatus::Ok) return v;
  return parseNumber(text);
}

std::string nameOf(std::string_view text) { return text == "(null)" ? std::string() : std::string(text); }

// The numbers of a line whose values stand after its tag and a blank, TAB-separated ("*POINT 0\t1\t2",
// held as the tag "*POINT 0" and the value "1\t2"), or after the tag's TAB.
std::vector<double> spacedValues(const Record& r, std::string_view tag) {
  for (const auto& [t, v] : r.fields) {
    std::string line;
    if (t == tag) line = v;
    else if (t.size() > tag.size() && t.compare(0, tag.size(), tag) == 0 && t[tag.size()] == ' ')
      line = t.substr(tag.size() + 1) + (v.empty() ? std::string() : "\t" + v);
    else continue;
    std::vector<double> out;
    size_t at = 0;
    while (at <= line.size()) {
      size_t end = line.find_first_of("\t ", at);
      if (end == std::string::npos) end = line.size();
      if (end > at) out.push_back(number(std::string_view(line).substr(at, end - at)));
      at = end + 1;
    }
    return out;
  }
  return {};
}

model::Transform transformOf(const Record& tm) {
  model::Transform t;
  t.name = nameOf(valueOf(tm, "*NODE_NAME"));
  for (size_t row = 0; row < 4; ++row) {
    const std::vector<double> v = spacedValues(tm, "*TM_ROW" + std::to_string(row));
    for (size_t c = 0; c < 3 && c < v.size(); ++c) t.rows[row][c] = float(v[c]);
  }
  return t;
}

const Record* childOf(const Record& r, std::string_view keyword) {
  for (const Record& c : r.children)
    if (c.keyword == keyword) return &c;
  return nullptr;
}

// A pair line as the compile reads it: the first name after "{ " up to the TAB, the second up to
// its first blank.
std::pair<std::string, std::string> pairOf(const std::string& tag, const std::string& value) {
  // The model holds "{ A" and "B  }" (the line split at its TAB); the names may hold blanks.
  const std::string line = value.empty() ? tag : tag + '\t' + value;
  const size_t tab = line.find('\t');
  std::string first = line.substr(0, tab), second = tab == std::string::npos ? std::string() : line.substr(tab + 1);
  if (first.starts_with("{ ")) first = first.substr(2);
  else if (const size_t sp = first.find(' '); sp != std::string::npos) first = first.substr(sp + 1);
  if (second.ends_with("  }")) second.resize(second.size() - 3);
  else if (const size_t sp = second.find(' '); sp != std::string::npos) second = second.substr(0, sp);
  return {first, second};
}

std::pair<std::string, std::string> ordered(std::string a, std::string b) {
  if (b < a) std::swap(a, b);
  return {std::move(a), std::move(b)};
}

bool isPairLine(const std::string& tag) { return !tag.empty() && tag[0] == '{'; }

Record* collectionOf(model::Model& m) {
  for (model::Object& o : m.objects)
    if (o.record.keyword == "*GMID_HAVOK_RBCOLLECTION") return &o.record;
  return nullptr;
}

const Record* collectionOf(const model::Model& m) { return collectionOf(const_cast<model::Model&>(m)); }

// The first placed object of each name, looked up once per body rather than walked.
using Objects = std::map<std::string, int>;

Objects objectsOf(const model::Model& m) {
  Objects out;
  for (size_t i = 0; i < m.objects.size(); ++i)
    if (m.objects[i].hasTransform) out.emplace(m.objects[i].name, int(i));
  return out;
}

int objectNamed(const Objects& objects, const std::string& name) {
  const auto it = objects.find(name);
  return it == objects.end() ? -1 : it->second;
}

Shape shapeOfCode(int64_t code, bool plane) {
  if (plane) return Shape::Plane;
  switch (code) {
    case 0: return Shape::Box;
    case 1: return Shape::Sphere;
    case 5:
    case 6: return Shape::Mesh;
    default: return Shape::ConvexHull;
  }
}

bool namesProxy(int64_t code) { return code == 3 || code == 6; }

Body bodyOf(const model::Model& m, const Objects& objects, const Record& r) {
  Body b;
  b.name = nameOf(valueOf(r, "*NODE_NAME"));
  const double mass = number(valueOf(r, "*MASS"));
  b.hasMass = std::isfinite(mass);
  b.mass = b.hasMass ? mass : 0;
  b.moving = b.mass > 0;
  const double f = number(valueOf(r, "*FRICTION")), e = number(valueOf(r, "*ELASTICITY"));
  if (std::isfinite(f)) b.friction = float(f);
  if (std::isfinite(e)) b.elasticity = float(e);
  const auto code = int64_t(number(valueOf(r, "*SIMULATION_GEOMETRY")));
  b.shape = shapeOfCode(code, valueOf(r, "*HAVOK_GEO_TYPE") == "Plane");
  const std::string proxy = nameOf(valueOf(r, "*GEOMETRY_PROXY_NAME"));
  // The object whose mesh collides, where it has one the glTF can show (a face-less group has none).
  auto shown = [&](const std::string& name) {
    const int o = objectNamed(objects, name);
    if (o < 0) return false;
    const model::Mesh& mesh = m.objects[size_t(o)].mesh;
    return b.shape == Shape::Box || b.shape == Shape::Sphere ? !mesh.vertices.empty() : !mesh.faces.empty();
  };
  if (b.shape != Shape::Plane) {
    if (namesProxy(code) && !proxy.empty() && objectNamed(objects, proxy) >= 0) b.geometry = shown(proxy) ? proxy : "";
    else b.geometry = shown(b.name) ? b.name : "";
  }
  b.zone = number(valueOf(r, "*DISABLE_COLLISIONS")) != 0;
  b.children = size_t(std::max(0.0, number(valueOf(r, "*NUMBER_OF_CHILDREN"))));
  if (const Record* tm = childOf(r, "*NODE_TM")) {
    b.place = transformOf(*tm);
    b.placed = true;
  }
  return b;
}

Hinge hingeOf(const Record& r) {
  Hinge h;
  h.name = nameOf(valueOf(r, "*NODE_NAME"));
  h.body1 = std::string(valueOf(r, "*BODY1"));
  h.body2 = std::string(valueOf(r, "*BODY2"));
  const std::vector<double> p = spacedValues(r, "*POINT"), a = spacedValues(r, "*SPIN_AXIS"),
                            l = spacedValues(r, "*ANGLE_LIMITS"), on = spacedValues(r, "*IS_LIMITED");
  for (size_t k = 0; k < 3; ++k) {
    h.point[k] = k < p.size() ? float(p[k]) : 0.0f;
    h.axis[k] = k < a.size() ? float(a[k]) : 0.0f;
  }
  h.limited = !on.empty() && on[0] != 0;
  h.low = l.size() > 0 ? float(l[0]) : 0.0f;
  h.high = l.size() > 1 ? float(l[1]) : 0.0f;
  return h;
}

std::vector<const Record*> hingeRecords(const model::Model& m) {
  std::vector<const Record*> out;
  for (const model::Object& o : m.objects)
    if (o.record.keyword == "*GMID_HAVOK_CONSTRAINTSOLVER")
      for (const Record& list : o.record.children)
        if (list.keyword == "*GMID_HAVOK_CONSTRAINT_LIST")
          for (const Record& c : list.children)
            if (c.keyword == "*GMID_HAVOK_HINGE_CONSTRAINT") out.push_back(&c);
  return out;
}

std::set<std::pair<std::string, std::string>> pairSet(const Record& collection) {
  std::set<std::pair<std::string, std::string>> out;
  for (const Record& c : collection.children)
    if (c.keyword == "*GMID_HAVOK_DIS_COLLISION_PAIRS")
      for (const auto& [tag, value] : c.fields)
        if (isPairLine(tag)) {
          auto [a, b] = pairOf(tag, value);
          out.insert(ordered(a, b));
        }
  return out;
}

}  // namespace

Physics fromRecords(const model::Model& m) {
  Physics p;
  for (const Record* r : hingeRecords(m)) p.hinges.push_back(hingeOf(*r));
  const Record* collection = collectionOf(m);
  if (!collection) return p;
  const Objects objects = objectsOf(m);
  size_t list = 0;
  std::vector<Body> children;
  for (const Record& c : collection->children) {
    if (c.keyword != "*GMID_HAVOK_RIGIDBODY_LIST") continue;
    for (const Record& r : c.children)
      if (r.keyword == "*GMID_HAVOK_RIGIDBODY") (list == 0 ? p.bodies : children).push_back(bodyOf(m, objects, r));
    ++list;
  }
  // A compound child's group: the body its object hangs from, else the only group there is.
  std::vector<size_t> groups;
  for (size_t i = 0; i < p.bodies.size(); ++i)
    if (p.bodies[i].children > 0) groups.push_back(i);
  for (Body& child : children) {
    const int object = objectNamed(objects, child.name);
    const std::string parent = object >= 0 ? m.objects[size_t(object)].parentName : std::string();
    for (size_t g : groups)
      if (p.bodies[g].name == parent) child.group = parent;
    if (child.group.empty() && groups.size() == 1) child.group = p.bodies[groups[0]].name;
  }
  for (size_t g : groups) {
    Body& group = p.bodies[g];
    double sum = 0;
    bool known = true;
    for (const Body& c : children)
      if (c.group == group.name) sum += c.mass, known = known && c.hasMass;
    group.hasMass = known;
    group.mass = sum;
    group.moving = sum > 0;
  }
  p.bodies.insert(p.bodies.end(), children.begin(), children.end());
  const auto pairs = pairSet(*collection);
  p.pairs.assign(pairs.begin(), pairs.end());
  for (Hinge& h : p.hinges) h.collide = !pairs.count(ordered(h.body1, h.body2));
  return p;
}

// =====================================================================================================
// The export
// =====================================================================================================

namespace {

Value number(double v) { return Value(v); }

// The shortest text of a 32-bit real, as a JSON number: 0.3 rather than 0.30000001192092896.
Value real(float v) {
  const std::string t = realToText(v);
  double d = 0;
  realFromChars(t.data(), t.data() + t.size(), d);
  return Value(d);
}

Value vec(std::initializer_list<double> v) {
  Value::Array a;
  for (double x : v) a.emplace_back(x);
  return Value(std::move(a));
}

Value integers(std::initializer_list<int> v) {
  Value::Array a;
  for (int x : v) a.emplace_back(x);
  return Value(std::move(a));
}

std::vector<double> matrixValues(const Matrix& m) {
  std::vector<double> out(m.begin(), m.end());
  for (double& v : out)
    if (v == 0) v = 0;  // no -0 in the file
  static const Matrix kIdentity = identity();
  if (std::equal(out.begin(), out.end(), kIdentity.begin())) return {};
  return out;
}

Value gmfMarker(const std::string& what, const std::string& name) {
  Value::Object gmf;
  gmf.emplace("physics", Value(what));
  gmf.emplace("name", Value(name));
  Value::Object extras;
  extras.emplace("gmf", Value(std::move(gmf)));
  return Value(std::move(extras));
}

class Writer {
 public:
  Writer(const model::Model& m, const std::vector<int>& nodeOf, tinygltf::Model& g, std::vector<int>& roots)
      : m_(m), objects_(objectsOf(m)), nodeOf_(nodeOf), g_(g), roots_(roots) {}

  void run() {
    const Physics p = fromRecords(m_);
    if (p.bodies.empty() && p.hinges.empty()) return;
    tree_ = treeOf(g_);
    std::vector<int> bodyNode(p.bodies.size(), -1);
    for (size_t b = 0; b < p.bodies.size(); ++b) bodyNode[b] = placeBody(p.bodies[b]);
    rebuildTree();
    std::map<std::string, size_t> firstBody;
    for (size_t b = 0; b < p.bodies.size(); ++b) firstBody.emplace(p.bodies[b].name, b);
    // A pair a hinge covers is its enableCollision; one of two colliding bodies their filters; one
    // where a side has no collider (a compound group) a joint of no limits between them.
    std::vector<bool> written(p.hinges.size(), false);
    for (size_t k = 0; k < p.hinges.size(); ++k) {
      const auto b1 = firstBody.find(p.hinges[k].body1), b2 = firstBody.find(p.hinges[k].body2);
      written[k] = b1 != firstBody.end() && b2 != firstBody.end() && bodyNode[b1->second] >= 0 && bodyNode[b2->second] >= 0;
    }
    std::set<std::pair<std::string, std::string>> uncovered(p.pairs.begin(), p.pairs.end());
    for (size_t k = 0; k < p.hinges.size(); ++k)
      if (written[k]) uncovered.erase(ordered(p.hinges[k].body1, p.hinges[k].body2));
    std::map<std::string, std::set<std::string>> notWith;
    std::vector<std::pair<size_t, size_t>> pairJoints;
    for (const auto& [a, b] : uncovered) {
      const auto ia = firstBody.find(a), ib = firstBody.find(b);
      if (ia == firstBody.end() || ib == firstBody.end() || a == b) continue;  // carried only
      if (bodyNode[ia->second] < 0 || bodyNode[ib->second] < 0) continue;
      if (hasGeometry(p.bodies[ia->second]) && hasGeometry(p.bodies[ib->second]))
        notWith[a].insert(b), notWith[b].insert(a);
      else
        pairJoints.emplace_back(ia->second, ib->second);
    }
    for (size_t b = 0; b < p.bodies.size(); ++b) {
      if (bodyNode[b] < 0) continue;
      const auto it = notWith.find(p.bodies[b].name);
      describeBody(p.bodies[b], bodyNode[b], it == notWith.end() ? nullptr : &it->second);
    }
    rebuildTree();
    for (size_t k = 0; k < p.hinges.size(); ++k)
      if (written[k])
        addHinge(p.hinges[k], bodyNode[firstBody[p.hinges[k].body1]], bodyNode[firstBody[p.hinges[k].body2]]);
    for (const auto& [a, b] : pairJoints) addPairJoint(p.bodies[a].name, p.bodies[b].name, bodyNode[a], bodyNode[b]);
    finish();
  }

 private:
  // The body's node: its object's, where that stands where the body does (and no other body took
  // it); else a node of its own at the top, placed as the body is.
  int placeBody(const Body& b) {
    const int object = objectNamed(objects_, b.name);
    const int node = object >= 0 ? nodeOf_[size_t(object)] : -1;
    if (node >= 0 && !taken_.count(node) &&
        (!b.placed || sameMatrix(tree_.world[size_t(node)], gltfOf(b.place), 1e-5))) {
      taken_.insert(node);
      return node;
    }
    if (!b.placed && b.shape != Shape::Plane) return -1;
    tinygltf::Node n;
    n.name = b.name;
    n.matrix = matrixValues(gltfOf(b.place));
    n.extras = gmfMarker("body", b.name);
    const int index = int(g_.nodes.size());
    g_.nodes.push_back(std::move(n));
    roots_.push_back(index);
    taken_.insert(index);
    return index;
  }

  void rebuildTree() { tree_ = treeOf(g_); }

  bool movingAbove(int node) const {
    for (int p = tree_.parent[size_t(node)]; p >= 0; p = tree_.parent[size_t(p)])
      if (moving_.count(p)) return true;
    return false;
  }

  int meshOf(const std::string& object) const {
    const int o = objectNamed(objects_, object);
    const int node = o >= 0 ? nodeOf_[size_t(o)] : -1;
    return node >= 0 ? g_.nodes[size_t(node)].mesh : -1;
  }

  // The body's geometry as the extension's object, or nothing where the glTF has no mesh for it.
  std::optional<Value> geometryOf(const Body& b) {
    Value::Object geometry;
    switch (b.shape) {
      case Shape::Plane:
        geometry.emplace("shape", Value(planeShape()));
        break;
      case Shape::Box:
      case Shape::Sphere: {
        const int o = b.geometry.empty() ? -1 : objectNamed(objects_, b.geometry);
        if (o < 0) return std::nullopt;
        geometry.emplace("shape", Value(extentShape(m_.objects[size_t(o)].mesh, b.shape == Shape::Sphere)));
        break;
      }
      case Shape::ConvexHull:
      case Shape::Mesh: {
        const int mesh = b.geometry.empty() ? -1 : meshOf(b.geometry);
        if (mesh < 0) return std::nullopt;
        geometry.emplace("mesh", Value(mesh));
        if (b.shape == Shape::ConvexHull) geometry.emplace("convexHull", Value(true));
        break;
      }
      case Shape::None:
        return std::nullopt;
    }
    return Value(std::move(geometry));
  }

  void describeBody(const Body& b, int node, const std::set<std::string>* notWith) {
    Value::Object ext;
    tinygltf::Node& n = g_.nodes[size_t(node)];
    const bool child = !b.group.empty() && movingAbove(node);
    if (!child && b.moving && b.hasMass) {
      Value::Object motion;
      motion.emplace("mass", real(float(b.mass)));
      ext.emplace("motion", Value(std::move(motion)));
      moving_.insert(node);
    } else if (!child && (b.children > 0 || (b.group.empty() && movingAbove(node)))) {
      // A fixed compound group holds its parts as one body; a fixed body below a moving one would
      // be part of it: both stay put, of infinite mass.
      if (b.children > 0) moving_.insert(node);
      Value::Object motion;
      motion.emplace("isKinematic", Value(true));
      ext.emplace("motion", Value(std::move(motion)));
    }
    if (std::optional<Value> geometry = geometryOf(b)) {
      Value::Object use;
      use.emplace("geometry", std::move(*geometry));
      if (notWith) use.emplace("collisionFilter", Value(filter(b.name, *notWith)));
      if (b.zone) {
        ext.emplace("trigger", Value(std::move(use)));
      } else {
        if (b.friction && b.elasticity && std::isfinite(*b.friction) && std::isfinite(*b.elasticity))
          use.emplace("physicsMaterial", Value(material(*b.friction, *b.elasticity)));
        ext.emplace("collider", Value(std::move(use)));
      }
    }
    if (ext.empty() && !child) {
      // Fixed, and nothing the glTF can show collides: still a body, of infinite mass.
      Value::Object motion;
      motion.emplace("isKinematic", Value(true));
      ext.emplace("motion", Value(std::move(motion)));
    }
    if (!ext.empty()) n.extensions[kRigidBodies] = Value(std::move(ext));
  }

  int material(float friction, float elasticity) {
    const auto key = std::make_pair(friction, elasticity);
    if (auto it = materials_.find(key); it != materials_.end()) return it->second;
    Value::Object mat;
    mat.emplace("staticFriction", real(friction));
    mat.emplace("dynamicFriction", real(friction));
    mat.emplace("restitution", real(elasticity));
    const int index = int(materialList_.size());
    materialList_.emplace_back(std::move(mat));
    materials_.emplace(key, index);
    return index;
  }

  // Each body its own system, named after it: a pair is disabled where either side names the other.
  int filter(const std::string& name, const std::set<std::string>& notWith) {
    if (auto it = filters_.find(name); it != filters_.end()) return it->second;
    Value::Array systems, others;
    systems.emplace_back(name);
    for (const std::string& o : notWith) others.emplace_back(o);
    Value::Object f;
    f.emplace("collisionSystems", Value(std::move(systems)));
    f.emplace("notCollideWithSystems", Value(std::move(others)));
    const int index = int(filterList_.size());
    filterList_.emplace_back(std::move(f));
    filters_.emplace(name, index);
    return index;
  }

  int planeShape() {
    if (plane_ < 0) {
      Value::Object s;
      s.emplace("type", Value(std::string("plane")));
      s.emplace("plane", Value(Value::Object{}));
      plane_ = int(shapes_.size());
      shapes_.emplace_back(std::move(s));
    }
    return plane_;
  }

  // The box or sphere about the body's origin that holds its mesh (the game makes its own from the
  // mesh; this is what other readers see).
  int extentShape(const model::Mesh& mesh, bool sphere) {
    double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY}, radius = 0;
    for (const Vec3& v : mesh.vertices) {
      const double p[3] = {v[0], v[1], -double(v[2])};
      if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) continue;
      for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
      radius = std::max(radius, std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]));
    }
    Value::Object s;
    if (sphere) {
      Value::Object params;
      params.emplace("radius", number(std::max(radius, 1e-4)));
      s.emplace("type", Value(std::string("sphere")));
      s.emplace("sphere", Value(std::move(params)));
    } else {
      double size[3];
      for (int k = 0; k < 3; ++k) size[k] = hi[k] >= lo[k] ? std::max(2 * std::max(-lo[k], hi[k]), 1e-4) : 1e-4;
      Value::Object params;
      params.emplace("size", vec({size[0], size[1], size[2]}));
      s.emplace("type", Value(std::string("box")));
      s.emplace("box", Value(std::move(params)));
    }
    shapes_.emplace_back(std::move(s));
    return int(shapes_.size() - 1);
  }

  // The hinge's frame in the game's world: its own transform where that is the pivot and the spin
  // axis (the game's own files), else one made of them. Its local +Y turns.
  static model::Transform frameOf(const Record* record, const Hinge& h) {
    const double len = std::sqrt(double(h.axis[0]) * h.axis[0] + double(h.axis[1]) * h.axis[1] +
                                 double(h.axis[2]) * h.axis[2]);
    double y[3] = {0, 1, 0};
    if (len > 1e-12 && std::isfinite(len)) y[0] = h.axis[0] / len, y[1] = h.axis[1] / len, y[2] = h.axis[2] / len;
    if (record)
      if (const Record* tm = childOf(*record, "*NODE_TM")) {
        const model::Transform t = transformOf(*tm);
        bool fits = true;
        for (size_t k = 0; k < 3; ++k) {
          fits = fits && std::fabs(t.rows[1][k] - y[k]) < 1e-5 && std::fabs(t.rows[3][k] - h.point[k]) < 1e-5 *
                                                                      std::max(1.0, std::fabs(double(h.point[k])));
          const double l2 = t.rows[k][0] * t.rows[k][0] + t.rows[k][1] * t.rows[k][1] + t.rows[k][2] * t.rows[k][2];
          fits = fits && std::fabs(l2 - 1) < 1e-4;
        }
        if (fits) return t;
      }
    // Any x across the axis, z = x cross y.
    double x[3] = {1, 0, 0};
    if (std::fabs(y[0]) > 0.9) x[0] = 0, x[1] = 1;
    const double d = x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
    for (int k = 0; k < 3; ++k) x[k] -= d * y[k];
    const double xl = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    for (double& v : x) v /= xl;
    model::Transform t;
    t.rows = {{{x[0], x[1], x[2]},
               {y[0], y[1], y[2]},
               {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]},
               {h.point[0], h.point[1], h.point[2]}}};
    return t;
  }

  bool hasGeometry(const Body& b) const {
    switch (b.shape) {
      case Shape::Plane: return true;
      case Shape::Box:
      case Shape::Sphere: return !b.geometry.empty();
      case Shape::ConvexHull:
      case Shape::Mesh: return !b.geometry.empty() && meshOf(b.geometry) >= 0;
      case Shape::None: return false;
    }
    return false;
  }

  // A joint of no limits joins nothing: it is there for its enableCollision, false.
  void addPairJoint(const std::string& a, const std::string& b, int nodeA, int nodeB) {
    if (free_ < 0) {
      // One linear limit with no bounds: it holds nothing (and glTF's JSON keeps no empty object).
      free_ = int(jointList_.size());
      Value::Object unbounded;
      unbounded.emplace("linearAxes", integers({0, 1, 2}));
      Value::Object j;
      j.emplace("limits", Value(Value::Array{Value(std::move(unbounded))}));
      jointList_.emplace_back(std::move(j));
    }
    tinygltf::Node n;
    n.name = a + " | " + b;
    n.extras = gmfMarker("pair", a + " | " + b);
    Value::Object use;
    use.emplace("connectedNode", Value(nodeB));
    use.emplace("joint", Value(free_));
    Value::Object ext;
    ext.emplace("joint", Value(std::move(use)));
    n.extensions[kRigidBodies] = Value(std::move(ext));
    const int index = int(g_.nodes.size());
    g_.nodes.push_back(std::move(n));
    g_.nodes[size_t(nodeA)].children.push_back(index);
  }

  void addHinge(const Hinge& h, int node1, int node2) {
    // Its record: the next one of its name (the hinges come in the records' order).
    if (hingeRecords_.empty() && !m_.objects.empty()) {
      for (const Record* r : hingeRecords(m_)) hingeRecords_[nameOf(valueOf(*r, "*NODE_NAME"))].push_back(r);
      for (auto& [name, list] : hingeRecords_) std::reverse(list.begin(), list.end());
    }
    const Record* record = nullptr;
    if (auto it = hingeRecords_.find(h.name); it != hingeRecords_.end() && !it->second.empty()) {
      record = it->second.back();
      it->second.pop_back();
    }
    const Matrix frame = gltfOf(frameOf(record, h));
    auto frameNode = [&](int body, const std::string& name, const std::string& what) {
      tinygltf::Node n;
      n.name = name;
      n.matrix = matrixValues(multiply(inverse(tree_.world[size_t(body)]), frame));
      n.extras = gmfMarker(what, h.name);
      const int index = int(g_.nodes.size());
      g_.nodes.push_back(std::move(n));
      g_.nodes[size_t(body)].children.push_back(index);
      return index;
    };
    const int joint = frameNode(node1, h.name, "hinge");
    const int connected = frameNode(node2, h.name + " (" + h.body2 + ")", "hinge end");
    Value::Object use;
    use.emplace("connectedNode", Value(connected));
    use.emplace("joint", Value(jointKind(h)));
    if (h.collide) use.emplace("enableCollision", Value(true));
    Value::Object ext;
    ext.emplace("joint", Value(std::move(use)));
    g_.nodes[size_t(joint)].extensions[kRigidBodies] = Value(std::move(ext));
  }

  // Fixed in place and in the two other turns; about the frame's Y free, or within its limits. glTF's
  // frame is the game's reflected in z: a turn of +a shows as -a, so [low, high] is [-high, -low].
  int jointKind(const Hinge& h) {
    const bool limited = h.limited && std::isfinite(h.low) && std::isfinite(h.high);
    const auto key = std::make_tuple(limited, limited ? h.low : 0.0f, limited ? h.high : 0.0f);
    if (auto it = joints_.find(key); it != joints_.end()) return it->second;
    Value::Array limits;
    auto limit = [&](const char* axes, Value list, std::optional<double> lo, std::optional<double> hi) {
      Value::Object l;
      l.emplace(axes, std::move(list));
      if (lo) l.emplace("min", Value(*lo));
      if (hi) l.emplace("max", Value(*hi));
      limits.emplace_back(std::move(l));
    };
    limit("linearAxes", integers({0, 1, 2}), 0.0, 0.0);
    limit("angularAxes", integers({0, 2}), 0.0, 0.0);
    if (limited) limit("angularAxes", integers({1}), -double(std::get<2>(key)), -double(std::get<1>(key)));
    for (Value& l : limits) {
      // -0 reads as 0 everywhere; write 0.
      Value::Object o = l.Get<Value::Object>();
      for (const char* k : {"min", "max"})
        if (auto it = o.find(k); it != o.end() && it->second.GetNumberAsDouble() == 0) it->second = Value(0.0);
      l = Value(std::move(o));
    }
    Value::Object j;
    j.emplace("limits", Value(std::move(limits)));
    const int index = int(jointList_.size());
    jointList_.emplace_back(std::move(j));
    joints_.emplace(key, index);
    return index;
  }

  void finish() {
    Value::Object doc;
    if (!materialList_.empty()) doc.emplace("physicsMaterials", Value(std::move(materialList_)));
    if (!filterList_.empty()) doc.emplace("collisionFilters", Value(std::move(filterList_)));
    if (!jointList_.empty()) doc.emplace("physicsJoints", Value(std::move(jointList_)));
    bool used = !doc.empty();
    for (const tinygltf::Node& n : g_.nodes) used = used || n.extensions.count(kRigidBodies);
    if (!used) return;
    g_.extensions[kRigidBodies] = Value(std::move(doc));
    g_.extensionsUsed.push_back(kRigidBodies);
    if (!shapes_.empty()) {
      Value::Object shapes;
      shapes.emplace("shapes", Value(std::move(shapes_)));
      g_.extensions[kImplicitShapes] = Value(std::move(shapes));
      g_.extensionsUsed.push_back(kImplicitShapes);
    }
  }

  const model::Model& m_;
  const Objects objects_;
  const std::vector<int>& nodeOf_;
  tinygltf::Model& g_;
  std::vector<int>& roots_;
  Tree tree_;
  std::set<int> taken_, moving_;
  std::map<std::string, std::vector<const Record*>> hingeRecords_;  // per name, those not yet written, last first
  std::map<std::pair<float, float>, int> materials_;
  std::map<std::string, int> filters_;
  std::map<std::tuple<bool, float, float>, int> joints_;
  Value::Array materialList_, filterList_, jointList_, shapes_;
  int plane_ = -1, free_ = -1;
};

}  // namespace

void write(const model::Model& m, const std::vector<int>& nodeOf, tinygltf::Model& g, std::vector<int>& roots,
           std::vector<std::string>&) {
  Writer(m, nodeOf, g, roots).run();
}

}  // namespace gmf::gltfphysics

// =====================================================================================================
// The import
// =====================================================================================================

namespace gmf::gltfphysics {
namespace {

const Value* member(const Value& v, const char* key) {
  if (!v.IsObject() || !v.Has(key)) return nullptr;
  return &v.Get(key);
}

const Value* rigidBodiesOf(const tinygltf::Node& n) {
  const auto it = n.extensions.find(kRigidBodies);
  return it == n.extensions.end() || !it->second.IsObject() ? nullptr : &it->second;
}

// The gmf marker of a node that is the physics' own ("body", "hinge", "hinge end"), or empty.
std::string markerOf(const tinygltf::Node& n, const char* key = "physics") {
  const Value* gmf = member(n.extras, "gmf");
  const Value* v = gmf ? member(*gmf, key) : nullptr;
  return v && v->IsString() ? v->Get<std::string>() : std::string();
}

}  // namespace

bool isBody(const tinygltf::Node& n) {
  const Value* ext = rigidBodiesOf(n);
  return ext && (member(*ext, "motion") || member(*ext, "collider") || member(*ext, "trigger"));
}

std::vector<bool> helperNodes(const tinygltf::Model& g) {
  std::vector<bool> helper(g.nodes.size(), false);
  std::vector<bool> connected(g.nodes.size(), false);
  for (const tinygltf::Node& n : g.nodes)
    if (const Value* ext = rigidBodiesOf(n))
      if (const Value* joint = member(*ext, "joint"))
        if (const Value* c = member(*joint, "connectedNode"); c && c->IsNumber()) {
          const double k = c->GetNumberAsDouble();
          if (k >= 0 && k < double(g.nodes.size())) connected[size_t(k)] = true;
        }
  for (size_t i = 0; i < g.nodes.size(); ++i) {
    const tinygltf::Node& n = g.nodes[i];
    if (!markerOf(n).empty()) {
      helper[i] = true;
      continue;
    }
    if (member(n.extras, "gmf") || n.mesh >= 0 || n.camera >= 0 || n.extensions.count("KHR_lights_punctual"))
      continue;
    // Another tool's empty that is only the physics': a joint's frame or end, or a body of no mesh
    // (a plane), which names no object as the game's planes do.
    // One that holds others (a compound's group) is the game's face-less object.
    const Value* ext = rigidBodiesOf(n);
    helper[i] = (ext && member(*ext, "joint")) || (isBody(n) && n.children.empty()) || connected[i];
  }
  return helper;
}


namespace {

constexpr size_t kMaxBodies = 32767;  // a list's count in the game is 16-bit
constexpr double kMaxPairWork = 5e7;  // filter tests: a file that needs more is refused
// A game file's list of disabled pairs counts in 16 bits, as its other lists do (its own files hold
// at most a few hundred pairs).
constexpr size_t kMaxPairs = 32767;

[[noreturn]] void refuse(const std::string& message) { throw std::runtime_error(message); }

// A glTF number as it stands (a double's shortest text), for a message.
std::string jsonNumber(double d) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, d).ptr);
}

// A text as a message quotes it, its control characters as escapes ("a\r\nb").
std::string inQuotes(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (u < 0x20 || u == 0x7F) out += std::string("\\x") + kHex[u >> 4] + kHex[u & 0xF];
    else out += c;
  }
  return out + "\"";
}

bool oneField(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// An index into one of the glTF's arrays, or -1 where the member is absent; out of range is refused.
int indexIn(const Value& object, const char* key, size_t size, const std::string& where) {
  const Value* v = member(object, key);
  if (!v) return -1;
  if (!v->IsNumber()) refuse(where + ": " + key + " is not an index");
  const double d = v->GetNumberAsDouble();
  if (!(d >= 0 && d < double(size)) || d != std::floor(d))
    refuse(where + ": " + key + " " + jsonNumber(d) +
           " names nothing (there are " + std::to_string(size) + ")");
  return int(d);
}

// A number the game's 32-bit reals can hold; one beyond them is refused, a member that is no
// number is none.
std::optional<double> finiteNumber(const Value& object, const char* key) {
  const Value* v = member(object, key);
  if (!v || !v->IsNumber()) return std::nullopt;
  const double d = v->GetNumberAsDouble();
  if (!std::isfinite(float(d))) refuse(std::string(key) + " holds " + jsonNumber(d) + ", beyond a 32-bit real of the game's file");
  return d;
}

bool flag(const Value& object, const char* key) {
  const Value* v = member(object, key);
  return v && v->IsBool() && v->Get<bool>();
}

size_t arrayLength(const Value* v) { return v && v->IsArray() ? v->ArrayLen() : 0; }

std::vector<std::string> strings(const Value& object, const char* key) {
  std::vector<std::string> out;
  const Value* v = member(object, key);
  for (size_t i = 0; i < arrayLength(v); ++i)
    if (v->Get(int(i)).IsString()) out.push_back(v->Get(int(i)).Get<std::string>());
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool subset(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return std::includes(b.begin(), b.end(), a.begin(), a.end());
}

struct Filter {
  std::vector<std::string> systems, notWith, with;
  bool hasWith = false;
};

struct NodeBody {
  int node = -1;
  Body body;
  bool motion = false, kinematic = false, collides = false;
  std::optional<Filter> filter;
};

class Reader {
 public:
  Reader(const tinygltf::Model& g, const std::vector<std::string>& objectOf, std::vector<std::string>& notes)
      : g_(g), objectOf_(objectOf), notes_(notes) {}

  Physics run() {
    tree_ = treeOf(g_);
    if (auto it = g_.extensions.find(kRigidBodies); it != g_.extensions.end()) doc_ = &it->second;
    if (auto it = g_.extensions.find(kImplicitShapes); it != g_.extensions.end()) shapes_ = member(it->second, "shapes");
    bodyOfNode_.assign(g_.nodes.size(), -1);
    // A node no scene shows is not in the simulation (a deleted object's).
    for (size_t i = 0; i < g_.nodes.size(); ++i)
      if (const Value* ext = rigidBodiesOf(g_.nodes[i]); ext && tree_.shown[i]) {
        try {
          readBody(i, *ext);
        } catch (const std::runtime_error& e) {
          const std::string what = e.what();
          refuse(what.starts_with("node ") ? what : nodeName(i) + ": " + what);
        }
      }
    if (bodies_.size() > kMaxBodies)
      refuse("the glTF has " + std::to_string(bodies_.size()) + " rigid bodies; a game file holds at most 32767");
    groups();
    Physics p;
    std::set<std::pair<std::string, std::string>> pairs;
    for (size_t i = 0; i < g_.nodes.size(); ++i)
      if (const Value* ext = rigidBodiesOf(g_.nodes[i]); ext && tree_.shown[i])
        if (const Value* joint = member(*ext, "joint")) {
          try {
            readJoint(i, *joint, p, pairs);
          } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            refuse(what.starts_with("node ") ? what : nodeName(i) + ": its joint: " + what);
          }
        }
    // The solver's list of constraints counts in 16 bits.
    if (p.hinges.size() > kMaxBodies)
      refuse("the glTF has " + std::to_string(p.hinges.size()) + " joints that are hinges; a game file holds at most 32767");
    filterPairs(pairs);
    for (NodeBody& b : bodies_) p.bodies.push_back(std::move(b.body));
    // The first list, then the compound children, as the game keeps them.
    std::stable_partition(p.bodies.begin(), p.bodies.end(), [](const Body& b) { return b.group.empty(); });
    p.pairs.assign(pairs.begin(), pairs.end());
    return p;
  }

 private:
  std::string nodeName(size_t i) const {
    return "node " + (g_.nodes[i].name.empty() ? std::to_string(i) : inQuotes(g_.nodes[i].name));
  }

  // The name a node's marker carries (extras.gmf "name"), a field of the game's record as it is: one
  // that cannot be one field is refused, naming the node and the key.
  std::string markedName(size_t i) const {
    std::string name = markerOf(g_.nodes[i], "name");
    if (!oneField(name))
      refuse(nodeName(i) + ": its extras.gmf key \"name\" is " + inQuotes(name) +
             ", which holds a line break or another control character; the name of a record in the game's file is one field");
    return name;
  }

  // A glTF name as the game's record holds it, as the import names objects: a control character
  // becomes "_", and the import says so.
  std::string fieldName(size_t i, std::string name) const {
    if (oneField(name)) return name;
    const std::string was = name;
    for (char& c : name)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
    notes_.push_back(nodeName(i) + ": its name holds a line break or another control character, each written as \"_\" (" +
                     inQuotes(name) + ")");
    return name;
  }

  std::string bodyName(size_t i) const {
    if (markerOf(g_.nodes[i]) == "body") return markedName(i);
    if (i < objectOf_.size() && !objectOf_[i].empty()) return objectOf_[i];
    return g_.nodes[i].name.empty() ? "Body" + std::to_string(i) : fieldName(i, g_.nodes[i].name);
  }

  // The object that shows a mesh: the body's own where its node shows it, else the first object
  // whose node does; empty where none does.
  std::string ownerOf(int mesh, size_t bodyNode) const {
    if (g_.nodes[bodyNode].mesh == mesh && markerOf(g_.nodes[bodyNode]) != "body") return bodyName(bodyNode);
    if (shownBy_.empty())
      for (size_t n = g_.nodes.size(); n-- > 0;)
        if (g_.nodes[n].mesh >= 0 && n < objectOf_.size() && !objectOf_[n].empty()) shownBy_[g_.nodes[n].mesh] = n;
    const auto it = shownBy_.find(mesh);
    return it == shownBy_.end() ? std::string() : objectOf_[it->second];
  }

  void readGeometry(const Value& use, size_t node, Body& b, const std::string& where) {
    const Value* geometry = member(use, "geometry");
    if (!geometry || !geometry->IsObject()) return;
    const int shape = indexIn(*geometry, "shape", arrayLength(shapes_), where + ": geometry");
    int mesh = indexIn(*geometry, "mesh", g_.meshes.size(), where + ": geometry");
    // The older revision named a node that shows the mesh.
    if (const int n = indexIn(*geometry, "node", g_.nodes.size(), where + ": geometry"); n >= 0 && mesh < 0)
      mesh = g_.nodes[size_t(n)].mesh;
    if (shape >= 0) {
      const Value* typeValue = member(shapes_->Get(shape), "type");
      const std::string type = typeValue && typeValue->IsString() ? typeValue->Get<std::string>() : std::string();
      b.geometry = bodyName(node);
      if (type == "box") b.shape = Shape::Box;
      else if (type == "sphere") b.shape = Shape::Sphere;
      else if (type == "plane") b.shape = Shape::Plane, b.geometry.clear();
      else {
        // A capsule or cylinder: the game has none; the hull of the body's mesh is the nearest.
        b.shape = Shape::ConvexHull;
        notes_.push_back(where + ": a " + (type.empty() ? std::string("shape of no type") : type) +
                         " collider becomes the convex hull of its mesh (the game has no such shape)");
      }
    } else if (mesh >= 0) {
      b.shape = flag(*geometry, "convexHull") ? Shape::ConvexHull : Shape::Mesh;
      b.geometry = ownerOf(mesh, node);
      if (b.geometry.empty())
        notes_.push_back(where + ": its collider's mesh " + std::to_string(mesh) +
                         " is shown by no object of the model; the body collides with its own mesh");
      if (b.geometry.empty()) b.geometry = bodyName(node);
    }
  }

  std::optional<Filter> readFilter(const Value& use, const std::string& where) {
    const Value* list = doc_ ? member(*doc_, "collisionFilters") : nullptr;
    const int index = indexIn(use, "collisionFilter", arrayLength(list), where);
    if (index < 0) return std::nullopt;
    const Value& f = list->Get(index);
    Filter out;
    out.systems = strings(f, "collisionSystems");
    out.notWith = strings(f, "notCollideWithSystems");
    out.with = strings(f, "collideWithSystems");
    out.hasWith = member(f, "collideWithSystems") != nullptr;
    return out;
  }

  void readBody(size_t i, const Value& ext) {
    const Value* motion = member(ext, "motion");
    const Value* collider = member(ext, "collider");
    const Value* trigger = member(ext, "trigger");
    if (!motion && !collider && !trigger) return;
    const std::string where = nodeName(i);
    NodeBody nb;
    nb.node = int(i);
    Body& b = nb.body;
    b.name = bodyName(i);
    if (motion && motion->IsObject()) {
      nb.motion = true;
      nb.kinematic = flag(*motion, "isKinematic");
      const std::optional<double> mass = finiteNumber(*motion, "mass");
      if (mass && *mass < 0)
        notes_.push_back(where + ": its mass is " + jsonNumber(*mass) +
                         ", below 0, which no body has; it is taken as 0, a fixed body");
      if (nb.kinematic || (mass && *mass <= 0)) {
        // Infinite mass (kinematic, or 0 as the extension reads it): a fixed body.
        b.hasMass = true;
      } else {
        b.moving = true;
        b.hasMass = mass.has_value();
        b.mass = mass.value_or(0);
      }
    }
    if (const Value* use = collider ? collider : trigger; use && use->IsObject()) {
      readGeometry(*use, i, b, where);
      nb.collides = b.shape != Shape::None;
      b.zone = !collider;
      nb.filter = readFilter(*use, where);
      const Value* list = doc_ ? member(*doc_, "physicsMaterials") : nullptr;
      if (collider) {
        if (const int k = indexIn(*use, "physicsMaterial", arrayLength(list), where); k >= 0) {
          const Value& mat = list->Get(k);
          std::optional<double> f = finiteNumber(mat, "dynamicFriction");
          if (!f) f = finiteNumber(mat, "staticFriction");
          if (f) b.friction = float(*f);
          if (const std::optional<double> e = finiteNumber(mat, "restitution")) b.elasticity = float(*e);
        }
      }
    }
    b.place = gameOf(tree_.world[i]);
    for (auto& row : b.place.rows)
      for (double& v : row) v = std::fabs(v) < 1e-12 ? 0.0 : double(float(v));
    b.place.name = b.name;
    b.placed = true;
    bodyOfNode_[i] = int(bodies_.size());
    bodies_.push_back(std::move(nb));
  }

  // A collider with no motion of its own below a body that moves and has no collider is a part of
  // that compound body: the game's compound child of a face-less group.
  void groups() {
    // Per node, the nearest body at or above it, and the nearest moving one above it: one pass,
    // parents first, whatever the depth.
    const size_t n = g_.nodes.size();
    above_.assign(n, -1);
    std::vector<int> movingAbove(n, -1);
    for (int node : tree_.order) {
      const int up = tree_.parent[size_t(node)];
      const int own = bodyOfNode_[size_t(node)];
      above_[size_t(node)] = own >= 0 ? own : up >= 0 ? above_[size_t(up)] : -1;
      if (up >= 0) {
        const int upBody = bodyOfNode_[size_t(up)];
        movingAbove[size_t(node)] = upBody >= 0 && bodies_[size_t(upBody)].motion ? upBody : movingAbove[size_t(up)];
      }
    }
    for (NodeBody& b : bodies_) {
      if (b.motion) continue;
      const int up = movingAbove[size_t(b.node)];
      if (up < 0) continue;
      NodeBody& group = bodies_[size_t(up)];
      if (group.collides) continue;
      b.body.group = group.body.name;
      ++group.body.children;
    }
  }

  int bodyAbove(int node) const { return above_[size_t(node)]; }

  void readJoint(size_t i, const Value& joint, Physics& p, std::set<std::pair<std::string, std::string>>& pairs) {
    const std::string where = nodeName(i) + ": its joint";
    const int connected = indexIn(joint, "connectedNode", g_.nodes.size(), where);
    const Value* list = doc_ ? member(*doc_, "physicsJoints") : nullptr;
    const int kind = indexIn(joint, "joint", arrayLength(list), where);
    const int b1 = bodyAbove(int(i)), b2 = connected >= 0 ? bodyAbove(connected) : -1;
    if (b1 < 0 || b2 < 0 || kind < 0) {
      notes_.push_back(where + " does not join two rigid bodies; the game's hinges join two: left out");
      return;
    }
    // A hinge the export marked comes back as the file held it, whatever it joins; another tool's
    // joint of a body to itself holds nothing the game can use.
    if (b1 == b2 && markerOf(g_.nodes[i]) != "hinge") {
      notes_.push_back(where + " joins rigid body " + inQuotes(bodies_[size_t(b1)].body.name) +
                       " to itself; the game's hinges join two: left out");
      return;
    }
    // Whatever it is, a joint's bodies collide only where it says so.
    const bool collide = flag(joint, "enableCollision");
    const std::string name1 = bodies_[size_t(b1)].body.name, name2 = bodies_[size_t(b2)].body.name;
    if (!collide && b1 != b2) pairs.insert(ordered(name1, name2));
    // The free turn: the one angular axis no limit holds at 0.
    bool locked[3] = {false, false, false};
    std::optional<double> lo, hi;
    int limitedAxis = -1;
    const Value* limits = member(list->Get(kind), "limits");
    bool bounded = false;
    for (size_t k = 0; k < arrayLength(limits); ++k)
      bounded = bounded || member(limits->Get(int(k)), "min") || member(limits->Get(int(k)), "max");
    if (!bounded) return;  // a joint that holds nothing: only its pair
    for (size_t k = 0; k < arrayLength(limits); ++k) {
      const Value& l = limits->Get(int(k));
      const Value* axes = member(l, "angularAxes");
      std::optional<double> mn, mx;
      try {
        mn = finiteNumber(l, "min");
        mx = finiteNumber(l, "max");
      } catch (const std::runtime_error& e) {
        refuse(where + " (physicsJoints " + std::to_string(kind) + ", its limit " + std::to_string(k) + "): " + e.what());
      }
      std::vector<int> on;
      for (size_t a = 0; a < arrayLength(axes); ++a)
        if (axes->Get(int(a)).IsNumber()) {
          const double v = axes->Get(int(a)).GetNumberAsDouble();
          if (v == 0 || v == 1 || v == 2) on.push_back(int(v));
        }
      if (on.empty()) continue;
      if (mn && mx && *mn == 0 && *mx == 0) {
        for (int a : on) locked[a] = true;
      } else if (on.size() == 1) {
        limitedAxis = on[0];
        lo = mn, hi = mx;
      }
    }
    const int freeAxes = !locked[0] + !locked[1] + !locked[2];
    int axis = -1;
    for (int a = 0; a < 3; ++a)
      if (!locked[a]) axis = a;
    if (freeAxes != 1) {
      notes_.push_back(where + " turns about " + std::to_string(freeAxes) +
                       " axes; the game's joints are hinges (one): left out");
      return;
    }
    Hinge h;
    const std::string marked = markerOf(g_.nodes[i]) == "hinge" ? markedName(i) : std::string();
    h.name = !marked.empty()              ? marked
             : !g_.nodes[i].name.empty() ? fieldName(i, g_.nodes[i].name)
                                          : "Hinge" + std::to_string(i);
    h.body1 = bodies_[size_t(b1)].body.name;
    h.body2 = bodies_[size_t(b2)].body.name;
    const Matrix& w = tree_.world[i];
    h.frame = gameOf(w);
    h.frame.name = h.name;
    for (size_t r = 0; r < 3; ++r)
      for (double& v : h.frame.rows[r]) v = std::fabs(v) < 1e-12 ? 0.0 : v;
    const double* col = &w[size_t(4 * axis)];
    const double len = std::sqrt(col[0] * col[0] + col[1] * col[1] + col[2] * col[2]);
    // What a rotation's arithmetic leaves of a zero (1e-16) in a unit axis is 0; a pivot's place is
    // the file's to the bit (the game's hold coordinates of 1e-16).
    auto clean = [](double v) { return std::fabs(v) < 1e-12 ? 0.0f : float(v); };
    for (size_t k = 0; k < 3; ++k) {
      h.point[k] = float(h.frame.rows[3][k]);
      const double c = k == 2 ? -col[k] : col[k];
      h.axis[k] = len > 0 ? clean(c / len) : 0.0f;
    }
    // The frame's turn about its axis, read in the game's reflected frame (see the export).
    if (limitedAxis == axis && (lo || hi)) {
      h.limited = true;
      h.low = float(hi ? -*hi : -3.1415927);
      h.high = float(lo ? -*lo : 3.1415927);
    } else {
      h.low = -1.5707964f;
      h.high = 1.5707964f;
    }
    h.collide = collide;
    p.hinges.push_back(std::move(h));
  }

  // A pair collides unless either body's filter shuts the other out (the extension's rule, both ways).
  void filterPairs(std::set<std::pair<std::string, std::string>>& pairs) {
    std::map<std::string, std::vector<size_t>> bySystem;
    std::vector<size_t> withSystems;
    for (size_t b = 0; b < bodies_.size(); ++b)
      if (bodies_[b].collides && bodies_[b].filter && !bodies_[b].filter->systems.empty()) {
        withSystems.push_back(b);
        for (const std::string& s : bodies_[b].filter->systems) bySystem[s].push_back(b);
      }
    double work = 0;
    auto shutOut = [&](size_t a, size_t b) {
      const Filter& fa = *bodies_[a].filter;
      const Filter& fb = *bodies_[b].filter;
      return (!fa.notWith.empty() && subset(fb.systems, fa.notWith)) || (fa.hasWith && !subset(fb.systems, fa.with));
    };
    // Every test counted, with the lengths of the lists it compares, before it is made, and every
    // pair before it is kept: a file of many bodies (or of long lists) whose filters shut each
    // other out is refused at once, not after gigabytes of pairs or hours of tests.
    std::vector<size_t> testedFor(bodies_.size(), SIZE_MAX);  // a body met twice for one is tested once
    auto test = [&](size_t a, size_t b) {
      if (b == a || testedFor[b] == a) return;
      testedFor[b] = a;
      const Filter& fa = *bodies_[a].filter;
      const Filter& fb = *bodies_[b].filter;
      work += double(2 + fa.systems.size() + fa.notWith.size() + fa.with.size() + fb.systems.size() + fb.notWith.size() +
                     fb.with.size());
      if (work > kMaxPairWork) refuse("the glTF's collision filters make too many pairs to test");
      if (!(shutOut(a, b) || shutOut(b, a))) return;
      pairs.insert(ordered(bodies_[a].body.name, bodies_[b].body.name));
      if (pairs.size() > kMaxPairs)
        refuse("the glTF's collision filters keep more than " + std::to_string(kMaxPairs) +
               " pairs of bodies apart; a game file's list of disabled pairs holds at most 32767");
    };
    for (size_t a : withSystems) {
      const Filter& f = *bodies_[a].filter;
      if (f.hasWith) {
        for (size_t b : withSystems) test(a, b);
        continue;
      }
      for (const std::string& s : f.notWith)
        if (auto it = bySystem.find(s); it != bySystem.end()) {
          work += double(it->second.size());
          if (work > kMaxPairWork) refuse("the glTF's collision filters make too many pairs to test");
          for (size_t b : it->second) test(a, b);
        }
    }
  }

  const tinygltf::Model& g_;
  const std::vector<std::string>& objectOf_;
  std::vector<std::string>& notes_;
  Tree tree_;
  const Value* doc_ = nullptr;
  const Value* shapes_ = nullptr;
  std::vector<NodeBody> bodies_;
  std::vector<int> bodyOfNode_;
  mutable std::map<int, size_t> shownBy_;  // per mesh, the first node of an object that shows it
  std::vector<int> above_;                 // per node, the nearest body at or above it
};

}  // namespace

std::optional<Physics> read(const tinygltf::Model& g, const std::vector<std::string>& objectOf,
                            std::vector<std::string>& notes) {
  const bool declared = std::find(g.extensionsUsed.begin(), g.extensionsUsed.end(), kRigidBodies) !=
                        g.extensionsUsed.end();
  if (!declared && !g.extensions.count(kRigidBodies) &&
      std::none_of(g.nodes.begin(), g.nodes.end(), [](const tinygltf::Node& n) { return n.extensions.count(kRigidBodies); }))
    return std::nullopt;
  return Reader(g, objectOf, notes).run();
}


// ---- the records made to say the glTF's physics ----

namespace {

std::string realText(double v) { return realToText(float(v)); }

void set(Record& r, std::string_view tag, std::string value) {
  for (auto& [t, v] : r.fields)
    if (t == tag) {
      v = std::move(value);
      return;
    }
  r.fields.emplace_back(std::string(tag), std::move(value));
}

// A line whose first value stands after its tag and a blank ("*POINT x" and "y<TAB>z"), as the
// model holds the hinge's lines; any earlier form of the line goes.
void setSpaced(Record& r, const std::string& tag, const std::vector<std::string>& values) {
  std::string key = tag + " " + values.front(), rest;
  for (size_t k = 1; k < values.size(); ++k) rest += (k > 1 ? "\t" : "") + values[k];
  for (auto& [t, v] : r.fields)
    if (t == tag || t.starts_with(tag + " ")) {
      t = key;
      v = rest;
      return;
    }
  r.fields.emplace_back(key, rest);
}

std::vector<std::string> texts(const Vec3& v) { return {realText(v[0]), realText(v[1]), realText(v[2])}; }

Record transformRecord(const model::Transform& t, const std::string& name) {
  Record tm;
  tm.keyword = "*NODE_TM";
  tm.fields.emplace_back("*NODE_NAME", name.empty() ? "(null)" : name);
  for (size_t row = 0; row < 4; ++row) {
    std::string v;
    for (size_t c = 0; c < 3; ++c) {
      if (c) v += '\t';
      v += realText(t.rows[row][c]);
    }
    tm.fields.emplace_back("*TM_ROW" + std::to_string(row), v);
  }
  return tm;
}

void setTransform(Record& r, const model::Transform& t, const std::string& name) {
  for (Record& c : r.children)
    if (c.keyword == "*NODE_TM") {
      const std::string kept(valueOf(c, "*NODE_NAME"));
      c = transformRecord(t, kept.empty() ? name : kept);
      return;
    }
  r.childPlaces.clear();
  r.children.push_back(transformRecord(t, name));
}

bool samePlace(const model::Transform& a, const model::Transform& b) {
  for (size_t r = 0; r < 4; ++r)
    for (size_t c = 0; c < 3; ++c)
      if (!(std::fabs(a.rows[r][c] - b.rows[r][c]) <= 1e-5 * std::max(1.0, std::fabs(b.rows[r][c])))) return false;
  return true;
}

bool near(double a, double b) { return std::fabs(a - b) <= 1e-5 * std::max(1.0, std::fabs(b)); }

bool sameDirection(const Vec3& a, const Vec3& b) {
  const double la = std::sqrt(double(a[0]) * a[0] + double(a[1]) * a[1] + double(a[2]) * a[2]);
  const double lb = std::sqrt(double(b[0]) * b[0] + double(b[1]) * b[1] + double(b[2]) * b[2]);
  if (!(la > 0) || !(lb > 0)) return la == lb;
  for (size_t k = 0; k < 3; ++k)
    if (!(std::fabs(a[k] / la - b[k] / lb) <= 1e-5)) return false;
  return true;
}

int64_t geometryCode(const Body& b) {
  const bool own = b.geometry.empty() || b.geometry == b.name;
  switch (b.shape) {
    case Shape::Box: return 0;
    case Shape::Sphere: return 1;
    case Shape::Mesh: return own ? 5 : 6;
    default: return own ? 2 : 3;
  }
}

// What the glTF can say of a body's geometry: nothing where it has no collider.
bool sameGeometry(const Body& glTF, const Body& carried) {
  const bool none = glTF.shape == Shape::None;
  const bool carriedNone = carried.shape != Shape::Plane && carried.geometry.empty();
  if (none || carriedNone) return none == carriedNone;
  return glTF.shape == carried.shape && glTF.geometry == carried.geometry;
}

Record newBody(const Body& b) {
  Record r;
  r.keyword = "*GMID_HAVOK_RIGIDBODY";
  r.fields = {{"*NODE_NAME", b.name.empty() ? "(null)" : b.name},
              {"*MASS", "0"},
              {"*ELASTICITY", realText(b.elasticity.value_or(0.3f))},
              {"*FRICTION", realText(b.friction.value_or(0.3f))},
              {"*OPTIMIZATION_LEVEL", "0.5"},
              {"*UNYIELDING", "0"},
              {"*SIMULATION_GEOMETRY", std::to_string(geometryCode(b))},
              {"*GEOMETRY_PROXY_NAME", "(null)"},
              {"*USE_DISPLAY_PROXY", "0"},
              {"*DISABLE_COLLISIONS", b.zone ? "1" : "0"},
              {"*INACTIVE", "0"},
              {"*DISPLAY_PROXY_NAME", "(null)"},
              {"*HAVOK_GEO_TYPE", b.shape == Shape::Plane ? "Plane" : "Standard"},
              {"*NUMBER_OF_CHILDREN", std::to_string(b.children)}};
  if (b.moving && !b.group.empty()) r.fields[1].second = realText(b.mass);
  else if (b.moving && b.group.empty() && b.children == 0) r.fields[1].second = realText(b.hasMass ? b.mass : 1.0);
  if (b.shape != Shape::Plane && !b.geometry.empty() && b.geometry != b.name) r.fields[7].second = b.geometry;
  r.children.push_back(transformRecord(b.place, b.name));
  r.childPlaces = {12};
  return r;
}

// The fields of a carried body that the glTF says otherwise.
void updateBody(Record& r, const Body& g, const Body& c, std::vector<std::string>& notes) {
  if (g.group.empty() && g.children == 0) {
    if (!g.moving && c.moving) set(r, "*MASS", "0");
    else if (g.moving && g.hasMass && (!c.moving || float(g.mass) != float(c.mass))) set(r, "*MASS", realText(g.mass));
    else if (g.moving && !g.hasMass && !c.moving) {
      set(r, "*MASS", "1");
      notes.push_back("rigid body " + g.name + " moves without a mass in the glTF: it gets 1");
    }
  }
  if (g.friction && (!c.friction || *g.friction != *c.friction)) set(r, "*FRICTION", realText(*g.friction));
  if (g.elasticity && (!c.elasticity || *g.elasticity != *c.elasticity)) set(r, "*ELASTICITY", realText(*g.elasticity));
  if (!sameGeometry(g, c) && g.shape != Shape::None) {
    if (g.shape == Shape::Plane) {
      set(r, "*HAVOK_GEO_TYPE", "Plane");
    } else {
      set(r, "*HAVOK_GEO_TYPE", "Standard");
      set(r, "*SIMULATION_GEOMETRY", std::to_string(geometryCode(g)));
      const bool own = g.geometry.empty() || g.geometry == g.name;
      set(r, "*GEOMETRY_PROXY_NAME", own ? "(null)" : g.geometry);
    }
  }
  if (g.shape != Shape::None && g.zone != c.zone) set(r, "*DISABLE_COLLISIONS", g.zone ? "1" : "0");
  if (g.placed && (!c.placed || !samePlace(g.place, c.place))) setTransform(r, g.place, g.name);
  if (g.children != c.children && (g.children > 0 || c.children > 0))
    set(r, "*NUMBER_OF_CHILDREN", std::to_string(g.children));
}

Record newHinge(const Hinge& h) {
  Record r;
  r.keyword = "*GMID_HAVOK_HINGE_CONSTRAINT";
  r.fields.emplace_back("*NODE_NAME", h.name.empty() ? "(null)" : h.name);
  r.children.push_back(transformRecord(h.frame, h.name));
  r.childPlaces = {1};
  r.fields.emplace_back("*BODY1", h.body1);
  r.fields.emplace_back("*BODY2", h.body2);
  setSpaced(r, "*POINT", texts(h.point));
  setSpaced(r, "*SPIN_AXIS", texts(h.axis));
  setSpaced(r, "*IS_LIMITED", {h.limited ? "1" : "0"});
  setSpaced(r, "*FRICTION", {"0"});
  setSpaced(r, "*ANGLE_LIMITS", {realText(h.low), realText(h.high)});
  return r;
}

// A pivot that moved alone, its axis the same: the carried *NODE_TM keeps the text of its turn where
// the joint's frame says the same (a tool that holds the frame in 32 bits turns a 0 into 1e-8) and
// takes the frame's origin. False where the turn differs, or there is no carried *NODE_TM.
bool pivotMovedAlone(Record& r, const Hinge& g, const Hinge& c) {
  if (!sameDirection(g.axis, c.axis)) return false;
  Record* tm = nullptr;
  for (Record& child : r.children)
    if (child.keyword == "*NODE_TM") tm = &child;
  if (!tm) return false;
  const model::Transform carried = transformOf(*tm);
  for (size_t row = 0; row < 3; ++row)
    for (size_t k = 0; k < 3; ++k)
      if (!near(g.frame.rows[row][k], carried.rows[row][k])) return false;
  std::vector<std::string> origin;
  for (size_t k = 0; k < 3; ++k) origin.push_back(realText(float(g.frame.rows[3][k])));
  const bool spaced = std::any_of(tm->fields.begin(), tm->fields.end(),
                                  [](const auto& f) { return f.first.starts_with("*TM_ROW3 "); });
  if (spaced) {
    setSpaced(*tm, "*TM_ROW3", origin);
  } else {
    set(*tm, "*TM_ROW3", origin[0] + "\t" + origin[1] + "\t" + origin[2]);
  }
  return true;
}

void updateHinge(Record& r, const Hinge& g, const Hinge& c) {
  if (g.body1 != c.body1) set(r, "*BODY1", g.body1);
  if (g.body2 != c.body2) set(r, "*BODY2", g.body2);
  bool moved = false;
  if (!(near(g.point[0], c.point[0]) && near(g.point[1], c.point[1]) && near(g.point[2], c.point[2]))) {
    setSpaced(r, "*POINT", texts(g.point));
    moved = true;
  }
  if (!sameDirection(g.axis, c.axis)) {
    setSpaced(r, "*SPIN_AXIS", texts(g.axis));
    moved = true;
  }
  if (moved && !pivotMovedAlone(r, g, c)) setTransform(r, g.frame, g.name);
  if (g.limited != c.limited) setSpaced(r, "*IS_LIMITED", {g.limited ? "1" : "0"});
  if (g.limited && !(std::fabs(g.low - c.low) <= 1e-6 && std::fabs(g.high - c.high) <= 1e-6))
    setSpaced(r, "*ANGLE_LIMITS", {realText(g.low), realText(g.high)});
}

model::Object physicsObject(const std::string& keyword, const std::string& name) {
  model::Object o;
  o.kind = model::Kind::Physics;
  o.keyword = keyword;
  o.name = name;
  o.record.keyword = keyword;
  return o;
}

// The records a model of bodies needs, with the values every game file has.
void addCommonRecords(model::Model& m, bool solver) {
  const auto has = [&](std::string_view k) {
    return std::any_of(m.objects.begin(), m.objects.end(), [&](const model::Object& o) { return o.keyword == k; });
  };
  // The game's files end with the simulation object and the collection; a solver stands before them.
  size_t at = m.objects.size();
  for (size_t i = 0; i < m.objects.size(); ++i)
    if (m.objects[i].keyword == "*GMID_HAVOK_SIMOBJECT" || m.objects[i].keyword == "*GMID_HAVOK_RBCOLLECTION") {
      at = i;
      break;
    }
  if (solver && !has("*GMID_HAVOK_CONSTRAINTSOLVER")) {
    model::Object o = physicsObject("*GMID_HAVOK_CONSTRAINTSOLVER", "CSolver01");
    o.record.fields = {{"*NODE_NAME", "CSolver01"}, {"*THRESHOLD", "10"}, {"*RB_COLLECTION_NAME", "RBCollection01"}};
    m.objects.insert(m.objects.begin() + long(at++), std::move(o));
  }
  // A file that has its collection keeps what it has (a hand-made one may lack the simulation object).
  if (!has("*GMID_HAVOK_SIMOBJECT") && !has("*GMID_HAVOK_RBCOLLECTION")) {
    model::Object o = physicsObject("*GMID_HAVOK_SIMOBJECT", "");
    o.record.fields = {{"*NODE_NAME", "(null)"},       {"*GRAVITY", "0 -9.80998 0"},   {"*WORLDSCALE", "39.37"},
                       {"*SIMTOLERANCE", "0.0999998"}, {"*RESOLVER", "3"},             {"*INCLUDE_DRAG", "0"},
                       {"*LINEAR_DRAG", "0"},          {"*ANGULAR_DRAG", "0"},         {"*INCLUDE_DEACTIVATOR", "1"},
                       {"*SHORTFREQ", "5"},            {"*LONGFREQ", "0.1"},           {"*USE_FAST_SUBSPACE", "1"},
                       {"*UPDATES_PER_TIMESTEP", "1"}, {"*NUM_COLLISION_PAIRS", "0"}};
    // Before an existing collection, else at the end.
    size_t place = m.objects.size();
    for (size_t i = 0; i < m.objects.size(); ++i)
      if (m.objects[i].keyword == "*GMID_HAVOK_RBCOLLECTION") place = i;
    m.objects.insert(m.objects.begin() + long(place), std::move(o));
  }
  if (!has("*GMID_HAVOK_RBCOLLECTION")) {
    model::Object o = physicsObject("*GMID_HAVOK_RBCOLLECTION", "RBCollection01");
    o.record.fields = {{"*NODE_NAME", "RBCollection01"}, {"*NUM_DISABLED_PAIRS", "0"}, {"*SOLVER_TYPE", "0"}};
    Record list;
    list.keyword = "*GMID_HAVOK_RIGIDBODY_LIST";
    o.record.children.push_back(std::move(list));
    m.objects.push_back(std::move(o));
  }
}

}  // namespace

void apply(model::Model& m, const Physics& p, std::vector<std::string>& notes) {
  if (p.bodies.empty() && p.hinges.empty() && !collectionOf(m)) return;
  const Physics carried = fromRecords(m);
  addCommonRecords(m, !p.hinges.empty());
  Record& collection = *collectionOf(m);

  // The carried bodies as fromRecords met them: the first list, then the others.
  std::vector<Record*> lists;
  for (Record& c : collection.children)
    if (c.keyword == "*GMID_HAVOK_RIGIDBODY_LIST") lists.push_back(&c);
  std::vector<Record> records;
  for (size_t l = 0; l < lists.size(); ++l)
    for (Record& r : lists[l]->children)
      if (r.keyword == "*GMID_HAVOK_RIGIDBODY") records.push_back(r);
  const bool sameBodies = [&] {
    if (records.size() != p.bodies.size()) return false;
    for (size_t i = 0; i < records.size(); ++i)
      if (carried.bodies[i].name != p.bodies[i].name || carried.bodies[i].group.empty() != p.bodies[i].group.empty())
        return false;
    return true;
  }();
  // Each glTF body takes the first carried one of its name; the others are new.
  std::vector<int> match(p.bodies.size(), -1);
  std::map<std::string, std::vector<size_t>> unmatched;  // per name, its carried bodies, last first
  for (size_t c = records.size(); c-- > 0;) unmatched[carried.bodies[c].name].push_back(c);
  for (size_t b = 0; b < p.bodies.size(); ++b)
    if (auto it = unmatched.find(p.bodies[b].name); it != unmatched.end() && !it->second.empty()) {
      match[b] = int(it->second.back());
      it->second.pop_back();
    }
  std::vector<int> owner(records.size(), -1);
  for (size_t b = 0; b < p.bodies.size(); ++b)
    if (match[b] >= 0) owner[size_t(match[b])] = int(b);
  std::vector<Record> top, children;
  for (size_t c = 0; c < records.size(); ++c) {
    if (owner[c] < 0) {
      notes.push_back("rigid body " + carried.bodies[c].name +
                      " is not in the glTF's physics (its object deleted?): removed, with its pairs");
      continue;
    }
    const Body& g = p.bodies[size_t(owner[c])];
    updateBody(records[c], g, carried.bodies[c], notes);
    (g.group.empty() ? top : children).push_back(std::move(records[c]));
  }
  for (size_t b = 0; b < p.bodies.size(); ++b)
    if (match[b] < 0) (p.bodies[b].group.empty() ? top : children).push_back(newBody(p.bodies[b]));
  // A compound's children share its mass as they did (or evenly) where the group's changed.
  std::map<std::string, std::string> groupOf;  // a compound child's name -> its group's
  for (const Body& b : p.bodies)
    if (!b.group.empty()) groupOf.emplace(b.name, b.group);
  std::map<std::string, std::vector<Record*>> partsOf;
  for (Record& r : children)
    if (auto it = groupOf.find(nameOf(valueOf(r, "*NODE_NAME"))); it != groupOf.end()) partsOf[it->second].push_back(&r);
  for (const Body& group : p.bodies) {
    if (group.children == 0 || !group.hasMass) continue;
    const double target = group.moving ? group.mass : 0.0;
    const std::vector<Record*>& parts = partsOf[group.name];
    double sum = 0;
    bool known = true;
    for (const Record* r : parts) {
      const double v = number(valueOf(*r, "*MASS"));
      known = known && std::isfinite(v);
      sum += v;
    }
    if (parts.empty() || (known && float(sum) == float(target))) continue;
    for (Record* r : parts) {
      const double v = number(valueOf(*r, "*MASS"));
      set(*r, "*MASS", realText(known && sum > 0 ? v * target / sum : target / double(parts.size())));
    }
  }
  if (!sameBodies || lists.size() < (children.empty() ? 1u : 2u)) {
    // Rebuild the lists: the first, then one of the compound children where there are any.
    std::vector<Record> kept;
    Record first;
    first.keyword = "*GMID_HAVOK_RIGIDBODY_LIST";
    first.children = std::move(top);
    kept.push_back(std::move(first));
    if (!children.empty()) {
      Record second;
      second.keyword = "*GMID_HAVOK_RIGIDBODY_LIST";
      second.children = std::move(children);
      kept.push_back(std::move(second));
    }
    for (Record& c : collection.children)
      if (c.keyword != "*GMID_HAVOK_RIGIDBODY_LIST") kept.push_back(std::move(c));
    collection.children = std::move(kept);
    collection.childPlaces.clear();
  } else {
    lists[0]->children = std::move(top);
    if (lists.size() > 1) lists[1]->children = std::move(children);
  }

  // Hinges: the carried ones of the first solver's list, matched by name; other constraints stay.
  const std::vector<const Record*> carriedHinges = hingeRecords(m);
  std::vector<Hinge> carriedHinge;  // each carried record's, in the same order
  for (const Record* r : carriedHinges) carriedHinge.push_back(hingeOf(*r));
  std::set<std::string> carriedNames;
  for (const Body& b : carried.bodies) carriedNames.insert(b.name);
  std::vector<Record> newHinges;
  std::map<const Record*, const Hinge*> hingeOwner;
  std::map<std::string, std::vector<size_t>> hingesNamed;  // per name, the carried ones, last first
  for (size_t c = carriedHinges.size(); c-- > 0;) hingesNamed[carriedHinge[c].name].push_back(c);
  for (const Hinge& h : p.hinges) {
    auto it = hingesNamed.find(h.name);
    if (it == hingesNamed.end() || it->second.empty()) {
      newHinges.push_back(newHinge(h));
      continue;
    }
    hingeOwner[carriedHinges[it->second.back()]] = &h;
    it->second.pop_back();
  }
  for (model::Object& o : m.objects) {
    if (o.record.keyword != "*GMID_HAVOK_CONSTRAINTSOLVER") continue;
    Record* list = nullptr;
    for (Record& c : o.record.children)
      if (c.keyword == "*GMID_HAVOK_CONSTRAINT_LIST") list = &c;
    std::vector<Record> kept;
    if (list)
      for (Record& c : list->children) {
        if (c.keyword != "*GMID_HAVOK_HINGE_CONSTRAINT") {
          kept.push_back(std::move(c));
          continue;
        }
        const auto it = hingeOwner.find(&c);
        if (it == hingeOwner.end()) {
          // One that joins what is no body has no joint in the glTF: it stays as it was.
          const std::string b1(valueOf(c, "*BODY1")), b2(valueOf(c, "*BODY2"));
          if (!carriedNames.count(b1) || !carriedNames.count(b2)) {
            kept.push_back(std::move(c));
            continue;
          }
          notes.push_back("hinge " + nameOf(valueOf(c, "*NODE_NAME")) + " is not in the glTF's physics: removed");
          continue;
        }
        const size_t at = size_t(std::find(carriedHinges.begin(), carriedHinges.end(), &c) - carriedHinges.begin());
        updateHinge(c, *it->second, carriedHinge[at]);
        kept.push_back(std::move(c));
      }
    for (Record& h : newHinges) kept.push_back(std::move(h));
    newHinges.clear();
    if (list && kept.empty()) {
      // A list of no constraints would not read back as the solver's: the solver stands without one.
      o.record.children.erase(o.record.children.begin() + (list - o.record.children.data()));
      o.record.childPlaces.clear();
    } else if (list) {
      list->children = std::move(kept);
    } else if (!kept.empty()) {
      Record l;
      l.keyword = "*GMID_HAVOK_CONSTRAINT_LIST";
      l.children = std::move(kept);
      o.record.children.push_back(std::move(l));
      o.record.childPlaces.clear();
    }
    hingeOwner.clear();  // the carried hinges are the first solver's
  }

  // Pairs: the glTF's set; a carried pair the glTF cannot say (a side with no collider, or no body)
  // stays unless a side is a body the glTF removed.
  std::set<std::pair<std::string, std::string>> want(p.pairs.begin(), p.pairs.end());
  std::set<std::string> glTFBodies, carriedBodies;
  std::set<std::string> twice;
  for (const Body& b : p.bodies)
    if (!glTFBodies.insert(b.name).second) twice.insert(b.name);
  for (const Body& b : carried.bodies) carriedBodies.insert(b.name);
  std::set<std::pair<std::string, std::string>> jointPairs;
  for (const Hinge& h : p.hinges) jointPairs.insert(ordered(h.body1, h.body2));
  for (const auto& pair : carried.pairs) {
    // Any two bodies of the glTF can say their pair (a filter, or a joint of no limits); a body with
    // itself only where there are two of that name.
    const bool sayable = jointPairs.count(pair) || (glTFBodies.count(pair.first) && glTFBodies.count(pair.second) &&
                                                    (pair.first != pair.second || twice.count(pair.first)));
    const auto gone = [&](const std::string& n) { return carriedBodies.count(n) && !glTFBodies.count(n); };
    if (!sayable && !gone(pair.first) && !gone(pair.second)) want.insert(pair);
  }
  const std::set<std::pair<std::string, std::string>> had(carried.pairs.begin(), carried.pairs.end());
  if (want == had) return;
  Record* list = nullptr;
  for (Record& c : collection.children)
    if (c.keyword == "*GMID_HAVOK_DIS_COLLISION_PAIRS") {
      list = &c;
      break;
    }
  size_t oldLines = 0;
  model::Fields lines;
  if (list)
    for (auto& f : list->fields) {
      if (!isPairLine(f.first)) continue;
      ++oldLines;
      const auto [a, b] = pairOf(f.first, f.second);
      if (want.count(ordered(a, b))) lines.push_back(f);
    }
  for (const auto& [a, b] : want)
    if (!had.count({a, b})) lines.emplace_back("{ " + a, b + "  }");
  std::string& total = [&]() -> std::string& {
    for (auto& [t, v] : collection.fields)
      if (t == "*NUM_DISABLED_PAIRS") return v;
    collection.fields.emplace_back("*NUM_DISABLED_PAIRS", "0");
    return collection.fields.back().second;
  }();
  // The collection's own count follows where it was the list's; the game never checks it.
  if (!list || number(total) == double(oldLines)) total = std::to_string(lines.size());
  if (lines.empty()) {
    if (list) {
      collection.children.erase(collection.children.begin() + (list - collection.children.data()));
      collection.childPlaces.clear();
    }
    return;
  }
  if (!list) {
    Record pairs;
    pairs.keyword = "*GMID_HAVOK_DIS_COLLISION_PAIRS";
    collection.children.push_back(std::move(pairs));
    collection.childPlaces.clear();
    list = &collection.children.back();
  }
  if (lines.size() > 32767)
    throw std::runtime_error("the model keeps " + std::to_string(lines.size()) +
                             " pairs of bodies apart; a game file's list of disabled pairs holds at most 32767");
  list->fields.clear();
  list->fields.emplace_back("*COUNT", std::to_string(lines.size()));
  list->fields.insert(list->fields.end(), lines.begin(), lines.end());
}

}  // namespace gmf::gltfphysics
