#include "gltf/physics.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <stdexcept>

#include "format/real_text.hpp"

namespace gmf::gltfphysics {
namespace {

using model::Record;
using model::Vec3;
using tinygltf::Value;
using Matrix = std::array<double, 16>;  // glTF's: column-major, column vectors

constexpr const char* kRigidBodies = "KHR_physics_rigid_bodies";
constexpr const char* kImplicitShapes = "KHR_implicit_shapes";

// ---- shared arithmetic: the game's rows and glTF's matrices, conjugated by F = diag(1, 1, -1) ----

Matrix identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix m{};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      double v = 0;
      for (int k = 0; k < 4; ++k) v += a[size_t(k * 4 + r)] * b[size_t(c * 4 + k)];
      m[size_t(c * 4 + r)] = v;
    }
  return m;
}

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
};

Tree treeOf(const tinygltf::Model& g) {
  const size_t n = g.nodes.size();
  Tree t{std::vector<int>(n, -1), std::vector<Matrix>(n, identity())};
  std::vector<bool> seen(n, false);
  std::vector<int> order;
  auto walk = [&](int root) {
    if (root < 0 || size_t(root) >= n || seen[size_t(root)]) return;
    std::vector<int> todo{root};
    seen[size_t(root)] = true;
    t.world[size_t(root)] = localMatrix(g.nodes[size_t(root)]);
    while (!todo.empty()) {
      const int at = todo.back();
      todo.pop_back();
      for (int c : g.nodes[size_t(at)].children) {
        if (c < 0 || size_t(c) >= n || seen[size_t(c)]) continue;
        seen[size_t(c)] = true;
        t.parent[size_t(c)] = at;
        t.world[size_t(c)] = multiply(t.world[size_t(at)], localMatrix(g.nodes[size_t(c)]));
        todo.push_back(c);
      }
    }
  };
  for (const tinygltf::Scene& s : g.scenes)
    for (int r : s.nodes) walk(r);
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

bool hasField(const Record& r, std::string_view tag) {
  return std::any_of(r.fields.begin(), r.fields.end(), [&](const auto& f) { return f.first == tag; });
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
  const std::string line = value.empty() ? tag : tag + '\t' + value;
  const size_t tab = line.find('\t');
  std::string first = line.substr(0, tab), second = tab == std::string::npos ? std::string() : line.substr(tab + 1);
  if (const size_t sp = first.find(' '); sp != std::string::npos) first = first.substr(sp + 1);
  if (const size_t sp = second.find(' '); sp != std::string::npos) second = second.substr(0, sp);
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

int objectNamed(const model::Model& m, const std::string& name) {
  for (size_t i = 0; i < m.objects.size(); ++i)
    if (m.objects[i].hasTransform && m.objects[i].name == name) return int(i);
  return -1;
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

Body bodyOf(const model::Model& m, const Record& r) {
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
  if (b.shape != Shape::Plane) {
    if (namesProxy(code) && !proxy.empty() && objectNamed(m, proxy) >= 0) b.geometry = proxy;
    else if (objectNamed(m, b.name) >= 0) b.geometry = b.name;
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
  const Record* collection = collectionOf(m);
  if (!collection) return p;
  size_t list = 0;
  std::vector<Body> children;
  for (const Record& c : collection->children) {
    if (c.keyword != "*GMID_HAVOK_RIGIDBODY_LIST") continue;
    for (const Record& r : c.children)
      if (r.keyword == "*GMID_HAVOK_RIGIDBODY") (list == 0 ? p.bodies : children).push_back(bodyOf(m, r));
    ++list;
  }
  // A compound child's group: the body its object hangs from, else the only group there is.
  std::vector<size_t> groups;
  for (size_t i = 0; i < p.bodies.size(); ++i)
    if (p.bodies[i].children > 0) groups.push_back(i);
  for (Body& child : children) {
    const int object = objectNamed(m, child.name);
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
  for (const Record* r : hingeRecords(m)) p.hinges.push_back(hingeOf(*r));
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
Value real(float v) { return Value(std::strtod(realToText(v).c_str(), nullptr)); }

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
      : m_(m), nodeOf_(nodeOf), g_(g), roots_(roots) {}

  void run() {
    const Physics p = fromRecords(m_);
    if (p.bodies.empty() && p.hinges.empty()) return;
    tree_ = treeOf(g_);
    std::vector<int> bodyNode(p.bodies.size(), -1);
    for (size_t b = 0; b < p.bodies.size(); ++b) bodyNode[b] = placeBody(p.bodies[b]);
    rebuildTree();
    std::map<std::string, size_t> firstBody;
    for (size_t b = 0; b < p.bodies.size(); ++b) firstBody.emplace(p.bodies[b].name, b);
    // Pairs a hinge covers are its enableCollision; the others are the bodies' filters.
    std::set<std::pair<std::string, std::string>> uncovered(p.pairs.begin(), p.pairs.end());
    for (const Hinge& h : p.hinges)
      if (firstBody.count(h.body1) && firstBody.count(h.body2)) uncovered.erase(ordered(h.body1, h.body2));
    std::map<std::string, std::set<std::string>> notWith;
    for (const auto& [a, b] : uncovered) notWith[a].insert(b), notWith[b].insert(a);
    for (size_t b = 0; b < p.bodies.size(); ++b) {
      if (bodyNode[b] < 0) continue;
      const auto it = notWith.find(p.bodies[b].name);
      describeBody(p.bodies[b], bodyNode[b], it == notWith.end() ? nullptr : &it->second);
    }
    rebuildTree();
    for (const Hinge& h : p.hinges) {
      const auto b1 = firstBody.find(h.body1), b2 = firstBody.find(h.body2);
      if (b1 == firstBody.end() || b2 == firstBody.end() || bodyNode[b1->second] < 0 || bodyNode[b2->second] < 0)
        continue;
      addHinge(h, bodyNode[b1->second], bodyNode[b2->second]);
    }
    finish();
  }

 private:
  // The body's node: its object's, where that stands where the body does (and no other body took
  // it); else a node of its own at the top, placed as the body is.
  int placeBody(const Body& b) {
    const int object = objectNamed(m_, b.name);
    const int node = object >= 0 ? nodeOf_[size_t(object)] : -1;
    if (node >= 0 && !taken_.count(node) &&
        (!b.placed || sameMatrix(tree_.world[size_t(node)], gltfOf(b.place), 1e-4))) {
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
    const int o = objectNamed(m_, object);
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
        const int o = objectNamed(m_, b.geometry);
        if (o < 0 || m_.objects[size_t(o)].mesh.vertices.empty()) return std::nullopt;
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
    } else if (!child && b.group.empty() && movingAbove(node)) {
      // A fixed body below a moving one would be part of it: it stays put.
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

  void addHinge(const Hinge& h, int node1, int node2) {
    const Record* record = nullptr;
    for (const Record* r : hingeRecords(m_))
      if (nameOf(valueOf(*r, "*NODE_NAME")) == h.name && !hingesDone_.count(r)) {
        record = r;
        break;
      }
    if (record) hingesDone_.insert(record);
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
  const std::vector<int>& nodeOf_;
  tinygltf::Model& g_;
  std::vector<int>& roots_;
  Tree tree_;
  std::set<int> taken_, moving_;
  std::set<const Record*> hingesDone_;
  std::map<std::pair<float, float>, int> materials_;
  std::map<std::string, int> filters_;
  std::map<std::tuple<bool, float, float>, int> joints_;
  Value::Array materialList_, filterList_, jointList_, shapes_;
  int plane_ = -1;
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
    if (member(n.extras, "gmf") || n.mesh >= 0 || n.camera >= 0 || !n.children.empty() ||
        n.extensions.count("KHR_lights_punctual"))
      continue;
    // Another tool's joint frame: an empty that is only a joint's end.
    const Value* ext = rigidBodiesOf(n);
    const bool body = ext && (member(*ext, "motion") || member(*ext, "collider") || member(*ext, "trigger"));
    helper[i] = !body && ((ext && member(*ext, "joint")) || connected[i]);
  }
  return helper;
}

}  // namespace gmf::gltfphysics
