/*
 * Turns a glTF mesh into the game's mesh by one of two routes. buildMesh makes a new mesh, welding
 * corners whose values have equal bits; carriedMesh restores one from a block of carried text,
 * with glTF corners that name their old vertex numbers in two identity sets. Both get corners from
 * triangles(), test accessors with unreadable() and nonFinite(), negate z and turn v into 1 - v.
 * carriedMesh lets the primitives speak first, then fills gaps from the carried lists, and derives
 * face normals last, when faces and vertices are settled. After a failure the output may be half
 * filled.
 */
#include "import/mesh_import.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <limits>

#include "format/document_writer.hpp"
#include "format/real_text.hpp"
#include "import/blocks.hpp"
#include "import/gltf_source.hpp"

namespace gmf::gltfimport {
namespace {

using model::Vec3;

// Keys are compared by bit pattern, not by value: 0 and -0 are two different keys. memcpy reads
// the bits without breaking the aliasing rules that a pointer cast would.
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
  // The table's size stays a power of two, since add() finds a place by masking with size - 1. It
  // starts at least twice as large as expected: 100 keys give 256 places.
  explicit Welder(size_t expected) {
    size_t places = 16;
    while (places < expected * 2) places *= 2;
    // A place holds the number of a key in keys_, and -1 marks a free one, which is what ends a
    // search.
    table_.assign(places, -1);
    keys_.reserve(expected);
  }
  // Returns the key's number, the old one for a key seen before or size() as it was for a new one.
  // A caller that keeps a list beside the welder can therefore tell a new key by its number being
  // equal to the list's length.
  int64_t add(const std::array<uint32_t, N>& key) {
    uint64_t h = 1469598103934665603ull;
    for (uint32_t w : key) h = (h ^ w) * 1099511628211ull;
    // The mask below keeps only the low bits, so the high ones are folded into them first.
    h ^= h >> 29;
    // Linear probing, wrapping at the end. It must meet the key or a free place, because the table
    // is never more than half full.
    size_t place = size_t(h) & (table_.size() - 1);
    for (; table_[place] >= 0; place = (place + 1) & (table_.size() - 1))
      if (keys_[size_t(table_[place])] == key) return table_[place];
    // Tested only for a key that is new, so looking up known keys never grows the table. With 16
    // places the ninth key makes it 32. The place found is worthless after that, hence the second
    // search.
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
  // The keys are moved out first, because add() appends to keys_ while they are put back. Adding
  // them in their old order gives each the number it had, so numbers already handed out stay good.
  // The doubled table has room for them all, so add() does not come back here.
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

// -1 stands for an attribute the primitive does not have.
int attribute(const tinygltf::Primitive& p, const char* name) {
  auto it = p.attributes.find(name);
  return it == p.attributes.end() ? -1 : it->second;
}

}  // namespace

// Empty means the accessor can be used. Its fit to the buffer is asked first, and its type only
// once that holds.
std::string unreadable(const Elements& e, std::string_view attribute) {
  if (!e.ok()) return std::string(attribute) + ": " + e.why();
  return e.unfitFor(attribute);
}

// Names the first component that is NaN or infinite, and gives an empty text when all are finite.
// i must be below e.count(), which the callers get from the index check in triangles().
std::string nonFinite(const Elements& e, size_t i, std::string_view attribute) {
  for (int c = 0; c < e.components(); ++c)
    if (const float v = e.real(i, c); !std::isfinite(v))
      return std::string(attribute) + " of vertex " + std::to_string(i) + " is " + (std::isnan(v) ? "not a number" : "infinite") +
             ", which the game cannot use";
  return {};
}

// Gives three vertex numbers per triangle, each below the count of POSITION, so they also index
// any other accessor of that same count. An empty list is a good answer for a primitive with too
// few corners: failure is told by why alone, which is not cleared here and must come in empty.
std::vector<uint32_t> triangles(const tinygltf::Model& g, const tinygltf::Primitive& p, std::string& why) {
  std::vector<uint32_t> list;
  const int position = attribute(p, "POSITION");
  if (position < 0) {
    why = "a primitive has no POSITION";
    return {};
  }
  // The vertices' count only as far as their buffer holds them.
  const Elements positions(g, position);
  if (!positions.ok()) {
    why = "POSITION: " + positions.why();
    return {};
  }
  const size_t vertices = positions.count();
  std::vector<uint32_t> order;
  if (p.indices >= 0) {
    Elements idx(g, p.indices);
    // The type is tested before any element is read, as index() is meant for unsigned integer
    // accessors only.
    if (std::string bad = idx.ok() ? idx.unfitFor("indices") : "indices: " + idx.why(); !bad.empty()) {
      why = bad;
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
    // Without indices the vertices are taken in the order they stand.
    order.resize(vertices);
    for (size_t i = 0; i < vertices; ++i) order[i] = uint32_t(i);
  }
  // A negative mode means none was set, and triangles are glTF's default.
  const int mode = p.mode < 0 ? TINYGLTF_MODE_TRIANGLES : p.mode;
  if (mode == TINYGLTF_MODE_TRIANGLES) {
    // Corners left over at the end make no triangle and are dropped: 8 indices keep 6.
    order.resize(order.size() / 3 * 3);
    return order;
  }
  // Each corner from the third on closes one triangle, so fewer than three corners give none.
  for (size_t i = 2; i < order.size(); ++i) {
    if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
      // In a strip every second triangle has its last two corners swapped, which keeps all of them
      // wound the same way: corners 0 to 4 give 0 1 2, 1 3 2, 2 3 4.
      const bool even = i % 2 == 0;
      list.insert(list.end(), {order[i - 2], even ? order[i - 1] : order[i], even ? order[i] : order[i - 1]});
    } else {
      // In a fan all triangles share the first corner: corners 0 to 4 give 0 1 2, 0 2 3, 0 3 4.
      list.insert(list.end(), {order[0], order[i - 1], order[i]});
    }
  }
  return list;
}

// Both routes take face normals from here. carriedMesh compares the result bit for bit with
// numbers stored in the block, so any change in the arithmetic would make untouched faces look
// moved.
Vec3 faceNormalOf(const Vec3& a, const Vec3& b, const Vec3& c) { return model::cornerFaceNormal(a, b, c); }

// Returns an empty text on success, else what is wrong. out must come in with empty vertex, face
// and texture lists, since welded numbers are used as positions in them. A negative uvSet means no
// texture coordinates are wanted, and a primitive beyond the end of materialIds gets material 0.
std::string buildMesh(const tinygltf::Model& g, const tinygltf::Mesh& mesh, const std::vector<int32_t>& materialIds,
                      model::Mesh& out, int uvSet) {
  const std::string uvName = "TEXCOORD_" + std::to_string(uvSet);
  // The corners counted first, from accessors that fit their buffers, and the game's counts checked
  // before anything is made; each primitive's triangles are then made in turn.
  size_t corners = 0;
  // One primitive with the set is enough to make the whole mesh textured. Every face then needs a
  // texture face, also in primitives without coordinates, because the two face lists run in
  // parallel.
  bool textured = false;
  for (size_t k = 0; k < mesh.primitives.size(); ++k) {
    const tinygltf::Primitive& p = mesh.primitives[k];
    // The number of corners comes from the indices where there are any, else from the positions.
    const Elements e(g, p.indices >= 0 ? p.indices : attribute(p, "POSITION"));
    if (!e.ok()) {
      std::string why;
      // Called only for its wording, which names the accessor at fault; the list it returns is
      // dropped.
      triangles(g, p, why);  // what it says of its accessors
      return "primitive " + std::to_string(k) + ": " + (why.empty() ? e.why() : why);
    }
    const int mode = p.mode < 0 ? TINYGLTF_MODE_TRIANGLES : p.mode;
    // The same count triangles() will give: 7 corners of a triangle list make 6, and 5 of a strip
    // make 3 triangles, so 9. Fewer than three are singled out because the unsigned subtraction
    // would wrap round.
    corners += mode == TINYGLTF_MODE_TRIANGLES ? e.count() / 3 * 3 : e.count() < 3 ? 0 : 3 * (e.count() - 2);
    textured = textured || (uvSet >= 0 && attribute(p, uvName.c_str()) >= 0);
  }
  constexpr size_t kMaxItems = size_t(std::numeric_limits<int32_t>::max());
  if (corners / 3 > kMaxItems) return "more faces than a game file's counts hold";
  const size_t nf = corners / 3;
  out.faces.reserve(nf);
  out.faceNormals.reserve(nf);
  out.cornerNormals.reserve(nf);
  if (textured) out.texture.faces.reserve(nf);
  // The sizes are only a first guess, half the corners; a mesh that shares fewer vertices makes
  // the tables grow. Texture coordinates have a table of their own, so a seam in them does not
  // split a vertex.
  Welder<3> positions(corners / 2 + 16), uvs(textured ? corners / 2 + 16 : 16);
  std::vector<int32_t> vertexOf, tvertOf;  // per glTF vertex of the primitive at hand: its item, or -1
  for (size_t k = 0; k < mesh.primitives.size(); ++k) {
    const tinygltf::Primitive& p = mesh.primitives[k];
    Elements pos(g, attribute(p, "POSITION"));
    // Checked again for every primitive, because the counting pass looked at the indices alone
    // where a primitive has them.
    if (std::string why = unreadable(pos, "POSITION"); !why.empty()) return "primitive " + std::to_string(k) + ": " + why;
    const int normalAt = attribute(p, "NORMAL"), uvAt = uvSet >= 0 ? attribute(p, uvName.c_str()) : -1;
    std::optional<Elements> normal, uv;
    if (normalAt >= 0) {
      normal.emplace(g, normalAt);
      if (std::string why = unreadable(*normal, "NORMAL"); !why.empty()) return "primitive " + std::to_string(k) + ": " + why;
      // Equal counts let a vertex number checked against POSITION be used on the normals as well;
      // the texture coordinates below are held to the same rule.
      if (normal->count() != pos.count())
        return "primitive " + std::to_string(k) + ": its NORMAL does not fit its POSITION";
    }
    if (uvAt >= 0) {
      uv.emplace(g, uvAt);
      if (std::string why = unreadable(*uv, uvName); !why.empty()) return "primitive " + std::to_string(k) + ": " + why;
      if (uv->count() != pos.count())
        return "primitive " + std::to_string(k) + ": its " + uvName + " does not fit its POSITION";
    }
    // Each glTF vertex is welded once; its corners look it up. The tables are the mesh's, grown to
    // the largest primitive and cleared where a primitive used them: primitives that use a few
    // vertices of one large accessor each cost their corners, not the accessor.
    if (vertexOf.size() < pos.count()) vertexOf.resize(pos.count(), -1);
    if (uv && tvertOf.size() < pos.count()) tvertOf.resize(pos.count(), -1);
    // The texture vertex for corners without coordinates, made when first needed. It is looked up
    // once per primitive, but the welder gives every primitive the same one.
    int32_t noUv = -1;
    std::string why;
    const std::vector<uint32_t> t = triangles(g, p, why);
    if (!why.empty()) return "primitive " + std::to_string(k) + ": " + why;
    const auto fault = [&](const std::string& what) { return "primitive " + std::to_string(k) + ": " + what; };
    for (size_t c = 0; c < t.size(); c += 3) {
      model::Face face;
      face.materialId = k < materialIds.size() ? materialIds[k] : 0;
      std::array<int32_t, 3> tface{};
      for (size_t j = 0; j < 3; ++j) {
        const uint32_t v = t[c + j];
        // Only the first corner that uses a vertex checks, converts and welds it. Vertices that no
        // corner uses are never looked at and do not reach the mesh.
        if (vertexOf[v] < 0) {
          if (std::string bad = nonFinite(pos, v, "POSITION"); !bad.empty()) return fault(bad);
          // z changes sign here, and on the normals below too, or they would point away from their
          // faces.
          const Vec3 at{pos.real(v, 0), pos.real(v, 1), -pos.real(v, 2)};
          const int64_t id = positions.add({bitsOf(at[0]), bitsOf(at[1]), bitsOf(at[2])});
          // A number equal to the list's length is a new key, so the vertex is appended just where
          // that number points.
          if (size_t(id) == out.vertices.size()) out.vertices.push_back(at);
          vertexOf[v] = int32_t(id);
        }
        face.corners[j] = vertexOf[v];
        if (!textured) continue;
        if (uv) {
          if (tvertOf[v] < 0) {
            if (std::string bad = nonFinite(*uv, v, uvName); !bad.empty()) return fault(bad);
            // The game's v runs the other way: 0.25 in glTF becomes 0.75. The third coordinate has
            // no source in glTF and is 0.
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
      // Taken from the converted vertices, so it already lies in the game's axes.
      Vec3 n = faceNormalOf(out.vertices[size_t(face.corners[0])], out.vertices[size_t(face.corners[1])],
                            out.vertices[size_t(face.corners[2])]);
      // A face of no area has no direction: 0 0 0, as the game's files hold for one, never NaN.
      if (!std::isfinite(n[0] + n[1] + n[2])) n = {0, 0, 0};
      // -0 + 0 gives 0, and every other value is left as it was.
      for (float& x : n) x += 0.0f;  // a new mesh's normals without -0
      // Corners start with the face's normal, which gives flat shading where the primitive has no
      // NORMAL.
      std::array<Vec3, 3> cn{n, n, n};
      if (normal)
        for (size_t j = 0; j < 3; ++j) {
          const uint32_t v = t[c + j];
          if (std::string bad = nonFinite(*normal, v, "NORMAL"); !bad.empty()) return fault(bad);
          cn[j] = {normal->real(v, 0), normal->real(v, 1), -normal->real(v, 2)};
        }
      // The lists grow together, and only once the whole face has passed its checks, so entry i of
      // each belongs to face i.
      out.faces.push_back(face);
      out.faceNormals.push_back(n);
      out.cornerNormals.push_back(cn);
      if (textured) out.texture.faces.push_back(tface);
    }
    // The next primitive's vertex 5 may be quite another point, so no entry may outlive its
    // primitive. tvertOf is touched only where there are coordinates, as it may be shorter than
    // the vertex numbers otherwise.
    for (uint32_t v : t) {
      vertexOf[v] = -1;
      if (uv) tvertOf[v] = -1;
    }
  }
  // The face limit does not cover this one, since each face can bring up to three vertices of its
  // own.
  if (out.vertices.size() > kMaxItems || out.texture.vertices.size() > kMaxItems)
    return "more vertices than a game file's counts hold";
  return {};
}

}  // namespace gmf::gltfimport

namespace gmf::gltfimport {
namespace {

// Blank- or TAB-separated words of an item's text, at most N (more make the item unreadable).
template <size_t N>
struct Words {
  // The words are views into the caller's text, which has to outlive them. Entries past the last
  // word stay empty, so reading one gives an empty word.
  std::array<std::string_view, N> w{};
  size_t n = 0;
  bool fits = true;
  explicit Words(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) ++i;
      size_t e = i;
      while (e < text.size() && text[e] != ' ' && text[e] != '\t' && text[e] != '\r') ++e;
      if (e > i) {
        // Reached only when a further word is there: blanks after the Nth word do no harm. The
        // words already found are kept.
        if (n == N) {
          fits = false;
          return;
        }
        w[n++] = text.substr(i, e - i);
      }
      i = e;
    }
  }
  // N + 1 for a text with too many words, so a single comparison with the wanted number refuses
  // both too few and too many.
  size_t size() const { return fits ? n : N + 1; }
  std::string_view operator[](size_t k) const { return w[k]; }
};

// The words of a text that has any number of them (a run-length text).
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t n = i;
    while (n < text.size() && text[n] != ' ' && text[n] != '\t') ++n;
    // Blanks at the end of the text would otherwise give an empty word.
    if (n > i) out.push_back(text.substr(i, n - i));
    i = n;
  }
  return out;
}

// The items of a carried list: the lines of its text (or of each text of a list).
std::vector<std::string_view> itemLines(const tinygltf::Value& block, const std::string& tag) {
  // The lines are views into the strings of the model, not copies, so the model must stay alive
  // and unchanged while they are used. A missing tag gives an empty list, not an error.
  std::vector<std::string_view> out;
  auto add = [&](const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      // Empty lines are no items, whether in the middle or at the end.
      if (end > at) out.push_back(std::string_view(text).substr(at, end - at));
      at = end + 1;
    }
  };
  if (!block.IsObject() || !block.Has(tag)) return out;
  const tinygltf::Value& v = block.Get(tag);
  if (v.IsString()) add(v.Get<std::string>());
  if (v.IsArray())
    for (size_t i = 0; i < v.ArrayLen(); ++i)
      if (v.Get(int(i)).IsString()) add(v.Get(int(i)).Get<std::string>());
  return out;
}

bool integerOf(std::string_view w, int64_t& v) { return readInteger(w, v) == NumberStatus::Ok; }

bool realOf(std::string_view w, float& v) { return readReal(w, v) == NumberStatus::Ok; }

// "P", "P*COUNT" or "-" (none, -1), blank-separated, for n items.
bool runLengths(std::string_view text, size_t n, std::vector<int32_t>& out) {
  // With n = 5, "5*3 - 2" gives 5 5 5 -1 2. The runs must add up to exactly n.
  out.clear();
  out.reserve(n);
  for (std::string_view w : words(text)) {
    const size_t star = w.find('*');
    std::string_view value = w.substr(0, star);
    // The defaults do the work for the short forms: a word without a star counts once, and "-"
    // keeps -1.
    int64_t count = 1, v = -1;
    if (star != std::string_view::npos && (!integerOf(w.substr(star + 1), count) || count < 0)) return false;
    if (value != "-" && !integerOf(value, v)) return false;
    // Tested before the insert, so a huge count in the text is refused instead of filling memory.
    if (out.size() + size_t(count) > n) return false;
    out.insert(out.end(), size_t(count), int32_t(v));
  }
  return out.size() == n;
}

// Items "N\ta\tb\tc" by their number N.
struct Items {
  // Each item keeps its number, which is not checked here: whoever uses it must test it against
  // the list it goes into.
  std::vector<std::pair<int64_t, std::array<float, 3>>> reals;
  bool ok = true;
};

// An unreadable line clears ok but the others are still collected. The vertex and texture vertex
// lists are refused on that flag, while colours and normals use whatever could be read.
Items realItems(const std::vector<std::string_view>& texts) {
  Items out;
  out.reals.reserve(texts.size());
  for (std::string_view t : texts) {
    const Words<4> w(t);
    int64_t n = 0;
    std::array<float, 3> v{};
    if (w.size() != 4 || !integerOf(w[0], n) || !realOf(w[1], v[0]) || !realOf(w[2], v[1]) || !realOf(w[3], v[2])) {
      out.ok = false;
      continue;
    }
    out.reals.push_back({n, v});
  }
  return out;
}

// Stops at the first unreadable line and returns false. The numbers N are left for the caller to
// test.
bool indexItems(const std::vector<std::string_view>& texts, std::vector<std::pair<int64_t, std::array<int32_t, 3>>>& out) {
  out.reserve(texts.size());
  for (std::string_view t : texts) {
    const Words<4> w(t);
    int64_t n = 0, a = 0, b = 0, c = 0;
    if (w.size() != 4 || !integerOf(w[0], n) || !integerOf(w[1], a) || !integerOf(w[2], b) || !integerOf(w[3], c))
      return false;
    out.push_back({n, {int32_t(a), int32_t(b), int32_t(c)}});
  }
  return true;
}

// An absent tag gives 0 with present false, which keeps it apart from a count written as 0. Only
// the first word of the first text is read.
int64_t countOf(const tinygltf::Value& block, const char* tag, bool& present) {
  const auto t = texts(block, tag);
  present = !t.empty();
  int64_t v = 0;
  if (present) integerOf(Words<1>(t[0])[0], v);
  return v;
}

int attributeOf(const tinygltf::Primitive& p, const std::string& name) {
  auto it = p.attributes.find(name);
  return it == p.attributes.end() ? -1 : it->second;
}

// Within a couple of units in the last place of a 32-bit real.
bool nearlyEqual(float a, float b) {
  // Comes before the test for finite numbers, so two equal infinities agree, and so do 0 and -0. A
  // NaN agrees with nothing.
  if (a == b) return true;
  if (!std::isfinite(a) || !std::isfinite(b)) return false;
  int32_t ia, ib;
  std::memcpy(&ia, &a, 4);
  std::memcpy(&ib, &b, 4);
  // Bit patterns on either side of zero are far apart however close the values are, so here the
  // difference itself has to be tiny.
  if ((ia < 0) != (ib < 0)) return std::fabs(a - b) < 1e-37f;
  // For floats of one sign, neighbouring values have neighbouring bit patterns: 1 and the next
  // float above it are 1 apart. The subtraction is done in 64 bits so it cannot overflow.
  return std::abs(int64_t(ia) - int64_t(ib)) <= 2;
}

// Whether two directions are within half a degree.
bool sameDirection(const Vec3& a, const Vec3& b) {
  const double la = std::sqrt(double(a[0]) * a[0] + double(a[1]) * a[1] + double(a[2]) * a[2]);
  const double lb = std::sqrt(double(b[0]) * b[0] + double(b[1]) * b[1] + double(b[2]) * b[2]);
  // Written as a negation to catch NaN along with 0. Two zero vectors count as the same direction;
  // a zero one against any other, or a NaN, does not.
  if (!(la > 0) || !(lb > 0)) return la == lb;
  const double c = (double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2]) / (la * lb);
  // Compares cosines instead of angles: the limit is about 0.99996, and a larger cosine means a
  // smaller angle.
  return c >= std::cos(0.5 * 3.14159265358979323846 / 180);
}

// A normal as glTF means one: of length 1 within what the glTF validator allows (room for normals
// stored in 8 bits).
bool unitLength(const Vec3& n) {
  // Lengths from 0.99326 to 1.00674 pass; a zero vector or a NaN does not.
  const double l = std::sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2]);
  return std::abs(l - 1) <= 0.00674;
}

// A face whose corners lie on one line (or on one point) has no direction of its own: a tool that
// makes corner normals from faces (Blender's custom normals) gives its corners whatever it has left.
bool hasNoArea(const std::vector<Vec3>& vertices, const model::Face& face) {
  // A carried face may name vertices that do not exist. Nothing can be measured for one, so it is
  // not said to lack area.
  for (int32_t v : face.corners)
    if (v < 0 || size_t(v) >= vertices.size()) return false;
  const Vec3& a = vertices[size_t(face.corners[0])];
  const Vec3& b = vertices[size_t(face.corners[1])];
  const Vec3& c = vertices[size_t(face.corners[2])];
  const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
  const double w[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
  const double x = u[1] * w[2] - u[2] * w[1], y = u[2] * w[0] - u[0] * w[2], z = u[0] * w[1] - u[1] * w[0];
  // The length of the cross product is the product of the two edges times the sine of the angle
  // between them. Measured against the edges, the limit is thus one on the sine, whatever the size
  // of the face; an edge of length 0 gives 0 against 0 and counts as no area.
  const double area = std::sqrt(x * x + y * y + z * z);
  const double edges = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]) * std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  // Relative to the edges, at the precision of the 32-bit positions.
  return !(area > 1e-6 * edges);
}

// What carriedMesh knows of one texture channel while it works. given and glTFv run parallel to
// the vertices of out and must grow with them. A set of -1 means glTF holds no coordinates for the
// channel, so its block alone supplies them.
struct Channel {
  // Points into the mesh being built, so the list of mapping channels must not be reallocated
  // while this is in use.
  model::Channel* out = nullptr;
  int set = -1;  // its TEXCOORD_n
  // Which texture vertices have a value by now; one still without at the end makes the mesh fail.
  std::vector<bool> given;
  std::vector<float> glTFv;  // per texture vertex, glTF's v as it stands (1 - v of the game)
  std::string w;
  const tinygltf::Value* block = nullptr;  // the block holding its carried lists
};

}  // namespace

// Returns false with why set when the block and the glTF do not fit together. mesh may be null:
// every face and vertex then has to come from the block. Corners from primitives are placed first,
// then carried faces, repeated faces, carried vertices, texture and colour lists, and last the
// normals. Later steps ask what the earlier ones have given, so the order matters.
bool carriedMesh(const tinygltf::Model& g, const tinygltf::Mesh* mesh, const tinygltf::Value& block, model::Mesh& out,
                 std::string& why) {
  bool has = false, hasT = false, hasC = false;
  const int64_t nv = countOf(block, "*MESH_NUMVERTEX", has);
  const int64_t nf = countOf(block, "*MESH_NUMFACES", has);
  const int64_t ntv = countOf(block, "*MESH_NUMTVERTEX", hasT);
  const int64_t ncv = countOf(block, "*MESH_NUMCVERTEX", hasC);
  if (nv < 0 || nf < 0 || ntv < 0 || ncv < 0 || nv > INT32_MAX || nf > INT32_MAX) {
    why = "its counts are not what a mesh holds";
    return false;
  }
  // Counts are believed only as far as the glTF and the carried text can hold their items: a
  // count is no promise of memory.
  int64_t bound = 0;
  {
    size_t corners = 0;
    if (mesh)
      for (const auto& p : mesh->primitives) {
        // An accessor's count only as far as its buffer holds its elements.
        const Elements e(g, p.indices >= 0 ? p.indices : attributeOf(p, "POSITION"));
        if (e.ok()) corners += e.count();
      }
    size_t carried = 0;
    // A std::function because it calls itself: strings count by length, through all nested arrays
    // and objects.
    std::function<void(const tinygltf::Value&)> measure = [&](const tinygltf::Value& v) {
      if (v.IsString()) carried += v.Get<std::string>().size();
      if (v.IsArray())
        for (size_t i = 0; i < v.ArrayLen(); ++i) measure(v.Get(int(i)));
      if (v.IsObject())
        for (const std::string& k : v.Keys()) measure(v.Get(k));
    };
    measure(block);
    // For example 1000 corners and 600 characters of text allow counts up to 1301. This has to
    // come before the lists below are sized by these counts.
    bound = int64_t(corners + carried / 2 + 1);
    if (nv > bound || nf > bound || ntv > bound || ncv > bound) {
      why = "its counts are more than the glTF and the carried items hold";
      return false;
    }
  }
  for (const char* tag : {"*TIMEVALUE", "*BACKFACE_CULL"}) {
    const auto t = texts(block, tag);
    if (!t.empty()) out.fields.emplace_back(tag, t[0]);
  }
  if (const auto t = texts(block, "*BACKFACE_CULL"); !t.empty()) out.backfaceCull = parseNumber(t[0]) != 0;
  if (const auto t = texts(block, "*MATERIAL_REF"); !t.empty()) out.materialRef = carriedInt(t[0]);

  std::vector<int32_t> primitiveOf, materialIds;
  // Says for each face which primitive it is in, or -1 for none.
  if (!runLengths(ownText(block, "faces"), size_t(nf), primitiveOf)) {
    why = "its face list (faces) does not say one primitive per face";
    return false;
  }
  // The block's own text is tried first, then the texts under the tag; either has to give exactly
  // one id per face.
  if (!runLengths(ownText(block, "*MESH_MTLID"), size_t(nf), materialIds)) {
    const auto t = texts(block, "*MESH_MTLID");
    if (t.empty() || !runLengths(t[0], size_t(nf), materialIds)) {
      why = "its material ids do not say one per face";
      return false;
    }
  }
  // "7=3" says that face 7 repeats face 3. The original must have the lower number, so that a
  // single pass in rising order can later fill even a chain such as 7=3, 9=7.
  std::vector<int32_t> repeats(size_t(nf), -1);
  for (std::string_view w : words(ownText(block, "repeats"))) {
    const size_t eq = w.find('=');
    int64_t f = 0, of = 0;
    if (eq == std::string_view::npos || !integerOf(w.substr(0, eq), f) || !integerOf(w.substr(eq + 1), of) || f < 0 ||
        f >= nf || of < 0 || of >= f) {
      why = "its repeated faces are not faces";
      return false;
    }
    repeats[size_t(f)] = int32_t(of);
  }
  // The number of the first of two neighbouring TEXCOORD sets that hold the identities. -1 means
  // there are none, which matters only if the mesh has primitives.
  int64_t idsSet = -1;
  if (const std::string ids = ownText(block, "ids"); !ids.empty() && !integerOf(ids, idsSet)) idsSet = -1;

  // The channels: 1 from the mesh, the others from their blocks.
  std::vector<Channel> channels;
  // Sets are numbered in the order the channels claim them: the main texture takes 0 and channel 2
  // takes 1, or 0 when there is no main texture.
  int nextSet = 0;
  out.texture = {};
  if (hasT && ntv > 0) {
    Channel c;
    c.out = &out.texture;
    c.set = nextSet++;
    c.w = ownText(block, "w");
    c.block = &block;
    channels.push_back(std::move(c));
  }
  const auto mappingBlocks = blocks(block, "*MESH_MAPPINGCHANNEL");
  // Needed for more than speed: each Channel keeps a pointer to its element, and a reallocation in
  // the loop would leave it dangling.
  out.mappingChannels.reserve(mappingBlocks.size());
  for (const tinygltf::Value* mb : mappingBlocks) {
    model::Channel& mc = out.mappingChannels.emplace_back();
    int64_t number = 0;
    integerOf(ownText(*mb, "channel"), number);
    mc.number = int(number);
    for (const auto& t : texts(*mb, std::string(kReservedTag))) mc.fields.emplace_back(std::string(kReservedTag), t);
    bool present = false;
    const int64_t n = countOf(*mb, "*MESH_NUMTVERTEX", present);
    if (n < 0 || n > INT32_MAX || n > bound) {
      why = "a mapping channel's count is not one";
      return false;
    }
    mc.vertices.assign(size_t(n), {0, 0, 0});
    Channel c;
    c.out = &mc;
    // Of the mapping channels only number 2 has coordinates in glTF, and only if it has vertices.
    c.set = number == 2 && n > 0 ? nextSet++ : -1;
    c.w = ownText(*mb, "w");
    c.block = mb;
    channels.push_back(std::move(c));
  }
  // The channels' lists and what says which items the corners give.
  if (hasT && ntv > 0) out.texture.vertices.assign(size_t(ntv), {0, 0, 0});
  // Runs after all vertex lists have their size, as given and glTFv copy it.
  for (Channel& c : channels) {
    c.given.assign(c.out->vertices.size(), false);
    c.glTFv.assign(c.out->vertices.size(), 0.0f);
    c.out->faces.assign(size_t(nf), {0, 0, 0});
  }
  out.vertices.assign(size_t(nv), {0, 0, 0});
  std::vector<bool> vertexGiven(size_t(nv), false);
  out.faces.assign(size_t(nf), {});
  out.faceNormals.assign(size_t(nf), {0, 0, 0});
  out.cornerNormals.assign(size_t(nf), {});
  if (hasC && ncv > 0) {
    out.colours.vertices.assign(size_t(ncv), {0, 0, 0});
    out.colours.faces.assign(size_t(nf), {0, 0, 0});
  }
  std::vector<bool> faceGiven(size_t(nf), false);

  // The key is the old vertex number with the bits of the new position, so corners moved to the
  // same place share one new vertex rather than getting one each.
  std::map<std::pair<size_t, std::array<uint32_t, 3>>, size_t> splitVertices;  // edits only: few
  // The key holds the channel, the old texture vertex, and the bits of the new u and v.
  std::map<std::array<uint32_t, 4>, size_t> splitTextureVertices;
  // Faces in primitives, through the identity sets.
  const size_t primitives = mesh ? mesh->primitives.size() : 0;
  // The faces of each primitive in rising order. The triangles carry no face number: the nth
  // triangle belongs to the nth face of this list, so the order must hold.
  std::vector<std::vector<size_t>> facesOf(primitives);
  for (size_t f = 0; f < size_t(nf); ++f) {
    const int32_t p = primitiveOf[f];
    if (p < -1 || p >= int32_t(primitives)) {
      why = "a face is in primitive " + std::to_string(p) + ", which the mesh does not have";
      return false;
    }
    if (p >= 0) facesOf[size_t(p)].push_back(f);
  }
  for (size_t p = 0; p < primitives; ++p) {
    const tinygltf::Primitive& prim = mesh->primitives[p];
    std::string err;
    const std::vector<uint32_t> tris = triangles(g, prim, err);
    if (!err.empty()) {
      why = "primitive " + std::to_string(p) + ": " + err;
      return false;
    }
    size_t repeated = 0;
    for (size_t f : facesOf[p]) repeated += repeats[f] >= 0;
    const size_t have = tris.size() / 3;
    // Of 10 faces with 2 repeats, a primitive may have all 10 triangles or the 8 without the
    // repeats. In the second case the repeats are passed over when triangles are dealt out; any
    // other number is refused.
    const bool skipRepeats = have != facesOf[p].size();
    if (have != facesOf[p].size() && have != facesOf[p].size() - repeated) {
      why = "primitive " + std::to_string(p) + " has " + std::to_string(have) + " triangles, the carried faces " +
            std::to_string(facesOf[p].size());
      return false;
    }
    if (idsSet < 0) {
      why = "it has no identity sets";
      return false;
    }
    Elements pos(g, attributeOf(prim, "POSITION"));
    Elements ids0(g, attributeOf(prim, "TEXCOORD_" + std::to_string(idsSet)));
    Elements ids1(g, attributeOf(prim, "TEXCOORD_" + std::to_string(idsSet + 1)));
    const int normalAt = attributeOf(prim, "NORMAL");
    std::optional<Elements> normal;
    if (normalAt >= 0) normal.emplace(g, normalAt);
    // Runs before the broader test below to give a message that names the attribute. A missing
    // normal is a null pointer and is skipped.
    for (const auto& [e, name] : {std::pair{&pos, "POSITION"}, std::pair{normal ? &*normal : nullptr, "NORMAL"}})
      if (e)
        if (std::string bad = unreadable(*e, name); !bad.empty()) {
          why = "primitive " + std::to_string(p) + ": " + bad;
          return false;
        }
    // Every accessor must have as many elements as POSITION, since one vertex number reads them
    // all. TEXCOORD_0 is passed only to ask for the rules of texture coordinates; the text it
    // gives is not shown.
    if (!pos.ok() || !ids0.ok() || !ids1.ok() || pos.components() != 3 || ids0.components() != 2 ||
        ids1.components() != 2 || ids0.count() != pos.count() || ids1.count() != pos.count() ||
        !unreadable(ids0, "TEXCOORD_0").empty() || !unreadable(ids1, "TEXCOORD_0").empty() ||
        (normal && (!normal->ok() || normal->components() != 3 || normal->count() != pos.count()))) {
      why = "primitive " + std::to_string(p) + ": its attributes do not fit the identity sets";
      return false;
    }
    std::vector<std::optional<Elements>> uv(channels.size());
    for (size_t k = 0; k < channels.size(); ++k)
      if (channels[k].set >= 0) {
        const std::string name = "TEXCOORD_" + std::to_string(channels[k].set);
        uv[k].emplace(g, attributeOf(prim, name));
        // A set that is missing or does not fit its buffer gives an empty text here and is caught
        // by the test that follows.
        if (std::string bad = uv[k]->ok() ? unreadable(*uv[k], name) : ""; !bad.empty()) {
          why = "primitive " + std::to_string(p) + ": " + bad;
          return false;
        }
        if (!uv[k]->ok() || uv[k]->components() != 2 || uv[k]->count() != pos.count()) {
          why = "primitive " + std::to_string(p) + ": a texture coordinate set does not fit";
          return false;
        }
      }
    // Counts the triangles used up, apart from f: a repeat that was dropped has no triangle, so it
    // must not move t on.
    size_t t = 0;
    for (size_t f : facesOf[p]) {
      if (skipRepeats && repeats[f] >= 0) {
        // Dropped by Blender: a copy of its earlier face, put back once that one is known.
        continue;
      }
      model::Face& face = out.faces[f];
      face.materialId = materialIds[f];
      for (size_t k = 0; k < 3; ++k) {
        const uint32_t v = tris[3 * t + k];
        // The first identity set holds the vertex number and the colour vertex, the second the
        // texture vertices of the main texture and of channel 2.
        const double fv = ids0.get(v, 0), cv = ids0.get(v, 1), t1 = ids1.get(v, 0), t2 = ids1.get(v, 1);
        // Only whole numbers in range pass. The test is negated so that a NaN fails it too.
        if (!(fv >= 0 && fv < double(nv) && fv == std::floor(fv))) {
          why = "a corner's vertex number " + std::to_string(fv) + " is not one of the mesh's";
          return false;
        }
        auto vi = size_t(fv);
        // The export writes only finite numbers into the glTF (a file's non-numbers travel in the
        // carried lists): one here is new.
        std::string bad = nonFinite(pos, v, "POSITION");
        if (bad.empty() && normal) bad = nonFinite(*normal, v, "NORMAL");
        if (!bad.empty()) {
          why = "primitive " + std::to_string(p) + ": " + bad;
          return false;
        }
        const Vec3 at{pos.real(v, 0), pos.real(v, 1), -pos.real(v, 2)};
        // The first corner to arrive fixes the position, and later ones must match it to the bit.
        // With 8 vertices, a corner of vertex 3 that now stands elsewhere gets vertex 8, and
        // others moved to the same spot find that one in the map.
        if (vertexGiven[vi] && std::memcmp(&out.vertices[vi], &at, sizeof at) != 0) {
          // Some of the vertex's corners were moved apart from the others (one of Blender's copies
          // of it): those become a vertex of their own, after the file's.
          const auto key = std::make_pair(vi, std::array<uint32_t, 3>{bitsOf(at[0]), bitsOf(at[1]), bitsOf(at[2])});
          auto [it, added] = splitVertices.emplace(key, out.vertices.size());
          if (added) {
            out.vertices.push_back(at);
            vertexGiven.push_back(true);
          }
          vi = it->second;
        }
        out.vertices[vi] = at;
        vertexGiven[vi] = true;
        face.corners[k] = int32_t(vi);
        if (!out.colours.vertices.empty()) {
          if (!(cv >= 0 && cv < double(ncv))) {
            why = "a corner's colour vertex is not one of the mesh's";
            return false;
          }
          out.colours.faces[f][k] = int32_t(cv);
        }
        for (size_t c = 0; c < channels.size(); ++c) {
          if (channels[c].set < 0) continue;
          const double id = channels[c].out == &out.texture ? t1 : t2;
          const size_t n = channels[c].out->vertices.size();
          if (!(id >= 0 && id < double(n) && id == std::floor(id))) {
            why = "a corner's texture vertex is not one of the mesh's";
            return false;
          }
          auto ti = size_t(id);
          if (std::string bad = nonFinite(*uv[c], v, "TEXCOORD_" + std::to_string(channels[c].set)); !bad.empty()) {
            why = "primitive " + std::to_string(p) + ": " + bad;
            return false;
          }
          const Vec3 uvAt{uv[c]->real(v, 0), 1.0f - uv[c]->real(v, 1), 0.0f};
          Channel& ch = channels[c];
          // Unlike positions, these are compared with a small tolerance, as 1 - v is rounded.
          if (ch.given[ti] && (!nearlyEqual(ch.out->vertices[ti][0], uvAt[0]) || !nearlyEqual(ch.out->vertices[ti][1], uvAt[1]))) {
            // Corners of one texture vertex moved apart: the moved ones get one of their own.
            const std::array<uint32_t, 4> key{uint32_t(c), uint32_t(ti), bitsOf(uvAt[0]), bitsOf(uvAt[1])};
            auto [it, added] = splitTextureVertices.emplace(key, ch.out->vertices.size());
            if (added) {
              // The copy is only a start: u and v are overwritten below and the third coordinate
              // is set later. All three lists grow by one to stay parallel.
              ch.out->vertices.push_back(ch.out->vertices[ti]);
              ch.given.push_back(true);
              ch.glTFv.push_back(0);
            }
            ti = it->second;
          }
          Vec3& stored = ch.out->vertices[ti];
          stored[0] = uvAt[0];
          stored[1] = uvAt[1];
          // glTF's own v is kept unflipped for the comparison with the carried value further down.
          channels[c].glTFv[ti] = uv[c]->real(v, 1);
          channels[c].given[ti] = true;
          channels[c].out->faces[f][k] = int32_t(ti);
        }
        if (normal) out.cornerNormals[f][k] = {normal->real(v, 0), normal->real(v, 1), -normal->real(v, 2)};
      }
      faceGiven[f] = true;
      ++t;
    }
  }
  // Faces in no primitive, and repeats, from what the export carried.
  for (const tinygltf::Value* list : blocks(block, "*MESH_FACE_LIST"))
    for (std::string_view item : itemLines(*list, "*MESH_FACE")) {
      // "F\tA: a\tB: b\tC: c\t*MESH_MTLID m", in any spacing
      const Words<9> w(item);
      // Only the numbers among the nine words are read, at places 0, 2, 4, 6 and 8; the labels
      // between are not compared.
      int64_t n = -1, a = 0, b = 0, c = 0, id = 0;
      // "N A: a B: b C: c *MESH_MTLID id"
      if (w.size() != 9 || !integerOf(w[0], n) || !integerOf(w[2], a) || !integerOf(w[4], b) || !integerOf(w[6], c) ||
          !integerOf(w[8], id) || n < 0 || n >= nf) {
        why = "a carried face cannot be read";
        return false;
      }
      // The corner numbers are taken as they stand, so code that uses them as positions in the
      // vertex list has to test them first.
      out.faces[size_t(n)] = {{int32_t(a), int32_t(b), int32_t(c)}, int32_t(id)};
      faceGiven[size_t(n)] = true;
    }
  for (size_t f = 0; f < size_t(nf); ++f) {
    // Faces that already came from a triangle or the carried list are left alone, even if they are
    // marked as repeats.
    if (faceGiven[f] || repeats[f] < 0) continue;
    const auto of = size_t(repeats[f]);
    out.faces[f] = out.faces[of];
    // A repeat shares corners, normals, texture and colours with its original, but has a material
    // id of its own.
    out.faces[f].materialId = materialIds[f];
    out.cornerNormals[f] = out.cornerNormals[of];
    for (Channel& c : channels) c.out->faces[f] = c.out->faces[of];
    if (!out.colours.faces.empty()) out.colours.faces[f] = out.colours.faces[of];
    faceGiven[f] = true;
  }
  // Asked only now that all three sources of faces have had their turn.
  for (size_t f = 0; f < size_t(nf); ++f)
    if (!faceGiven[f]) {
      why = "face " + std::to_string(f) + " is in no primitive and not carried";
      return false;
    }

  // Vertices no face uses, and those glTF could not hold.
  for (const tinygltf::Value* list : blocks(block, "*MESH_VERTEX_LIST")) {
    const Items items = realItems(itemLines(*list, "*MESH_VERTEX"));
    if (!items.ok) {
      why = "a carried vertex cannot be read";
      return false;
    }
    for (const auto& [n, v] : items.reals) {
      if (n < 0 || n >= nv) continue;
      Vec3& at = out.vertices[size_t(n)];
      // A vertex no corner has given takes the carried value whole. One that glTF gave keeps its
      // position, except that a carried NaN or infinity returns to a component that is still 0;
      // one edited to another value stays.
      if (!vertexGiven[size_t(n)]) {
        at = v;
      } else {
        for (size_t k = 0; k < 3; ++k)
          if (!std::isfinite(v[k]) && at[k] == 0) at[k] = v[k];
      }
      vertexGiven[size_t(n)] = true;
    }
  }
  // Covers the file's own vertices only, as those added for moved corners were marked when they
  // were made.
  for (size_t v = 0; v < size_t(nv); ++v)
    if (!vertexGiven[v]) {
      why = "vertex " + std::to_string(v) + " is used by no corner and not carried";
      return false;
    }

  // Texture vertices: the carried value where glTF's is the same within a couple of ulp; the list's w.
  for (Channel& c : channels) {
    // One third coordinate for all texture vertices the corners gave, 0 where the block names
    // none. A carried texture vertex may still replace it.
    float w = 0;
    if (!c.w.empty()) realOf(c.w, w);
    for (size_t i = 0; i < c.out->vertices.size(); ++i)
      if (c.given[i]) c.out->vertices[i][2] = w;
    for (const tinygltf::Value* list : blocks(*c.block, "*MESH_TVERTLIST")) {
      const Items items = realItems(itemLines(*list, "*MESH_TVERT"));
      if (!items.ok) {
        why = "a carried texture vertex cannot be read";
        return false;
      }
      for (const auto& [n, v] : items.reals) {
        if (n < 0 || size_t(n) >= c.out->vertices.size()) continue;
        Vec3& at = c.out->vertices[size_t(n)];
        // Compared where glTF holds them: v as 1 - v, whose precision is that of the difference.
        const bool agrees = !c.given[size_t(n)] ||
                            ((nearlyEqual(at[0], v[0]) || !std::isfinite(v[0])) &&
                             (nearlyEqual(c.glTFv[size_t(n)], 1.0f - v[1]) || !std::isfinite(v[1])));
        // The carried value brings back the exact bits; where glTF differs, it was edited and
        // stays. A v of 0.000000001 shows why 1 - v is compared: stored as 1 it comes back as 0,
        // far from the original in bits, yet both sides of the comparison are 1.
        if (agrees) at = v;
        c.given[size_t(n)] = true;
      }
    }
    for (const tinygltf::Value* list : blocks(*c.block, "*MESH_TFACELIST")) {
      std::vector<std::pair<int64_t, std::array<int32_t, 3>>> items;
      if (!indexItems(itemLines(*list, "*MESH_TFACE"), items)) {
        why = "a carried texture face cannot be read";
        return false;
      }
      // A carried texture face replaces the one its corners gave.
      for (const auto& [n, v] : items)
        if (n >= 0 && n < nf) c.out->faces[size_t(n)] = v;
    }
    if (c.set < 0) {
      // A channel that glTF has no coordinates for comes whole from what was carried.
      std::fill(c.given.begin(), c.given.end(), true);
    }
    // Includes the texture vertices added for moved corners, which were marked as given when made.
    for (size_t i = 0; i < c.given.size(); ++i)
      if (!c.given[i]) {
        why = "a texture vertex is used by no corner and not carried";
        return false;
      }
  }
  if (!out.colours.vertices.empty()) {
    for (const tinygltf::Value* list : blocks(block, "*MESH_CVERTLIST")) {
      const Items items = realItems(itemLines(*list, "*MESH_TVERT"));
      for (const auto& [n, v] : items.reals)
        if (n >= 0 && n < ncv) out.colours.vertices[size_t(n)] = v;
    }
    for (const tinygltf::Value* list : blocks(block, "*MESH_CFACELIST")) {
      std::vector<std::pair<int64_t, std::array<int32_t, 3>>> items;
      // Colour faces may stand under either of two tags; both are gathered, and a face listed
      // twice takes the later item.
      std::vector<std::string_view> lines = itemLines(*list, "*MESH_TFACE");
      for (std::string_view l : itemLines(*list, "*MESH_CFACE")) lines.push_back(l);
      if (!indexItems(lines, items)) {
        why = "a carried colour face cannot be read";
        return false;
      }
      for (const auto& [n, v] : items)
        if (n >= 0 && n < nf) out.colours.faces[size_t(n)] = v;
    }
  }

  // Normals: the face's own where carried, else the one its corners give; corners carried where
  // glTF's is within half a degree of them.
  for (size_t f = 0; f < size_t(nf); ++f) {
    const auto& c = out.faces[f].corners;
    const bool inside = std::all_of(c.begin(), c.end(), [&](int32_t v) { return v >= 0 && v < nv; });
    out.faceNormals[f] = inside ? faceNormalOf(out.vertices[size_t(c[0])], out.vertices[size_t(c[1])],
                                               out.vertices[size_t(c[2])])
                                : Vec3{0, 0, 0};
  }
  std::vector<bool> carriedNormal(size_t(nf), false);
  for (const tinygltf::Value* list : blocks(block, "*MESH_NORMALS")) {
    // A carried face normal stays where its corners still give the normal they gave at the export;
    // a face whose corners moved takes theirs.
    // (Sorted by face, as the export writes them: a large mesh holds one item per face here.)
    Items gave = realItems(itemLines(*list, "corners"));
    const auto byFace = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(gave.reals.begin(), gave.reals.end(), byFace))
      std::sort(gave.reals.begin(), gave.reals.end(), byFace);
    const Items faces = realItems(itemLines(*list, "*MESH_FACENORMAL"));
    for (const auto& [n, v] : faces.reals) {
      if (n < 0 || n >= nf) continue;
      // The carried normal is passed over only if the stored normal of the corners differs from
      // the one just computed. A face with no stored one takes its carried normal without that
      // test.
      const auto it = std::lower_bound(gave.reals.begin(), gave.reals.end(), std::make_pair(n, Vec3{}), byFace);
      if (it != gave.reals.end() && it->first == n &&
          std::memcmp(it->second.data(), out.faceNormals[size_t(n)].data(), sizeof(Vec3)) != 0)
        continue;
      out.faceNormals[size_t(n)] = v;
      // Shields this face from the last pass, which would otherwise turn a carried NaN into 0 0 0.
      carriedNormal[size_t(n)] = true;
    }
    for (std::string_view item : itemLines(*list, "*MESH_VERTEXNORMAL")) {
      // "F K\tvertex\tx\ty\tz"
      const Words<6> w(item);
      int64_t f = 0, k = 0, vertex = 0;
      Vec3 v{};
      if (w.size() != 6 || !integerOf(w[0], f) || !integerOf(w[1], k) || !integerOf(w[2], vertex) ||
          !realOf(w[3], v[0]) || !realOf(w[4], v[1]) || !realOf(w[5], v[2]) || f < 0 || f >= nf || k < 0 || k > 2) {
        why = "a carried corner normal cannot be read";
        return false;
      }
      // Suppose the carried normal is 0 0 1. If glTF has 0 0.005 1, about 0.3 degrees off, the
      // carried one returns exactly; 0 0.1 0.995, nearly 6 degrees off, counts as an edit and
      // stays.
      Vec3& at = out.cornerNormals[size_t(f)][size_t(k)];
      // Faces outside the primitives, and those marked as repeats, take the carried normal without
      // comparison.
      const bool fromPrimitive = primitiveOf[size_t(f)] >= 0 && repeats[size_t(f)] < 0;
      // glTF's normal is an edit only where it is a direction the face could have.
      if (!fromPrimitive || sameDirection(at, v) || !std::isfinite(v[0] + v[1] + v[2]) || !unitLength(at) ||
          hasNoArea(out.vertices, out.faces[size_t(f)]))
        at = v;
    }
  }
  // A face of no area that carries no normal of its own: 0 0 0, never the NaN its corners give (a
  // carried normal, even a NaN the game's file held, stays).
  for (size_t f = 0; f < size_t(nf); ++f)
    if (!carriedNormal[f] && !std::isfinite(out.faceNormals[f][0] + out.faceNormals[f][1] + out.faceNormals[f][2]))
      out.faceNormals[f] = {0, 0, 0};
  return true;
}

}  // namespace gmf::gltfimport
