#include "import/mesh_import.hpp"

#include <array>
#include <optional>
#include <cmath>
#include <cstring>
#include <limits>

#include "import/gltf_source.hpp"

namespace gmf::gltfimport {
namespace {

using model::Vec3;

uint32_t bitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// Numbers keys of N words densely in the order they first come, in one open-addressed table: no
// allocation per key.
template <size_t N>
class Welder {
 public:
  explicit Welder(size_t expected) {
    size_t places = 16;
    while (places < expected * 2) places *= 2;
    table_.assign(places, -1);
    keys_.reserve(expected);
  }
  int64_t add(const std::array<uint32_t, N>& key) {
    uint64_t h = 1469598103934665603ull;
    for (uint32_t w : key) h = (h ^ w) * 1099511628211ull;
    h ^= h >> 29;
    size_t place = size_t(h) & (table_.size() - 1);
    for (; table_[place] >= 0; place = (place + 1) & (table_.size() - 1))
      if (keys_[size_t(table_[place])] == key) return table_[place];
    if (keys_.size() * 2 >= table_.size()) {
      grow();
      return add(key);
    }
    table_[place] = int64_t(keys_.size());
    keys_.push_back(key);
    return table_[place];
  }
  size_t size() const { return keys_.size(); }

 private:
  void grow() {
    std::vector<std::array<uint32_t, N>> keys;
    keys.swap(keys_);
    table_.assign(table_.size() * 2, -1);
    keys_.reserve(keys.size() * 2);
    for (const auto& k : keys) add(k);
  }
  std::vector<int64_t> table_;
  std::vector<std::array<uint32_t, N>> keys_;
};

int attribute(const tinygltf::Primitive& p, const char* name) {
  auto it = p.attributes.find(name);
  return it == p.attributes.end() ? -1 : it->second;
}

}  // namespace

std::vector<uint32_t> triangles(const tinygltf::Model& g, const tinygltf::Primitive& p, std::string& why) {
  std::vector<uint32_t> list;
  const int position = attribute(p, "POSITION");
  if (position < 0) {
    why = "a primitive has no POSITION";
    return {};
  }
  const size_t vertices = g.accessors.at(size_t(position)).count;
  std::vector<uint32_t> order;
  if (p.indices >= 0) {
    Elements idx(g, p.indices);
    if (!idx.ok()) {
      why = idx.why();
      return {};
    }
    if (idx.componentType() != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
        idx.componentType() != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
        idx.componentType() != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) {
      why = "its indices are not unsigned integers";
      return {};
    }
    order.resize(idx.count());
    for (size_t i = 0; i < order.size(); ++i) {
      order[i] = idx.index(i);
      if (order[i] >= vertices) {
        why = "index " + std::to_string(order[i]) + " names no vertex (the primitive has " + std::to_string(vertices) + ")";
        return {};
      }
    }
  } else {
    order.resize(vertices);
    for (size_t i = 0; i < vertices; ++i) order[i] = uint32_t(i);
  }
  const int mode = p.mode < 0 ? TINYGLTF_MODE_TRIANGLES : p.mode;
  if (mode == TINYGLTF_MODE_TRIANGLES) {
    order.resize(order.size() / 3 * 3);
    return order;
  }
  for (size_t i = 2; i < order.size(); ++i) {
    if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
      const bool even = i % 2 == 0;
      list.insert(list.end(), {order[i - 2], even ? order[i - 1] : order[i], even ? order[i] : order[i - 1]});
    } else {
      list.insert(list.end(), {order[0], order[i - 1], order[i]});
    }
  }
  return list;
}

Vec3 faceNormalOf(const Vec3& a, const Vec3& b, const Vec3& c) {
  const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const float n[3] = {-(u[1] * v[2] - u[2] * v[1]), -(u[2] * v[0] - u[0] * v[2]), -(u[0] * v[1] - u[1] * v[0])};
  const double len = std::sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2]);
  if (!(len > 0) || !std::isfinite(len)) return {0, 0, 0};
  return {float(n[0] / len), float(n[1] / len), float(n[2] / len)};
}

std::string buildMesh(const tinygltf::Model& g, const tinygltf::Mesh& mesh, const std::vector<int32_t>& materialIds,
                      model::Mesh& out) {
  size_t corners = 0;
  std::vector<std::vector<uint32_t>> tris(mesh.primitives.size());
  bool textured = false;
  for (size_t k = 0; k < mesh.primitives.size(); ++k) {
    std::string why;
    tris[k] = triangles(g, mesh.primitives[k], why);
    if (!why.empty()) return "primitive " + std::to_string(k) + ": " + why;
    corners += tris[k].size();
    textured = textured || attribute(mesh.primitives[k], "TEXCOORD_0") >= 0;
  }
  constexpr size_t kMaxItems = size_t(std::numeric_limits<int32_t>::max());
  if (corners / 3 > kMaxItems) return "more faces than a game file's counts hold";
  const size_t nf = corners / 3;
  out.faces.reserve(nf);
  out.faceNormals.reserve(nf);
  out.cornerNormals.reserve(nf);
  if (textured) out.texture.faces.reserve(nf);
  Welder<3> positions(corners / 2 + 16), uvs(textured ? corners / 2 + 16 : 16);
  for (size_t k = 0; k < mesh.primitives.size(); ++k) {
    const tinygltf::Primitive& p = mesh.primitives[k];
    Elements pos(g, attribute(p, "POSITION"));
    if (!pos.ok() || pos.components() != 3) return "primitive " + std::to_string(k) + ": POSITION: " + (pos.ok() ? "not VEC3" : pos.why());
    const int normalAt = attribute(p, "NORMAL"), uvAt = attribute(p, "TEXCOORD_0");
    std::optional<Elements> normal, uv;
    if (normalAt >= 0) {
      normal.emplace(g, normalAt);
      if (!normal->ok() || normal->components() != 3 || normal->count() != pos.count())
        return "primitive " + std::to_string(k) + ": its NORMAL does not fit its POSITION";
    }
    if (uvAt >= 0) {
      uv.emplace(g, uvAt);
      if (!uv->ok() || uv->components() != 2 || uv->count() != pos.count())
        return "primitive " + std::to_string(k) + ": its TEXCOORD_0 does not fit its POSITION";
    }
    // Each glTF vertex is welded once; its corners look it up.
    std::vector<int32_t> vertexOf(pos.count(), -1), tvertOf(uv ? pos.count() : 0, -1);
    int32_t noUv = -1;
    const std::vector<uint32_t>& t = tris[k];
    for (size_t c = 0; c < t.size(); c += 3) {
      model::Face face;
      face.materialId = k < materialIds.size() ? materialIds[k] : 0;
      std::array<int32_t, 3> tface{};
      for (size_t j = 0; j < 3; ++j) {
        const uint32_t v = t[c + j];
        if (vertexOf[v] < 0) {
          const Vec3 at{pos.real(v, 0), pos.real(v, 1), -pos.real(v, 2)};
          const int64_t id = positions.add({bitsOf(at[0]), bitsOf(at[1]), bitsOf(at[2])});
          if (size_t(id) == out.vertices.size()) out.vertices.push_back(at);
          vertexOf[v] = int32_t(id);
        }
        face.corners[j] = vertexOf[v];
        if (!textured) continue;
        if (uv) {
          if (tvertOf[v] < 0) {
            const Vec3 at{uv->real(v, 0), 1.0f - uv->real(v, 1), 0.0f};
            const int64_t id = uvs.add({bitsOf(at[0]), bitsOf(at[1]), bitsOf(at[2])});
            if (size_t(id) == out.texture.vertices.size()) out.texture.vertices.push_back(at);
            tvertOf[v] = int32_t(id);
          }
          tface[j] = tvertOf[v];
        } else {
          if (noUv < 0) {
            const int64_t id = uvs.add({0, 0, 0});
            if (size_t(id) == out.texture.vertices.size()) out.texture.vertices.push_back({0, 0, 0});
            noUv = int32_t(id);
          }
          tface[j] = noUv;
        }
      }
      Vec3 n = faceNormalOf(out.vertices[size_t(face.corners[0])], out.vertices[size_t(face.corners[1])],
                            out.vertices[size_t(face.corners[2])]);
      for (float& x : n) x += 0.0f;  // a new mesh's normals without -0
      std::array<Vec3, 3> cn{n, n, n};
      if (normal)
        for (size_t j = 0; j < 3; ++j) {
          const uint32_t v = t[c + j];
          cn[j] = {normal->real(v, 0), normal->real(v, 1), -normal->real(v, 2)};
        }
      out.faces.push_back(face);
      out.faceNormals.push_back(n);
      out.cornerNormals.push_back(cn);
      if (textured) out.texture.faces.push_back(tface);
    }
  }
  if (out.vertices.size() > kMaxItems || out.texture.vertices.size() > kMaxItems)
    return "more vertices than a game file's counts hold";
  return {};
}

}  // namespace gmf::gltfimport
